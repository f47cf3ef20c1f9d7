// A document reaches JavaScript as compact JSON text that index.js hands to
// JSON.parse. Made through Node-API one value at a time (napi_create_object,
// napi_define_properties in one batch per object, the keys made once and
// reused), the 20 MiB TOML merge of the benchmarks took 550 ms on the main
// thread; JSON.parse builds the same objects from text in about 130 ms, and
// writing that text costs less than the difference. JSON.parse also makes
// `__proto__` an ordinary member, as it must be.
//
// What JSON cannot carry (date-times, integers beyond 2^53, NaN and the
// infinities) is written as null and listed apart, in a second JSON text of
// [...path, code, text] entries that index.js puts in place.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module.hpp"
#include "read/bytes.hpp"

namespace plyx::node {

namespace {

constexpr std::int64_t kMaxSafeInteger = (std::int64_t{1} << 53) - 1;

// The codes index.js reads in the list of special values.
enum Code : char { kDatetime = '0', kBigInt = '1', kFloat = '2' };

class Writer {
 public:
  explicit Writer(LargeIntegers large) : large_(large) {}

  void value(const Value& v) {
    switch (v.kind()) {
      case Kind::Null: out_ += "null"; return;
      case Kind::Bool: out_ += v.unchecked_bool() ? "true" : "false"; return;
      case Kind::Number: number(v); return;
      case Kind::String: string(out_, v.unchecked_string()); return;
      case Kind::Datetime: special(kDatetime, v.unchecked_string()); return;
      case Kind::Array: {
        const Array& elements = v.unchecked_array();
        out_ += '[';
        for (std::size_t i = 0; i < elements.size(); ++i) {
          if (i > 0) out_ += ',';
          path_.push_back(Step{{}, i, false});
          value(elements[i]);
          path_.pop_back();
        }
        out_ += ']';
        return;
      }
      case Kind::Object: {
        const Map& members = v.unchecked_object();
        out_ += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (i > 0) out_ += ',';
          std::string_view key = members.key_at(i);
          string(out_, key);
          out_ += ':';
          path_.push_back(Step{key, 0, true});
          value(members.value_at(i));
          path_.pop_back();
        }
        out_ += '}';
        return;
      }
    }
  }

  JsonDocument finish() && {
    JsonDocument done;
    done.text = std::move(out_);
    if (!specials_.empty()) {
      specials_ += ']';
      done.specials = std::move(specials_);
    }
    return done;
  }

 private:
  struct Step {
    std::string_view key;
    std::size_t index;
    bool is_key;
  };

  void number(const Value& v) {
    char buffer[32];
    switch (v.num_form()) {
      case NumForm::Int: {
        std::int64_t i = v.unchecked_int();
        if (i < -kMaxSafeInteger || i > kMaxSafeInteger) {
          big(std::string_view(buffer, static_cast<std::size_t>(std::to_chars(buffer, buffer + 32, i).ptr - buffer)));
          return;
        }
        out_.append(buffer, std::to_chars(buffer, buffer + 32, i).ptr);
        return;
      }
      case NumForm::UInt: {
        auto end = std::to_chars(buffer, buffer + 32, v.unchecked_uint()).ptr;
        big(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        return;
      }
      case NumForm::Float: {
        double d = v.unchecked_float();
        if (std::isnan(d)) {
          special(kFloat, "nan");
        } else if (std::isinf(d)) {
          special(kFloat, d > 0 ? "inf" : "-inf");
        } else {
          // The shortest text that reads back as the same double; JSON.parse
          // reads "-0" as -0.
          out_.append(buffer, std::to_chars(buffer, buffer + 32, d).ptr);
        }
        return;
      }
    }
  }

  void big(std::string_view digits) {
    if (large_ == LargeIntegers::String) {
      string(out_, digits);
    } else {
      special(kBigInt, digits);
    }
  }

  // null in the document, and an entry in the list.
  void special(Code code, std::string_view text) {
    out_ += "null";
    specials_ += specials_.empty() ? "[[" : ",[";
    for (const Step& step : path_) {
      if (step.is_key) {
        string(specials_, step.key);
      } else {
        char buffer[24];
        specials_.append(buffer, std::to_chars(buffer, buffer + 24, step.index).ptr);
      }
      specials_ += ',';
    }
    specials_ += '"';
    specials_ += code;
    specials_ += "\",";
    string(specials_, text);
    specials_ += ']';
  }

  static void string(std::string& out, std::string_view text) { append_json_string(out, text); }

  LargeIntegers large_;
  std::string out_;
  std::string specials_;
  std::vector<Step> path_;
};

// ASCII text is Latin-1 text too, which V8 copies as it is instead of
// decoding it.
Napi::Value js_string(Napi::Env env, const std::string& text) {
  bool ascii = true;
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  napi_value out;
  napi_status status = ascii ? napi_create_string_latin1(env, text.data(), text.size(), &out)
                             : napi_create_string_utf8(env, text.data(), text.size(), &out);
  if (status != napi_ok) throw Napi::Error::New(env);
  return Napi::Value(env, out);
}

// V8's longest string, on 64-bit machines: (1 << 29) - 24 characters.
constexpr std::size_t kMaxString = (std::size_t{1} << 29) - 24;

[[noreturn]] void too_large(Napi::Env env, std::string_view what, std::size_t size) {
  Error error(std::string(what) + " is too large for JavaScript: as JSON it is " + std::to_string(size) +
              " bytes, more than the " + std::to_string(kMaxString) + " characters a string may hold");
  throw Napi::Error(env, to_js_error(env, error));
}

// The first byte of `text` at or after `i` that a JSON string cannot hold
// as it is (past ASCII too when `escape_all`), or the end; sixteen bytes at
// a time, as most texts have none.
std::size_t next_stop(std::string_view text, std::size_t i, bool escape_all) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  const unsigned char top = escape_all ? 0x7F : 0xFF;
  for (; i + 16 <= n; i += 16) {
    bytes::Block b = bytes::load(p + i);
    if (unsigned at = bytes::first((b == '"') | (b == '\\') | (b < 0x20) | (b > top)); at < 16) return i + at;
  }
  for (; i < n; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c > top) return i;
  }
  return n;
}

