// Where the values of a document came from, in the program's words: how it
// names a layer and a place, and what --explain prints.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "plyx/origin.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/sink.hpp"

namespace plyx::cli {

// A layer as the command line gave it: a file by its name (standard input
// as `<stdin>`), an override as `--set KEY.PATH=VALUE`, an environment
// variable as `${env:NAME}`.
std::string layer_label(const LayerInfo& layer);

// A place of `layers`: `NAME:LINE:COLUMN` in a file or standard input, the
// label alone for an override or an environment variable, which have no
// lines of their own; `(unknown)` for a place the document did not record.
std::string place_label(const std::vector<LayerInfo>& layers, const Place& place);

// What --explain prints for `paths`, in order, one empty line between them,
// ending in a line feed: for each, `PATH = VALUE` and then one indented line
// per fact, each a label padded to 12 columns and its text:
//
//   copied by   ${REFERENCE} in PLACE    a value copied whole by a reference
//   merged in   PLACE                    a table: each later definition,
//                                        newest first
//   defined in  PLACE                    a table: its first definition
//   set in      PLACE                    anything else: where it was written
//   overrode    VALUE from PLACE         each value it replaced, newest first
//   reference   ${REFERENCE} from PLACE  each reference of a string made
//                                        with them, in order
//   keys from   LABEL, LABEL...          a table: the layers of its members
//
// VALUE is Earlier::text's short text. The document must have been built
// with origins. Every path is looked up before anything is written: when one
// or more fail, their errors come back, in order, and nothing is written.
// The answers are then made one after another and written as they are made,
// so that however many paths there are, only the answers of one piece of
// output are held at a time. An error of `out`, or a source that changed
// under its mapping (Document::sources_changed), stops the writing and comes
// back alone.
std::expected<void, std::vector<Error>> explain(const Document& document, std::span<const std::string> paths,
                                                Sink& out);

}  // namespace plyx::cli
