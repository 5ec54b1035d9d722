// Origin patterns: the URL Pattern constructor-string parser and tokenizer, with component
// patterns limited to fixed text and "*" wildcards. Matching is a plain wildcard match per
// component, which is what the standard's generated regular expressions amount to there.
#include <unicode/uchar.h>

#include <optional>
#include <string>
#include <vector>

#include "brenk/url.h"
#include "internal.h"

namespace brenk::url {
namespace {

using detail::append_encoded;

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar
};

struct Token {
  TokenType type;
  std::size_t index;
  std::u32string value;
};

bool decode(std::string_view s, std::u32string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    bool valid;
    i += detail::decode_utf8(p + i, s.size() - i, &cp, &valid);
    if (!valid) return false;
    out->push_back(cp);
  }
  return true;
}

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// JavaScript's IdentifierStart and IdentifierPart.
bool is_name_code_point(char32_t c, bool first) {
  if (c == '$') return true;
  if (first) return c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200c || c == 0x200d ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

// The standard's tokenizer. In strict mode a tokenizing error is nothing; in lenient mode it
// becomes an invalid-char token.
std::optional<std::vector<Token>> tokenize(const std::u32string& in, bool strict) {
  std::vector<Token> tokens;
  const std::size_t n = in.size();
  std::size_t i = 0;
  auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens.push_back(Token{type, i, in.substr(value_pos, value_len)});
    i = next;
  };
  auto error = [&](std::size_t next, std::size_t value_pos) {
    if (strict) return false;
    add(TokenType::kInvalidChar, next, value_pos, next - value_pos);
    return true;
  };
  while (i < n) {
    char32_t c = in[i];
    if (c == '*') {
      add(TokenType::kAsterisk, i + 1, i, 1);
    } else if (c == '+' || c == '?') {
      add(TokenType::kOtherModifier, i + 1, i, 1);
    } else if (c == '\\') {
      if (i == n - 1) {
        if (!error(i + 1, i)) return std::nullopt;
        continue;
      }
      add(TokenType::kEscapedChar, i + 2, i + 1, 1);
    } else if (c == '{') {
      add(TokenType::kOpen, i + 1, i, 1);
    } else if (c == '}') {
      add(TokenType::kClose, i + 1, i, 1);
    } else if (c == ':') {
      std::size_t start = i + 1, pos = start;
      while (pos < n && is_name_code_point(in[pos], pos == start)) ++pos;
      if (pos <= start) {
        if (!error(start, i)) return std::nullopt;
        continue;
      }
      add(TokenType::kName, pos, start, pos - start);
    } else if (c == '(') {
      std::size_t depth = 1, start = i + 1, pos = start;
      bool failed = false;
      while (pos < n) {
        char32_t r = in[pos];
        if (r > 0x7f || (pos == start && r == '?')) {
          failed = true;
          break;
        }
        if (r == '\\') {
          if (pos == n - 1 || in[pos + 1] > 0x7f) {
            failed = true;
            break;
          }
          pos += 2;
          continue;
        }
        if (r == ')') {
          if (--depth == 0) {
            ++pos;
            break;
          }
        } else if (r == '(') {
          ++depth;
          if (pos == n - 1 || in[pos + 1] != '?') {
            failed = true;
            break;
          }
        }
        ++pos;
      }
      if (failed || depth != 0 || pos - start - 1 == 0) {
        if (!error(start, i)) return std::nullopt;
        continue;
      }
      add(TokenType::kRegexp, pos, start, pos - start - 1);
    } else {
      add(TokenType::kChar, i + 1, i, 1);
    }
  }
  tokens.push_back(Token{TokenType::kEnd, n, {}});
  return tokens;
}

using Component = Pattern::Component;
constexpr int kComponents = 8;

struct Options {
  char32_t delimiter = 0;  // 0: none
  char32_t prefix = 0;
};

