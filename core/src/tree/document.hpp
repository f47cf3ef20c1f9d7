// What the library's own code may do with a Document beyond its public face.
#pragma once

#include <memory>
#include <optional>

#include "tree/arena.hpp"
#include "tree/builder.hpp"
#include "tree/facts.hpp"
#include "origins/origin.hpp"
#include "plyx/pipeline.hpp"

namespace plyx {

struct DocumentAccess {
  // An empty document with a fresh arena, and a log of origins when it is
  // to keep them.
  static Document make(bool track_origins = false) {
    Document document;
    document.arena_ = std::make_unique<Arena>();
    if (track_origins) {
      document.arena_->keep_marks();
      document.origins_ = std::make_unique<OriginLog>();
    }
    return document;
  }
  // What writes the document's tree.
  static Builder builder(Document& document) noexcept {
    return Builder(*document.arena_, document.origins_.get());
  }
  // The document's origins; nullptr when it keeps none (or was moved from).
  static const OriginLog* origins(const Document& document) noexcept { return document.origins_.get(); }
  static Arena& arena(Document& document) noexcept { return *document.arena_; }
  // A document moved from has no arena of its own: it reads as one that
  // holds nothing and keeps no origins.
  static const Arena& arena(const Document& document) noexcept {
    return document.arena_ != nullptr ? *document.arena_ : empty_arena();
  }
  static const Arena& empty_arena() noexcept;
  static Value& root(Document& document) noexcept { return document.root_; }
  // `first`: the format of the first source that has one.
  static void set_format(Document& document, std::optional<Format> format, Format first) noexcept {
    document.format_ = format;
    document.first_format_ = first;
  }
  static Format first_format(const Document& document) noexcept { return document.first_format_; }
  static Facts facts(const Document& document) noexcept { return Facts{document.may_hold_}; }
  static void set_facts(Document& document, Facts facts) noexcept { document.may_hold_ = facts.may_hold; }
};

}  // namespace plyx