// The character of the UTF-8 sequence at `p`, which starts with a byte past
// ASCII, and its length; length 0 when the bytes there are not one valid
// sequence.
std::pair<char32_t, std::size_t> decode(const unsigned char* p, const unsigned char* end) noexcept {
  unsigned char c = p[0];
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (c < 0xC2 || c > 0xF4 || static_cast<std::size_t>(end - p) < n) return {0, 0};
  char32_t cp = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and what lies past U+10FFFF.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0, 0};
  return {cp, n};
}

void append_unit(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  char escape[] = {'\\', 'u', kHex[(unit >> 12) & 0xf], kHex[(unit >> 8) & 0xf], kHex[(unit >> 4) & 0xf],
                   kHex[unit & 0xf]};
  out.append(escape, sizeof escape);
}

}  // namespace

// Only the quote, the backslash and control characters need escapes in
// JSON; every other character of a valid UTF-8 text beyond ASCII is escaped
// too (as UTF-16, as JSON writes it), so that the whole text is ASCII and
// V8 copies it as one-byte text instead of decoding UTF-8, which costs more
// than three times as much. A text that is not valid UTF-8 goes through as
// it is, for V8 to decode as it always has.
void append_json_string(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = bytes + text.size();
  std::size_t start = out.size();
  for (bool escape_all : {true, false}) {
    out += '"';
    std::size_t run = 0;
    bool redo = false;
    for (std::size_t i = next_stop(text, 0, escape_all); i < text.size() && !redo;
         i = next_stop(text, i, escape_all)) {
      out.append(text.data() + run, i - run);
      unsigned char c = bytes[i];
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
        ++i;
      } else if (c < 0x20) {
        append_unit(out, c);
        ++i;
      } else if (auto [cp, n] = decode(bytes + i, end); n == 0) {
        redo = true;
      } else if (cp >= 0x10000) {
        append_unit(out, 0xD800 + ((cp - 0x10000) >> 10));
        append_unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        i += n;
      } else {
        append_unit(out, cp);
        i += n;
      }
      run = i;
    }
    if (redo) {
      out.resize(start);
      continue;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
    return;
  }
}

JsonDocument to_json_text(const Value& root, LargeIntegers large) {
  Writer writer(large);
  writer.value(root);
  return std::move(writer).finish();
}

Napi::Value to_js(Napi::Env env, const JsonDocument& document) {
  if (document.text.size() > kMaxString || document.specials.size() > kMaxString) {
    too_large(env, "the document", document.text.size());
  }
  Napi::Array out = Napi::Array::New(env, document.specials.empty() ? 1 : 2);
  out.Set(0u, js_string(env, document.text));
  if (!document.specials.empty()) out.Set(1u, js_string(env, document.specials));
  return out;
}

Napi::Value json_to_js(Napi::Env env, const std::string& json, std::string_view what) {
  if (json.size() > kMaxString) too_large(env, what, json.size());
  return js_string(env, json);
}

}  // namespace plyx::node
