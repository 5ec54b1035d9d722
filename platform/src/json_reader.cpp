// The bridge's JSON reader. It builds the nlohmann value directly, with an explicit stack (no
// recursion, so nesting depth is bounded by memory as it is for nlohmann), and copies string
// text in runs: only escapes and multi-byte characters are looked at one by one.
#include "json_reader.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brenk::platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Numbers are read in the C locale whatever the program's locale is, as nlohmann does.
locale_t c_locale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

class Reader {
 public:
  Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(Json& root) {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    std::vector<Json*> open;  // the arrays and objects not yet closed, innermost last
    Json* slot = &root;
    for (;;) {
      skip_space();
      if (p_ == end_) return false;
      bool done = true;  // the value in *slot is complete
      switch (*p_) {
        case '{':
          ++p_;
          *slot = Json::object();
          skip_space();
          if (p_ != end_ && *p_ == '}') {
            ++p_;
          } else {
            open.push_back(slot);
            if (!member(*slot, slot)) return false;
            done = false;
          }
          break;
        case '[':
          ++p_;
          *slot = Json::array();
          skip_space();
          if (p_ != end_ && *p_ == ']') {
            ++p_;
          } else {
            open.push_back(slot);
            slot = &slot->get_ref<Json::array_t&>().emplace_back();
            done = false;
          }
          break;
        case '"': {
          ++p_;
          std::string s;
          if (!string(s)) return false;
          *slot = std::move(s);
          break;
        }
        case 't':
          if (!literal("true")) return false;
          *slot = true;
          break;
        case 'f':
          if (!literal("false")) return false;
          *slot = false;
          break;
        case 'n':
          if (!literal("null")) return false;
          *slot = nullptr;
          break;
        default:
          if (!number(*slot)) return false;
      }
      if (!done) continue;
      // Close what ends here, then find where the next value goes.
      for (;;) {
        skip_space();
        if (open.empty()) return p_ == end_;
        if (p_ == end_) return false;
        Json* top = open.back();
        char c = *p_++;
        if (c == ',') {
          if (top->is_array())
            slot = &top->get_ref<Json::array_t&>().emplace_back();
          else if (!member(*top, slot))
            return false;
          break;
        }
        if (c != (top->is_array() ? ']' : '}')) return false;
        open.pop_back();
      }
    }
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (std::size_t(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // `"key" :` of an object member; `slot` becomes the member's value. A repeated key keeps
  // its first place and takes the later value.
  bool member(Json& object, Json*& slot) {
    skip_space();
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    if (!string(key_)) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    slot = &object[key_];
    return true;
  }

  // The rest of a string after its opening quote.
  bool string(std::string& out) {
    out.clear();
    for (;;) {
      const char* run = p_;
      scan_plain();
      out.append(run, std::size_t(p_ - run));
      if (p_ == end_) return false;
      char c = *p_++;
      if (c == '"') return true;
      if (c != '\\') return false;  // a control character
      if (p_ == end_) return false;
      switch (*p_++) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  // Moves over text that is copied as it is: printable ASCII other than '"' and '\', and
  // well-formed UTF-8. Stops at anything else (an ill-formed sequence stops it too, and is
  // then refused as a control character would be).
  void scan_plain() {
    for (;;) {
#if defined(__SSE2__)
      const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                    space = _mm_set1_epi8(0x20);
      while (end_ - p_ >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
        // Signed bytes: below 0x20 catches control characters and every byte >= 0x80.
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote),
                                                 _mm_cmpeq_epi8(v, backslash)),
                                    _mm_cmplt_epi8(v, space));
        int mask = _mm_movemask_epi8(stop);
        if (mask != 0) {
          p_ += __builtin_ctz(static_cast<unsigned>(mask));
          break;
        }
        p_ += 16;
      }
#endif
      while (p_ != end_) {
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x80) return;
      std::size_t n = utf8_length();
      if (n == 0) return;
      p_ += n;
    }
  }

  // The length of the well-formed UTF-8 sequence at p_, or 0.
  std::size_t utf8_length() const {
    auto at = [&](std::ptrdiff_t i) -> unsigned {
      return i < end_ - p_ ? static_cast<unsigned char>(p_[i]) : 0u;
    };
    auto cont = [&](std::ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
      unsigned b = at(i);
      return b >= lo && b <= hi;
    };
    unsigned b = at(0);
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
  }

  bool hex4(std::uint32_t& cp) {
    if (end_ - p_ < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_value(p_[i]);
      if (h < 0) return false;
      cp = (cp << 4) | static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // Integers without fraction or exponent that fit are unsigned (>= 0) or signed (< 0);
  // everything else is a double, and one that overflows is refused.
  bool number(Json& out) {
    const char* start = p_;
    bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    } else {
      return false;
    }
    const char* int_end = p_;
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      integer = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      integer = false;
    }
    if (integer) {
      std::uint64_t v = 0;
      bool fits = true;
      for (const char* d = start + (negative ? 1 : 0); d != int_end && fits; ++d) {
        auto digit = static_cast<std::uint64_t>(*d - '0');
        if (v > (UINT64_MAX - digit) / 10)
          fits = false;
        else
          v = v * 10 + digit;
      }
      if (fits && !negative) {
        out = v;
        return true;
      }
      if (fits && v <= (std::uint64_t(1) << 63)) {
        out = v == (std::uint64_t(1) << 63) ? INT64_MIN : -static_cast<std::int64_t>(v);
        return true;
      }
    }
    std::string token(start, p_);
    double d = strtod_l(token.c_str(), nullptr, c_locale());
    if (!std::isfinite(d)) return false;
    out = d;
    return true;
  }

  const char* p_;
  const char* end_;
  std::string key_;
};

}  // namespace

bool read_json(std::string_view text, Json& out) { return Reader(text).read(out); }

}  // namespace brenk::platform