// An encoding callback: canonicalises a fixed-text piece of one component, or nothing.
using Encoder = std::optional<std::string> (*)(std::string_view);

std::optional<std::string> canonical_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
  }
  std::optional<Url> url = parse(std::string(value) + "://dummy.test");
  if (!url) return std::nullopt;
  return std::string(url->scheme());
}

std::optional<std::string> canonical_userinfo(std::string_view value) {
  std::string out;
  append_encoded(out, value, detail::kUserinfoSet);
  return out;
}

// As the host state with a state override reads it, for a URL that is special.
std::optional<std::string> canonical_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  const std::string s = detail::strip_tab_newline(value);
  bool inside_brackets = false;
  std::size_t end = 0;
  for (; end < s.size(); ++end) {
    char c = s[end];
    if (c == ':' && !inside_brackets) return std::nullopt;
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  if (end == 0) return std::nullopt;
  std::string out;
  if (!detail::parse_host(out, std::string_view(s).substr(0, end), false)) return std::nullopt;
  return out;
}

std::optional<std::string> canonical_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (!detail::is_ascii_hex(static_cast<unsigned char>(c)) && c != '[' && c != ']' && c != ':') {
      return std::nullopt;
    }
    out += detail::ascii_lower(c);
  }
  return out;
}

std::optional<std::string> canonical_port(std::string_view value) {
  if (value.empty()) return std::string();
  const std::string s = detail::strip_tab_newline(value);
  std::uint32_t port = 0;
  std::size_t digits = 0;
  while (digits < s.size() && detail::is_ascii_digit(static_cast<unsigned char>(s[digits]))) {
    port = port * 10 + static_cast<std::uint32_t>(s[digits] - '0');
    if (port > 65535) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return std::to_string(port);
}

std::optional<std::string> canonical_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // A piece that does not start with "/" gets "/-" so the parser neither adds a slash nor
  // takes a leading dot for a dot segment; both come off again.
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  std::string result = detail::parse_override_path(modified);
  if (!leading_slash) result.erase(0, 2);
  return result;
}

std::optional<std::string> canonical_opaque_pathname(std::string_view value) {
  return detail::parse_override_opaque_path(value);
}

std::optional<std::string> canonical_search(std::string_view value) {
  std::string out;
  append_encoded(out, detail::strip_tab_newline(value), detail::kQuerySet);
  return out;
}

std::optional<std::string> canonical_hash(std::string_view value) {
  std::string out;
  append_encoded(out, detail::strip_tab_newline(value), detail::kFragmentSet);
  return out;
}

