#include "internal.h"

namespace brenk::url::detail {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

inline void append_byte_encoded(std::string& out, unsigned char b) {
  char enc[3] = {'%', kHex[b >> 4], kHex[b & 15]};
  out.append(enc, 3);
}

}  // namespace

std::size_t decode_utf8(const unsigned char* s, std::size_t n, char32_t* cp, bool* valid) {
  unsigned char b0 = s[0];
  *valid = false;
  *cp = 0xfffd;
  if (b0 < 0x80) {
    *valid = true;
    *cp = b0;
    return 1;
  }
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xbf;
  char32_t value;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    need = 1;
    value = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    need = 2;
    value = b0 & 0x0f;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= n || s[i] < lo || s[i] > hi) return i;  // the maximal subpart, replaced by one U+FFFD
    value = (value << 6) | (s[i] & 0x3f);
    lo = 0x80;
    hi = 0xbf;
  }
  *valid = true;
  *cp = value;
  return i;
}

std::size_t append_encoded_until(std::string& out, std::string_view in, std::size_t p,
                                 std::uint8_t set, std::uint8_t stops) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  const std::uint8_t any = set | stops;
  std::size_t i = p;
  while (i < n) {
    std::size_t run = i;
    // Eight bytes a step while none of them needs attention.
    while (run + 8 <= n &&
           !((kTable[s[run]] | kTable[s[run + 1]] | kTable[s[run + 2]] | kTable[s[run + 3]] |
              kTable[s[run + 4]] | kTable[s[run + 5]] | kTable[s[run + 6]] | kTable[s[run + 7]]) &
             any)) {
      run += 8;
    }
    while (run < n && !(kTable[s[run]] & any)) ++run;
    if (run > i) out.append(in.data() + i, run - i);
    if (run >= n || (kTable[s[run]] & stops)) return run;
    i = run;
    unsigned char b = s[i];
    if (b < 0x80) {
      append_byte_encoded(out, b);
      ++i;
      continue;
    }
    char32_t cp;
    bool valid;
    std::size_t len = decode_utf8(s + i, n - i, &cp, &valid);
    if (valid) {
      for (std::size_t k = 0; k < len; ++k) append_byte_encoded(out, s[i + k]);
    } else {
      out.append("%EF%BF%BD");
    }
    i += len;
  }
  return n;
}

void append_encoded(std::string& out, std::string_view in, std::uint8_t set) {
  append_encoded_until(out, in, 0, set, 0);
}

std::string strip_tab_newline(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace brenk::url::detail
