// Everything plyx-core offers, in one include.
#pragma once

#include "plyx/env.hpp"
#include "plyx/error.hpp"
#include "plyx/format.hpp"
#include "plyx/hints.hpp"
#include "plyx/value.hpp"
#include "plyx/load.hpp"
#include "plyx/merge.hpp"
#include "plyx/origin.hpp"
#include "plyx/path.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/report.hpp"
#include "plyx/schema.hpp"
#include "plyx/request.hpp"
#include "plyx/sink.hpp"
#include "plyx/utf8.hpp"
#include "plyx/get.hpp"