std::string escape_pattern_string(std::string_view in) {
  std::string out;
  for (char c : in) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

struct Part {
  bool wildcard;
  std::string value;   // fixed text
  std::string prefix;  // before a wildcard
};

// The standard's pattern parser for the supported subset: fixed text and full wildcards
// without modifiers. Everything else is refused with a reason.
bool parse_pattern_string(std::string_view pattern, const Options& options, Encoder encoder,
                          std::vector<Part>* parts, std::string* why) {
  std::u32string in;
  if (!decode(pattern, &in)) {
    *why = "is not valid UTF-8";
    return false;
  }
  std::optional<std::vector<Token>> tokens = tokenize(in, true);
  if (!tokens) {
    *why = "has invalid pattern syntax";
    return false;
  }
  std::u32string pending;
  auto flush = [&]() {
    if (pending.empty()) return true;
    std::optional<std::string> encoded = encoder(encode(pending));
    pending.clear();
    if (!encoded) {
      *why = "is not valid";
      return false;
    }
    parts->push_back(Part{false, std::move(*encoded), {}});
    return true;
  };
  auto add_wildcard = [&](std::size_t next, const std::u32string& prefix) {
    TokenType after = (*tokens)[next].type;
    if (after == TokenType::kOtherModifier || after == TokenType::kAsterisk) {
      *why = "uses a modifier, which is not supported";
      return false;
    }
    std::string encoded_prefix;
    if (!prefix.empty()) {
      std::optional<std::string> encoded = encoder(encode(prefix));
      if (!encoded) {
        *why = "is not valid";
        return false;
      }
      encoded_prefix = std::move(*encoded);
    }
    parts->push_back(Part{true, {}, std::move(encoded_prefix)});
    return true;
  };
  std::size_t i = 0;
  for (;;) {
    const Token& t = (*tokens)[i];
    switch (t.type) {
      case TokenType::kChar:
        if ((*tokens)[i + 1].type == TokenType::kAsterisk) {
          // The code point right before a wildcard is its prefix when it is the component's
          // prefix code point, and fixed text otherwise.
          std::u32string prefix = t.value;
          if (options.prefix == 0 || prefix[0] != options.prefix) {
            pending += prefix;
            prefix.clear();
          }
          if (!flush() || !add_wildcard(i + 2, prefix)) return false;
          i += 2;
          continue;
        }
        pending += t.value;
        ++i;
        continue;
      case TokenType::kEscapedChar:
        pending += t.value;
        ++i;
        continue;
      case TokenType::kAsterisk:
        if (!flush() || !add_wildcard(i + 1, {})) return false;
        ++i;
        continue;
      case TokenType::kEnd:
        return flush();
      case TokenType::kName:
        *why = "uses a named group, which is not supported";
        return false;
      case TokenType::kRegexp:
        *why = "uses a regular expression, which is not supported";
        return false;
      case TokenType::kOpen:
      case TokenType::kClose:
        *why = "uses a \"{...}\" group, which is not supported";
        return false;
      case TokenType::kOtherModifier:
        *why = "uses a modifier, which is not supported";
        return false;
      case TokenType::kInvalidChar:
        *why = "has invalid pattern syntax";
        return false;
    }
  }
}

// The standard's "generate a pattern string", for the parts this subset has.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    if (!part.wildcard) {
      out += escape_pattern_string(part.value);
      continue;
    }
    bool grouping = false;
    if (part.prefix.empty() && previous != nullptr && !previous->wildcard && options.prefix != 0 &&
        !previous->value.empty() &&
        static_cast<unsigned char>(previous->value.back()) == options.prefix) {
      grouping = true;
    }
    if (grouping) out += '{';
    out += escape_pattern_string(part.prefix);
    if (previous == nullptr || !previous->wildcard || grouping || !part.prefix.empty()) {
      out += '*';
    } else {
      out += "(.*)";
    }
    if (grouping) out += '}';
  }
  return out;
}

const char* component_name(int c) {
  static const char* const kNames[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};
  return kNames[c];
}

bool is_ipv6_pattern(std::string_view s) {
  if (s.size() < 2) return false;
  return s[0] == '[' || ((s[0] == '{' || s[0] == '\\') && s[1] == '[');
}

constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

std::string default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// Fixed texts with a "*" between each two neighbours, as Pattern::Matcher keeps them.
std::vector<std::string> texts_of(const std::vector<Part>& parts) {
  std::vector<std::string> texts(1);
  for (const Part& p : parts) {
    if (p.wildcard) {
      texts.back() += p.prefix;
      texts.emplace_back();
    } else {
      texts.back() += p.value;
    }
  }
  return texts;
}

bool wildcard_match(const std::vector<std::string>& texts, std::string_view s) {
  if (texts.size() == 1) return s == texts[0];
  const std::string& first = texts.front();
  const std::string& last = texts.back();
  if (s.size() < first.size() + last.size()) return false;
  if (s.substr(0, first.size()) != first || s.substr(s.size() - last.size()) != last) return false;
  // With nothing but "*" wildcards, taking each middle text at its first place is enough.
  const std::string_view middle = s.substr(0, s.size() - last.size());
  std::size_t at = first.size();
  for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
    std::size_t found = middle.find(texts[i], at);
    if (found == std::string_view::npos) return false;
    at = found + texts[i].size();
  }
  return true;
}

