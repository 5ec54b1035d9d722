// Host parsing: domains (through UTS #46), IPv4, IPv6 and opaque hosts.
#include <unicode/uidna.h>

#include <array>
#include <cstring>
#include <vector>

#include "internal.h"

namespace brenk::url::detail {
namespace {

constexpr bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool is_forbidden_domain(unsigned char c) {
  return c <= 0x20 || c == '%' || c == 0x7f || is_forbidden_host(c);
}

// How the plain-host loop treats each byte: copy, lowercase, refuse, or leave to the full path
// (non-ASCII bytes and "%").
enum HostByte : std::uint8_t { kCopy = 0, kLower = 1, kRefuse, kSlowPath };

constexpr std::array<std::uint8_t, 256> make_host_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c >= 0x80 || c == '%') {
      t[c] = kSlowPath;
    } else if (is_forbidden_domain(u)) {
      t[c] = kRefuse;
    } else if (c >= 'A' && c <= 'Z') {
      t[c] = kLower;
    } else {
      t[c] = kCopy;
    }
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kHostTable = make_host_table();

// UTS #46 ToASCII with the options the URL standard asks for when it is not strict:
// non-transitional, CheckBidi and CheckJoiners on, CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  return idna;
}

// Errors that only CheckHyphens or VerifyDnsLength would report.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool idna_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return false;
  char small[256];
  std::vector<char> big;
  char* dest = small;
  int32_t capacity = sizeof small;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                         dest, capacity, &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      big.resize(static_cast<std::size_t>(len));
      dest = big.data();
      capacity = len;
      continue;
    }
    if (U_FAILURE(err) || (info.errors & ~kIgnoredIdnaErrors) != 0) return false;
    out.append(dest, static_cast<std::size_t>(len));
    return true;
  }
  return false;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
      auto hex = [](char h) { return is_ascii_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10; };
      out += static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The IPv4 number parser. Values past 2^32 are clamped there: every use of them fails anyway.
bool parse_ipv4_number(std::string_view s, std::uint64_t* value) {
  if (s.empty()) return false;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x') {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (is_ascii_digit(c)) {
      d = c - '0';
    } else if (radix == 16 && is_ascii_hex(c)) {
      d = (c | 0x20) - 'a' + 10;
    } else {
      return false;
    }
    if (d >= radix) return false;
    v = v * radix + d;
    if (v > 0xffffffffull) v = 0x100000000ull;
  }
  *value = v;
  return true;
}

bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    if (s.size() == 1) return false;
    s.remove_suffix(1);
  }
  std::size_t dot = s.rfind('.');
  std::string_view last = dot == s.npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_ascii_digit(c);
  if (digits) return true;
  if (last.size() < 2 || last[0] != '0' || (last[1] | 0x20) != 'x') return false;
  for (char c : last.substr(2)) {
    if (!is_ascii_hex(c)) return false;
  }
  return true;
}

bool parse_ipv4(std::string_view s, std::uint32_t* address) {
  std::string_view parts[4];
  std::size_t count = 0;
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);  // one empty last part is dropped
  while (true) {
    std::size_t dot = s.find('.');
    if (count == 4) return false;
    parts[count++] = s.substr(0, dot);
    if (dot == s.npos) break;
    s.remove_prefix(dot + 1);
  }
  std::uint64_t numbers[4];
  for (std::size_t i = 0; i < count; ++i) {
    if (!parse_ipv4_number(parts[i], &numbers[i])) return false;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  *address = static_cast<std::uint32_t>(ipv4);
  return true;
}

void serialize_ipv4(std::string& out, std::uint32_t a) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((a >> (8 * i)) & 0xff);
    if (i != 0) out += '.';
  }
}

bool parse_ipv6(std::string_view in, std::uint16_t address[8]) {
  for (int i = 0; i < 8; ++i) address[i] = 0;
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return false;
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      int c = at(p);
      value = value * 16 + (is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      p -= length;
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return false;
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::uint16_t t = address[piece];
      address[piece] = address[compress + swaps - 1];
      address[compress + swaps - 1] = t;
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

void serialize_ipv6(std::string& out, const std::uint16_t address[8]) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, longest = 1, found = -1, size = 0;
  for (int i = 0; i < 8; ++i) {
    if (address[i] != 0) {
      if (size > longest) {
        compress = found;
        longest = size;
      }
      found = -1;
      size = 0;
    } else {
      if (found == -1) found = i;
      ++size;
    }
  }
  if (size > longest) compress = found;
  static constexpr char kLowerHex[] = "0123456789abcdef";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[i];
    char digits[4];
    int len = 0;
    do {
      digits[len++] = kLowerHex[v & 15];
      v >>= 4;
    } while (v != 0);
    while (len > 0) out += digits[--len];
    if (i != 7) out += ':';
  }
}

}  // namespace

bool parse_host(std::string& out, std::string_view input, bool opaque) {
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return false;
    std::uint16_t address[8];
    if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return false;
    out += '[';
    serialize_ipv6(out, address);
    out += ']';
    return true;
  }
  if (opaque) {
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) return false;
    }
    append_encoded(out, input, kC0ControlSet);
    return true;
  }
  const std::size_t start = out.size();
  // Most hosts are plain ASCII without "%": lowercase them while copying.
  bool plain = true;
  out.resize(start + input.size());
  char* dest = out.data() + start;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    const std::uint8_t kind = kHostTable[static_cast<unsigned char>(c)];
    if (kind > kLower) {
      if (kind == kRefuse) return false;
      plain = false;
      break;
    }
    dest[i] = static_cast<char>(c | (kind << 5));  // kLower sets the 0x20 bit
  }
  if (!plain) {
    out.resize(start);
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != input.npos) {
      decoded = percent_decode(input);
      domain = decoded;
    }
    // An ASCII domain is lowercased whatever ToASCII would make of it (web compatibility).
    if (is_ascii(domain)) {
      for (char c : domain) out += ascii_lower(c);
    } else if (!idna_to_ascii(domain, out)) {
      return false;
    }
    std::string_view result(out.data() + start, out.size() - start);
    for (char c : result) {
      if (is_forbidden_domain(static_cast<unsigned char>(c))) return false;
    }
  }
  std::string_view ascii(out.data() + start, out.size() - start);
  if (ascii.empty()) return false;
  if (ends_in_a_number(ascii)) {
    std::uint32_t address;
    if (!parse_ipv4(ascii, &address)) return false;
    out.resize(start);
    serialize_ipv4(out, address);
  }
  return true;
}

}  // namespace brenk::url::detail
