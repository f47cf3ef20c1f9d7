/*
 * Finds where UTF-8 breaks, repairs it, compares text without ASCII case, and turns code points
 * into UTF-8 or printable names. One scanner does the checking: validity is its index compared
 * with the text's length, and the lossy copy restarts it after each bad byte. The functions share
 * no state, so they can be called in any order.
 */
#include "read/text.hpp"

#include "read/unicode.hpp"

#include <cstdint>
#include <cstring>

namespace plyx::utf8 {

namespace {

template <bool kStopAtNul>
std::size_t scan(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time: configuration text is mostly ASCII.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      // A set top bit in `stop` means a byte needs a closer look: non-ASCII, or with kStopAtNul a
      // zero, since 0x00 - 1 borrows to 0xFF. The borrow may also flag a 0x01 above a zero, which
      // is harmless because the byte loop decides.
      std::uint64_t stop = word;
      if constexpr (kStopAtNul) stop |= (word - 0x0101010101010101ull) & ~word;
      if (stop & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      if (kStopAtNul && c == 0) return i;
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    // Must precede the reads of s[i + 1] and beyond; i < n here, so the subtraction cannot wrap. A
    // sequence cut off by the end is reported at its lead byte.
    if (n - i < len) return i;
    if (s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
    }
    i += len;
  }
  return n;
}

}  // namespace

std::size_t first_invalid(std::string_view text) noexcept { return scan<false>(text); }

bool valid(std::string_view text) noexcept { return first_invalid(text) == text.size(); }

std::size_t first_invalid_or_nul(std::string_view text) noexcept { return scan<true>(text); }

std::string lossy(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    std::size_t good = first_invalid(bytes);
    out.append(bytes.substr(0, good));
    if (good == bytes.size()) break;
    out += "\xEF\xBF\xBD";
    // Dropping one byte guarantees progress, so a truncated E2 82 yields two replacement
    // characters.
    bytes.remove_prefix(good + 1);
  }
  return out;
}

}  // namespace plyx::utf8

namespace plyx {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace plyx

namespace plyx::unicode {

// Surrogates and values above 0x10FFFF are not rejected here; the caller must do that first, as
// the TOML escape reader does. U+20AC takes the third branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code_point) {
  char bytes[4];
  std::size_t n;
  if (code_point < 0x80) {
    bytes[0] = static_cast<char>(code_point);
    n = 1;
  } else if (code_point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 2;
  } else if (code_point < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

std::string name(std::uint32_t code_point) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "U+";
  // Pads to at least four digits: 0xA becomes U+000A, 0x1F600 becomes U+1F600.
  int digits = code_point > 0xFFFF ? (code_point > 0xFFFFF ? 6 : 5) : 4;
  for (int k = digits - 1; k >= 0; --k) out += kHex[(code_point >> (4 * k)) & 0xF];
  return out;
}

}  // namespace plyx::unicode
