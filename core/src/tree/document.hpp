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

// What a Document's values live in: its arena, and the log of origins when
// it keeps them.
struct DocumentStore {
  Arena arena;
  std::unique_ptr<OriginLog> origins;
};

struct DocumentAccess {
  // An empty document with a fresh arena, and a log of origins when it is
  // to keep them.
  static Document make(bool track_origins = false) {
    Document document;
    document.store_ = std::make_unique<DocumentStore>();
    if (track_origins) {
      document.store_->arena.keep_marks();
      document.store_->origins = std::make_unique<OriginLog>();
    }
    return document;
  }
  // What writes the document's tree.
  static Builder builder(Document& document) noexcept {
    return Builder(document.store_->arena, document.store_->origins.get());
  }
  // The document's origins; nullptr when it keeps none (or was moved from).
  static const OriginLog* origins(const Document& document) noexcept {
    return document.store_ != nullptr ? document.store_->origins.get() : nullptr;
  }
  static Arena& arena(Document& document) noexcept { return document.store_->arena; }
  // A document moved from has no arena of its own: it reads as one that
  // holds nothing and keeps no origins.
  static const Arena& arena(const Document& document) noexcept {
    return document.store_ != nullptr ? document.store_->arena : empty_arena();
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