// The standard's constructor string parser, which splits a pattern into component strings.
class ConstructorParser {
 public:
  enum class State {
    kInit,
    kProtocol,
    kAuthority,
    kUsername,
    kPassword,
    kHostname,
    kPort,
    kPathname,
    kSearch,
    kHash,
    kDone
  };

  ConstructorParser(const std::u32string& input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  // False when the protocol is not a valid (supported) pattern; *why says why.
  bool parse(std::string* why);
  std::optional<std::u32string> result[kComponents];
  bool protocol_is_special = false;

 private:
  static int component_of(State s) {
    switch (s) {
      case State::kProtocol:
        return 0;
      case State::kUsername:
        return 1;
      case State::kPassword:
        return 2;
      case State::kHostname:
        return 3;
      case State::kPort:
        return 4;
      case State::kPathname:
        return 5;
      case State::kSearch:
        return 6;
      case State::kHash:
        return 7;
      default:
        return -1;
    }
  }
  const Token& safe_token(std::size_t i) const {
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  bool is_non_special(std::size_t i, char32_t value) const {
    const Token& t = safe_token(i);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    return t.type == TokenType::kChar || t.type == TokenType::kEscapedChar ||
           t.type == TokenType::kInvalidChar;
  }
  bool is_search_prefix() const {
    if (is_non_special(index_, '?')) return true;
    if (tokens_[index_].value != U"?") return false;
    if (index_ == 0) return true;
    TokenType previous = safe_token(index_ - 1).type;
    return previous != TokenType::kName && previous != TokenType::kRegexp &&
           previous != TokenType::kClose && previous != TokenType::kAsterisk;
  }
  std::u32string component_string() const {
    std::size_t start = safe_token(component_start_).index;
    return input_.substr(start, tokens_[index_].index - start);
  }
  void change_state(State next, std::size_t skip);
  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set(State s) {
    rewind();
    state_ = s;
  }

  const std::u32string& input_;
  std::vector<Token> tokens_;
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  int group_depth_ = 0;
  int ipv6_depth_ = 0;
  State state_ = State::kInit;
};

void ConstructorParser::change_state(State next, std::size_t skip) {
  using S = State;
  if (state_ != S::kInit && state_ != S::kAuthority && state_ != S::kDone) {
    result[component_of(state_)] = component_string();
  }
  if (state_ != S::kInit && next != S::kDone) {
    auto in = [](S s, std::initializer_list<S> set) {
      for (S x : set) {
        if (s == x) return true;
      }
      return false;
    };
    if (in(state_, {S::kProtocol, S::kAuthority, S::kUsername, S::kPassword}) &&
        in(next, {S::kPort, S::kPathname, S::kSearch, S::kHash}) && !result[3]) {
      result[3] = std::u32string();
    }
    if (in(state_,
           {S::kProtocol, S::kAuthority, S::kUsername, S::kPassword, S::kHostname, S::kPort}) &&
        in(next, {S::kSearch, S::kHash}) && !result[5]) {
      result[5] = protocol_is_special ? std::u32string(U"/") : std::u32string();
    }
    if (in(state_, {S::kProtocol, S::kAuthority, S::kUsername, S::kPassword, S::kHostname, S::kPort,
                    S::kPathname}) &&
        next == S::kHash && !result[6]) {
      result[6] = std::u32string();
    }
  }
  state_ = next;
  index_ += skip;
  component_start_ = index_;
  increment_ = 0;
}

bool compile_component(const std::string& pattern, const Options& options, Encoder encoder,
                       int component, std::vector<Part>* parts, std::string* why);

bool ConstructorParser::parse(std::string* why) {
  using S = State;
  while (index_ < tokens_.size()) {
    increment_ = 1;
    if (tokens_[index_].type == TokenType::kEnd) {
      if (state_ == S::kInit) {
        rewind();
        if (is_non_special(index_, '#')) {
          change_state(S::kHash, 1);
        } else if (is_search_prefix()) {
          change_state(S::kSearch, 1);
        } else {
          change_state(S::kPathname, 0);
        }
        index_ += increment_;
        continue;
      }
      if (state_ == S::kAuthority) {
        rewind_and_set(S::kHostname);
        index_ += increment_;
        continue;
      }
      change_state(S::kDone, 0);
      break;
    }
    if (tokens_[index_].type == TokenType::kOpen) {
      ++group_depth_;
      index_ += increment_;
      continue;
    }
    if (group_depth_ > 0) {
      if (tokens_[index_].type == TokenType::kClose) {
        --group_depth_;
      } else {
        index_ += increment_;
        continue;
      }
    }
    switch (state_) {
      case S::kInit:
        if (is_non_special(index_, ':')) rewind_and_set(S::kProtocol);
        break;
      case S::kProtocol:
        if (is_non_special(index_, ':')) {
          // Whether the protocol can match a special scheme decides how the rest reads.
          std::vector<Part> parts;
          if (!compile_component(encode(component_string()), Options{}, canonical_protocol, 0,
                                 &parts, why)) {
            return false;
          }
          const std::vector<std::string> texts = texts_of(parts);
          for (std::string_view scheme : kSpecialSchemes) {
            if (wildcard_match(texts, scheme)) protocol_is_special = true;
          }
          State next = S::kPathname;
          std::size_t skip = 1;
          if (is_non_special(index_ + 1, '/') && is_non_special(index_ + 2, '/')) {
            next = S::kAuthority;
            skip = 3;
          } else if (protocol_is_special) {
            next = S::kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case S::kAuthority:
        if (is_non_special(index_, '@')) {
          rewind_and_set(S::kUsername);
        } else if (is_non_special(index_, '/') || is_search_prefix() ||
                   is_non_special(index_, '#')) {
          rewind_and_set(S::kHostname);
        }
        break;
      case S::kUsername:
        if (is_non_special(index_, ':')) {
          change_state(S::kPassword, 1);
        } else if (is_non_special(index_, '@')) {
          change_state(S::kHostname, 1);
        }
        break;
      case S::kPassword:
        if (is_non_special(index_, '@')) change_state(S::kHostname, 1);
        break;
      case S::kHostname:
        if (is_non_special(index_, '[')) {
          ++ipv6_depth_;
        } else if (is_non_special(index_, ']')) {
          --ipv6_depth_;
        } else if (is_non_special(index_, ':') && ipv6_depth_ == 0) {
          change_state(S::kPort, 1);
        } else if (is_non_special(index_, '/')) {
          change_state(S::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(S::kSearch, 1);
        } else if (is_non_special(index_, '#')) {
          change_state(S::kHash, 1);
        }
        break;
      case S::kPort:
        if (is_non_special(index_, '/')) {
          change_state(S::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(S::kSearch, 1);
        } else if (is_non_special(index_, '#')) {
          change_state(S::kHash, 1);
        }
        break;
      case S::kPathname:
        if (is_search_prefix()) {
          change_state(S::kSearch, 1);
        } else if (is_non_special(index_, '#')) {
          change_state(S::kHash, 1);
        }
        break;
      case S::kSearch:
        if (is_non_special(index_, '#')) change_state(S::kHash, 1);
        break;
      case S::kHash:
      case S::kDone:
        break;
    }
    index_ += increment_;
  }
  if (result[3] && !result[4]) result[4] = std::u32string();
  return true;
}

bool compile_component(const std::string& pattern, const Options& options, Encoder encoder,
                       int component, std::vector<Part>* parts, std::string* why) {
  std::string reason;
  if (parse_pattern_string(pattern, options, encoder, parts, &reason)) return true;
  *why = std::string("the ") + component_name(component) + " \"" + pattern + "\" " + reason;
  return false;
}

}  // namespace

bool Pattern::Matcher::matches(std::string_view s) const { return wildcard_match(texts, s); }

std::optional<Pattern> Pattern::compile(std::string_view source, std::string* error) {
  return build(source, true, error);
}

std::optional<Pattern> Pattern::compile_standard(std::string_view source, std::string* error) {
  return build(source, false, error);
}

std::optional<Pattern> Pattern::build(std::string_view source, bool origin_defaults,
                                      std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Pattern> {
    if (error != nullptr) *error = "origin pattern \"" + std::string(source) + "\": " + why;
    return std::nullopt;
  };
  std::u32string input;
  if (source.size() > kMaxInputLength || !decode(source, &input)) {
    return fail("is not valid UTF-8");
  }
  ConstructorParser parser(input, *tokenize(input, false));
  std::string why;
  if (!parser.parse(&why)) return fail(why);
  if (!parser.result[0]) {
    return fail("has no scheme; relative patterns are not supported");
  }

  std::string values[kComponents];
  for (int c = 0; c < kComponents; ++c) {
    values[c] = parser.result[c] ? encode(*parser.result[c]) : std::string("*");
  }
  std::string& protocol = values[0];
  if (!protocol.empty() && protocol.back() == ':') protocol.pop_back();
  if (parser.result[6] && !values[6].empty() && values[6][0] == '?') values[6].erase(0, 1);
  if (parser.result[7] && !values[7].empty() && values[7][0] == '#') values[7].erase(0, 1);
  for (std::string_view scheme : kSpecialSchemes) {
    if (protocol == scheme && !default_port_of(scheme).empty() &&
        values[4] == default_port_of(scheme)) {
      values[4].clear();
    }
  }
  if (origin_defaults) {
    if (values[5] == "/") values[5].assign(1, '*');
    if (values[6].empty()) values[6].assign(1, '*');
    if (values[7].empty()) values[7].assign(1, '*');
  }

  Pattern pattern;
  pattern.source_ = std::string(source);
  const Options plain;
  const Options hostname{'.', 0};
  const Options pathname{'/', '/'};
  Encoder encoders[kComponents] = {canonical_protocol, canonical_userinfo, canonical_userinfo,
                                   canonical_hostname, canonical_port,     canonical_pathname,
                                   canonical_search,   canonical_hash};
  const Options* options[kComponents] = {&plain, &plain,    &plain, &hostname,
                                         &plain, &pathname, &plain, &plain};
  if (is_ipv6_pattern(values[3])) encoders[3] = canonical_ipv6_hostname;
  for (int c = 0; c < kComponents; ++c) {
    if (c == 5) {
      bool special = false;
      for (std::string_view scheme : kSpecialSchemes) {
        special = special || pattern.components_[0].matches(scheme);
      }
      if (!special) {
        encoders[5] = canonical_opaque_pathname;
        options[5] = &plain;
      }
    }
    std::vector<Part> parts;
    if (!compile_component(values[c], *options[c], encoders[c], c, &parts, &why)) return fail(why);
    Matcher& m = pattern.components_[c];
    m.pattern = generate_pattern_string(parts, *options[c]);
    m.texts = texts_of(parts);
  }
  return pattern;
}

bool Pattern::matches(const Url& url) const {
  std::string_view search = url.search();
  if (!search.empty()) search.remove_prefix(1);
  std::string_view hash = url.hash();
  if (!hash.empty()) hash.remove_prefix(1);
  const Matcher* c = components_;
  return c[0].matches(url.scheme()) && c[3].matches(url.hostname()) && c[4].matches(url.port()) &&
         c[5].matches(url.pathname()) && c[1].matches(url.username()) &&
         c[2].matches(url.password()) && c[6].matches(search) && c[7].matches(hash);
}

bool Pattern::matches(std::string_view address) const {
  std::optional<Url> url = parse(address);
  return url && matches(*url);
}

}  // namespace brenk::url
