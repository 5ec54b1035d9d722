#pragma once
// Pieces of the URL parser that the pattern compiler reuses.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brenk::url::detail {

// Percent-encode sets, one bit each; a byte is encoded when its table entry has the set's bit.
enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1 << 0,
  kFragmentSet = 1 << 1,
  kQuerySet = 1 << 2,
  kSpecialQuerySet = 1 << 3,
  kPathSet = 1 << 4,
  kUserinfoSet = 1 << 5,
  // Not encode sets: the bytes that end a path segment ("/", "?", "#"), and "\\".
  kPathStop = 1 << 6,
  kBackslashStop = 1 << 7,
};

constexpr std::array<std::uint8_t, 256> make_char_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    auto in = [c](std::string_view chars) {
      return chars.find(static_cast<char>(c)) != chars.npos;
    };
    bool c0 = c < 0x20 || c > 0x7e;
    if (c0) bits |= kC0ControlSet;
    bool fragment = c0 || in(" \"<>`");
    if (fragment) bits |= kFragmentSet;
    bool query = c0 || in(" \"#<>");
    if (query) bits |= kQuerySet;
    if (query || c == '\'') bits |= kSpecialQuerySet;
    bool path = query || in("?^`{}");
    if (path) bits |= kPathSet;
    if (path || in("/:;=@[\\]|")) bits |= kUserinfoSet;
    if (in("/?#")) bits |= kPathStop;
    if (c == '\\') bits |= kBackslashStop;
    t[c] = bits;
  }
  return t;
}

// Each byte's encode sets and stop bits.
inline constexpr std::array<std::uint8_t, 256> kTable = make_char_table();
// UTF-8 percent-encodes `in` with `set` and appends the result. Bytes that are not valid UTF-8
// are taken as U+FFFD, the way a UTF-8 decoder would read them.
void append_encoded(std::string& out, std::string_view in, std::uint8_t set);

// The same from in[p] up to the first byte that has one of the `stops` bits; returns its index
// (in.size() when there is none).
std::size_t append_encoded_until(std::string& out, std::string_view in, std::size_t p,
                                 std::uint8_t set, std::uint8_t stops);

// The host parser: appends the serialised host, or returns false (out then holds garbage past
// its original size, which the caller drops).
bool parse_host(std::string& out, std::string_view input, bool opaque);

// The path of a URL that is not special, parsed from `value` as the path start state with a
// state override would (so "?" and "#" are path code points here), then serialised.
std::string parse_override_path(std::string_view value);

// The opaque path that the opaque path state with a state override makes of `value`.
std::string parse_override_opaque_path(std::string_view value);

// Removes ASCII tab and newline, as the basic URL parser does first.
std::string strip_tab_newline(std::string_view in);

// Decodes one UTF-8 code point at s[0..n); sets *valid, returns how many bytes it took (at
// least 1). Invalid input takes the maximal subpart the WHATWG UTF-8 decoder replaces.
std::size_t decode_utf8(const unsigned char* s, std::size_t n, char32_t* cp, bool* valid);

inline bool is_ascii_alpha(unsigned char c) {
  return static_cast<unsigned>((c | 0x20) - 'a') < 26u;
}
inline bool is_ascii_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6u;
}
inline char ascii_lower(char c) {
  return static_cast<unsigned>(static_cast<unsigned char>(c) - 'A') < 26u
             ? static_cast<char>(c | 0x20)
             : c;
}

}  // namespace brenk::url::detail
