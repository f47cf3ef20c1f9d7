#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "module.hpp"

namespace plyx::node {

namespace {

constexpr std::int64_t kMaxSafeInteger = (std::int64_t{1} << 53) - 1;
// Keys kept for reuse; past this many distinct keys (maps keyed by ids, say)
// the rest are made each time they occur, so the cache stays small.
constexpr std::size_t kMaxCachedKeys = std::size_t{1} << 16;
constexpr std::size_t kMaxCachedKeyBytes = 64;

void check(napi_env env, napi_status status) {
  if (status != napi_ok) throw Napi::Error::New(env);
}

// A container's scope, closed however its building ends.
class Scope {
 public:
  explicit Scope(napi_env env) : env_(env) { check(env_, napi_open_escapable_handle_scope(env_, &scope_)); }
  ~Scope() { napi_close_escapable_handle_scope(env_, scope_); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  napi_value escape(napi_value v) {
    napi_value out;
    check(env_, napi_escape_handle(env_, scope_, v, &out));
    return out;
  }

 private:
  napi_env env_;
  napi_escapable_handle_scope scope_;
};

// Builds the tree through the C interface: node-addon-api's wrappers check and
// convert at every call, which is most of the time of a big document.
class Builder {
 public:
  Builder(napi_env env, LargeIntegers large) : env_(env), large_(large) {
    check(env_, napi_get_boolean(env_, true, &true_));
    check(env_, napi_get_boolean(env_, false, &false_));
    check(env_, napi_get_null(env_, &null_));
    check(env_, napi_get_undefined(env_, &undefined_));
    make_datetime_ = classes(Napi::Env(env_)).make_datetime.Value();
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  napi_value root(const Value& v) {
    collect_keys(v);
    return value(v);
  }

 private:
  napi_value value(const Value& v) {
    napi_value out;
    switch (v.kind()) {
      case Kind::Null: return null_;
      case Kind::Bool: return v.unchecked_bool() ? true_ : false_;
      case Kind::Number: return number(v);
      case Kind::String: {
        std::string_view text = v.unchecked_string();
        check(env_, napi_create_string_utf8(env_, text.data(), text.size(), &out));
        return out;
      }
      case Kind::Datetime: {
        std::string_view text = v.unchecked_string();
        napi_value arg;
        check(env_, napi_create_string_utf8(env_, text.data(), text.size(), &arg));
        check(env_, napi_call_function(env_, undefined_, make_datetime_, 1, &arg, &out));
        return out;
      }
      case Kind::Array: return array(v.unchecked_array());
      case Kind::Object: return object(v.unchecked_object());
    }
    return null_;
  }

  napi_value number(const Value& v) {
    napi_value out;
    switch (v.num_form()) {
      case NumForm::Float: check(env_, napi_create_double(env_, v.unchecked_float(), &out)); return out;
      case NumForm::Int: {
        std::int64_t i = v.unchecked_int();
        if (i >= -kMaxSafeInteger && i <= kMaxSafeInteger) {
          check(env_, napi_create_int64(env_, i, &out));
        } else if (large_ == LargeIntegers::BigInt) {
          check(env_, napi_create_bigint_int64(env_, i, &out));
        } else {
          std::string text = std::to_string(i);
          check(env_, napi_create_string_utf8(env_, text.data(), text.size(), &out));
        }
        return out;
      }
      case NumForm::UInt: {
        // Never within int64, so never a safe integer.
        if (large_ == LargeIntegers::BigInt) {
          check(env_, napi_create_bigint_uint64(env_, v.unchecked_uint(), &out));
        } else {
          std::string text = std::to_string(v.unchecked_uint());
          check(env_, napi_create_string_utf8(env_, text.data(), text.size(), &out));
        }
        return out;
      }
    }
    return null_;
  }

  // Each container's values live in a scope of their own, closed when the
  // container is done: a document of millions of values would otherwise hold
  // a handle to each until the end, and every garbage collection on the way
  // would walk them all.
  napi_value array(const Array& elements) {
    Scope scope(env_);
    napi_value out;
    check(env_, napi_create_array_with_length(env_, elements.size(), &out));
    for (std::size_t i = 0; i < elements.size(); ++i) {
      check(env_, napi_set_element(env_, out, static_cast<std::uint32_t>(i), value(elements[i])));
    }
    return scope.escape(out);
  }

  napi_value object(const Map& members) {
    Scope scope(env_);
    napi_value out;
    check(env_, napi_create_object(env_, &out));
    // One stack of descriptors for the whole walk: a member's own members
    // are pushed and defined before it is pushed.
    std::size_t base = descriptors_.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
      napi_value member = value(members.value_at(i));
      napi_property_descriptor d{};
      d.name = key(members.key_at(i));
      d.value = member;
      // Writable, enumerable and configurable: a plain data property, defined
      // rather than assigned, so that a key such as `__proto__` is a member
      // like any other and not the object's prototype.
      d.attributes = napi_default_jsproperty;
      descriptors_.push_back(d);
    }
    if (descriptors_.size() > base) {
      check(env_, napi_define_properties(env_, out, descriptors_.size() - base, descriptors_.data() + base));
    }
    descriptors_.resize(base);
    return scope.escape(out);
  }

  // Makes the key strings before any container's scope is open, so that
  // they live through the whole walk: a key met before is the same string
  // again, which V8 finds in its table of property names at once instead of
  // hashing new text. They are listed in the order object() asks for them.
  void collect_keys(const Value& v) {
    if (v.is_array()) {
      for (const Value& element : v.unchecked_array()) collect_keys(element);
    } else if (v.is_object()) {
      const Map& members = v.unchecked_object();
      for (std::size_t i = 0; i < members.size(); ++i) {
        collect_keys(members.value_at(i));
        std::string_view text = members.key_at(i);
        napi_value made = nullptr;
        if (text.size() <= kMaxCachedKeyBytes) {
          if (auto found = keys_.find(text); found != keys_.end()) {
            made = found->second;
          } else if (keys_.size() < kMaxCachedKeys) {
            check(env_, napi_create_string_utf8(env_, text.data(), text.size(), &made));
            keys_.emplace(text, made);
          }
        }
        member_keys_.push_back(made);
      }
    }
  }

  napi_value key(std::string_view text) {
    napi_value out = member_keys_[next_key_++];
    if (out == nullptr) check(env_, napi_create_string_utf8(env_, text.data(), text.size(), &out));
    return out;
  }

  napi_env env_;
  LargeIntegers large_;
  napi_value true_, false_, null_, undefined_, make_datetime_;
  // The texts are the document's, which outlives the builder.
  std::unordered_map<std::string_view, napi_value> keys_;
  std::vector<napi_value> member_keys_;  // one per member, nullptr for a key made when needed
  std::size_t next_key_ = 0;
  std::vector<napi_property_descriptor> descriptors_;
};

}  // namespace

Napi::Value to_js(Napi::Env env, const Value& root, LargeIntegers large) {
  Napi::EscapableHandleScope scope(env);
  Builder builder(env, large);
  return scope.Escape(builder.root(root));
}

}  // namespace plyx::node
