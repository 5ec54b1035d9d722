// The basic URL parser. It writes the serialisation directly, component after component, into
// the URL's one buffer and records where each component starts; a state of the standard's state
// machine becomes a function here that consumes its whole component at once.
#include "brenk/url.h"

#include <cstring>
#include <string>

#include "internal.h"

namespace brenk::url {
namespace detail {
namespace {

enum SchemeType : std::uint8_t { kOther = 0, kHttp, kHttps, kWs, kWss, kFtp, kFile };

SchemeType classify_scheme(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "ws" ? kWs : kOther;
    case 3:
      return s == "wss" ? kWss : s == "ftp" ? kFtp : kOther;
    case 4:
      return s == "http" ? kHttp : s == "file" ? kFile : kOther;
    case 5:
      return s == "https" ? kHttps : kOther;
    default:
      return kOther;
  }
}

constexpr std::uint32_t kNoPort = 0xffffffffu;

std::uint32_t default_port(std::uint8_t type) {
  switch (type) {
    case kHttp:
    case kWs:
      return 80;
    case kHttps:
    case kWss:
      return 443;
    case kFtp:
      return 21;
    default:
      return kNoPort;
  }
}

bool is_scheme_char(unsigned char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool is_double_dot(std::string_view s) {
  auto dot_at = [&](std::size_t i, std::size_t* next) {
    if (i < s.size() && s[i] == '.') {
      *next = i + 1;
      return true;
    }
    if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
      *next = i + 3;
      return true;
    }
    return false;
  };
  if (s.size() < 2 || s.size() > 6) return false;
  std::size_t mid, end;
  return dot_at(0, &mid) && dot_at(mid, &end) && end == s.size();
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

}  // namespace

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(input), n_(input.size()), base_(base) {}

  bool run();
  Url url_;

 private:
  int at(std::size_t i) const { return i < n_ ? static_cast<unsigned char>(in_[i]) : -1; }
  bool special() const { return url_.scheme_type_ != kOther; }
  std::uint32_t pos() const { return static_cast<std::uint32_t>(url_.buffer_.size()); }
  std::size_t skip_slashes(std::size_t p) const {
    while (p < n_ && (in_[p] == '/' || in_[p] == '\\')) ++p;
    return p;
  }
  bool starts_with_windows_drive_letter(std::size_t p) const {
    if (n_ - p < 2 || !is_windows_drive_letter(in_.substr(p, 2))) return false;
    if (n_ - p == 2) return true;
    char c = in_[p + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
  }

  void set_no_host() {
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.scheme_end_ + 1;
    url_.pathname_start_ = pos();
  }
  void copy_base_authority();
  void copy_base_path() { url_.buffer_.append(base_->pathname()); }
  void copy_base_query();
  void shorten_path();
  void end_path();

  bool after_scheme(std::size_t p);
  bool no_scheme();
  bool relative(std::size_t p);
  bool relative_slash(std::size_t p);
  bool authority(std::size_t p);
  bool host(std::size_t p, std::size_t end);
  bool path_start(std::size_t p);
  bool path(std::size_t p);
  bool opaque_path(std::size_t p);
  bool query(std::size_t p);
  bool fragment(std::size_t p);
  bool file(std::size_t p);
  bool file_slash(std::size_t p);
  bool file_host(std::size_t p);
  bool finish() {
    end_path();
    return true;
  }

  std::string_view in_;
  std::size_t n_;
  const Url* base_;
  bool path_ended_ = false;
};

bool Parser::run() {
  std::string& out = url_.buffer_;
  if (n_ > 0 && is_ascii_alpha(in_[0])) {
    std::size_t i = 1;
    while (i < n_ && is_scheme_char(in_[i])) ++i;
    if (i < n_ && in_[i] == ':') {
      out.reserve(n_ + 8);
      out.resize(i);
      for (std::size_t k = 0; k < i; ++k) out[k] = ascii_lower(in_[k]);
      out += ':';
      url_.scheme_end_ = static_cast<std::uint32_t>(i);
      url_.scheme_type_ = classify_scheme(std::string_view(out).substr(0, i));
      set_no_host();
      return after_scheme(i + 1);
    }
  }
  return no_scheme();
}

bool Parser::after_scheme(std::size_t p) {
  if (url_.scheme_type_ == kFile) return file(p);
  if (special()) {
    if (base_ != nullptr && base_->scheme() == url_.scheme()) {
      if (at(p) == '/' && at(p + 1) == '/') return authority(skip_slashes(p + 2));
      return relative(p);
    }
    return authority(skip_slashes(p));
  }
  if (at(p) == '/') {
    if (at(p + 1) == '/') return authority(p + 2);
    url_.pathname_start_ = pos();
    return path(p + 1);
  }
  return opaque_path(p);
}

bool Parser::no_scheme() {
  if (base_ == nullptr || (base_->opaque_path_ && at(0) != '#')) return false;
  std::string& out = url_.buffer_;
  if (base_->opaque_path_) {
    std::uint32_t keep = base_->hash_start_ == Url::kNone ? base_->size() : base_->hash_start_;
    out.reserve(keep + n_ + 8);
    out.assign(base_->buffer_, 0, keep);
    url_.scheme_end_ = base_->scheme_end_;
    url_.scheme_type_ = base_->scheme_type_;
    url_.username_end_ = base_->username_end_;
    url_.host_start_ = base_->host_start_;
    url_.host_end_ = base_->host_end_;
    url_.has_host_ = base_->has_host_;
    url_.port_ = base_->port_;
    url_.pathname_start_ = base_->pathname_start_;
    url_.search_start_ = base_->search_start_;
    url_.opaque_path_ = true;
    path_ended_ = true;
    return fragment(1);
  }
  out.reserve(base_->buffer_.size() + n_ + 8);
  out.append(base_->scheme());
  out += ':';
  url_.scheme_end_ = base_->scheme_end_;
  url_.scheme_type_ = base_->scheme_type_;
  set_no_host();
  if (url_.scheme_type_ != kFile) return relative(0);
  return file(0);
}

void Parser::copy_base_authority() {
  if (base_->has_host_) {
    url_.buffer_.append(base_->buffer_, base_->scheme_end_ + 1,
                        base_->pathname_start_ - base_->scheme_end_ - 1);
    url_.has_host_ = true;
    url_.username_end_ = base_->username_end_;
    url_.host_start_ = base_->host_start_;
    url_.host_end_ = base_->host_end_;
    url_.port_ = base_->port_;
  }
  url_.pathname_start_ = pos();
}

void Parser::copy_base_query() {
  end_path();
  if (base_->search_start_ == Url::kNone) return;
  std::uint32_t end = base_->hash_start_ == Url::kNone ? base_->size() : base_->hash_start_;
  url_.search_start_ = pos();
  url_.buffer_.append(base_->buffer_, base_->search_start_, end - base_->search_start_);
}

void Parser::shorten_path() {
  std::string& out = url_.buffer_;
  const std::uint32_t start = url_.pathname_start_;
  if (pos() == start) return;
  if (url_.scheme_type_ == kFile && pos() - start == 3 && is_ascii_alpha(out[start + 1]) &&
      out[start + 2] == ':') {
    return;  // a lone drive letter stays
  }
  out.resize(out.rfind('/'));
}

// A path that would read as a host ("//x") in a URL without one gets "/." in front.
void Parser::end_path() {
  if (path_ended_) return;
  path_ended_ = true;
  const std::uint32_t start = url_.pathname_start_;
  std::string& out = url_.buffer_;
  if (!url_.has_host_ && !url_.opaque_path_ && pos() - start >= 2 && out[start] == '/' &&
      out[start + 1] == '/') {
    out.insert(start, "/.");
    url_.pathname_start_ += 2;
  }
}

bool Parser::relative(std::size_t p) {
  int c = at(p);
  if (c == '/' || (special() && c == '\\')) return relative_slash(p + 1);
  copy_base_authority();
  copy_base_path();
  if (c == '?') return query(p + 1);
  if (c == '#') {
    copy_base_query();
    return fragment(p + 1);
  }
  if (c == -1) {
    copy_base_query();
    return finish();
  }
  shorten_path();
  return path(p);
}

bool Parser::relative_slash(std::size_t p) {
  int c = at(p);
  if (special() && (c == '/' || c == '\\')) return authority(skip_slashes(p + 1));
  if (c == '/') return authority(p + 1);
  copy_base_authority();
  return path(p);
}

bool Parser::authority(std::size_t p) {
  std::string& out = url_.buffer_;
  const bool sp = special();
  const std::uint8_t stops = sp ? kPathStop | kBackslashStop : kPathStop;
  const auto* bytes = reinterpret_cast<const unsigned char*>(in_.data());
  std::size_t end = p;
  while (end < n_ && !(kTable[bytes[end]] & stops)) ++end;
  std::size_t last_at = std::string_view::npos;
  if (end > p) {
    const void* at_sign = memrchr(in_.data() + p, '@', end - p);
    if (at_sign != nullptr) last_at = static_cast<const char*>(at_sign) - in_.data();
  }
  out += "//";
  url_.has_host_ = true;
  std::size_t host_begin = p;
  const std::uint32_t credentials = pos();
  if (last_at != std::string_view::npos) {
    if (last_at + 1 == end) return false;  // credentials without a host
    // Every "@" but the last belongs to the credentials; the first ":" splits them.
    std::size_t colon = in_.find(':', p);
    if (colon > last_at) colon = last_at;
    append_encoded(out, in_.substr(p, colon - p), kUserinfoSet);
    url_.username_end_ = pos();
    if (colon + 1 < last_at) {
      out += ':';
      append_encoded(out, in_.substr(colon + 1, last_at - colon - 1), kUserinfoSet);
    }
    if (pos() > credentials) out += '@';
    host_begin = last_at + 1;
  } else {
    url_.username_end_ = pos();
  }
  url_.host_start_ = pos();
  return host(host_begin, end);
}

bool Parser::host(std::size_t p, std::size_t end) {
  std::size_t colon = std::string_view::npos;
  const std::string_view region = in_.substr(p, end - p);
  if (region.find('[') == std::string_view::npos) {
    colon = region.find(':');
    if (colon != std::string_view::npos) colon += p;
  } else {
    bool inside_brackets = false;
    for (std::size_t i = p; i < end; ++i) {
      char c = in_[i];
      if (c == '[') {
        inside_brackets = true;
      } else if (c == ']') {
        inside_brackets = false;
      } else if (c == ':' && !inside_brackets) {
        colon = i;
        break;
      }
    }
  }
  const std::size_t host_end = colon == std::string_view::npos ? end : colon;
  if (host_end == p && (colon != std::string_view::npos || special())) return false;
  if (!parse_host(url_.buffer_, in_.substr(p, host_end - p), !special())) return false;
  url_.host_end_ = pos();
  if (colon != std::string_view::npos) {
    std::uint32_t value = 0;
    bool any = false;
    for (std::size_t i = colon + 1; i < end; ++i) {
      unsigned char c = static_cast<unsigned char>(in_[i]);
      if (!is_ascii_digit(c)) return false;
      value = value * 10 + (c - '0');
      if (value > 65535) return false;
      any = true;
    }
    if (any && value != default_port(url_.scheme_type_)) {
      url_.port_ = value;
      url_.buffer_ += ':';
      url_.buffer_ += std::to_string(value);
    }
  }
  return path_start(end);
}

bool Parser::path_start(std::size_t p) {
  url_.pathname_start_ = pos();
  int c = at(p);
  if (special()) {
    if (c == '/' || c == '\\') ++p;
    return path(p);
  }
  if (c == '?') return query(p + 1);
  if (c == '#') return fragment(p + 1);
  if (c == -1) return finish();
  if (c == '/') ++p;
  return path(p);
}

bool Parser::path(std::size_t p) {
  std::string& out = url_.buffer_;
  const std::uint8_t stops = special() ? kPathStop | kBackslashStop : kPathStop;
  std::size_t q;
  for (;;) {
    // The segment goes out encoded at once; a dot segment (never encoded) is taken back.
    const bool path_empty = pos() == url_.pathname_start_;
    out += '/';
    const std::size_t mark = out.size();
    q = append_encoded_until(out, in_, p, kPathSet, stops);
    const std::string_view segment = std::string_view(out).substr(mark);
    const bool slash = q < n_ && (in_[q] == '/' || in_[q] == '\\');
    if (segment.size() <= 6 && is_double_dot(segment)) {
      out.resize(mark - 1);
      shorten_path();
      if (!slash) out += '/';
    } else if (segment.size() <= 3 && is_single_dot(segment)) {
      out.resize(slash ? mark - 1 : mark);
    } else if (url_.scheme_type_ == kFile && path_empty && is_windows_drive_letter(segment)) {
      out[mark + 1] = ':';
    }
    if (!slash) break;
    p = q + 1;
  }
  int c = at(q);
  if (c == '?') return query(q + 1);
  if (c == '#') return fragment(q + 1);
  return finish();
}

bool Parser::opaque_path(std::size_t p) {
  std::string& out = url_.buffer_;
  url_.opaque_path_ = true;
  url_.pathname_start_ = pos();
  path_ended_ = true;
  std::size_t q = p;
  while (q < n_ && in_[q] != '?' && in_[q] != '#') ++q;
  std::string_view body = in_.substr(p, q - p);
  if (q < n_ && !body.empty() && body.back() == ' ') {
    // A space right before "?" or "#" is encoded, so that dropping those never leaves the
    // path ending in a space.
    append_encoded(out, body.substr(0, body.size() - 1), kC0ControlSet);
    out += "%20";
  } else {
    append_encoded(out, body, kC0ControlSet);
  }
  int c = at(q);
  if (c == '?') return query(q + 1);
  if (c == '#') return fragment(q + 1);
  return finish();
}

bool Parser::query(std::size_t p) {
  end_path();
  std::string& out = url_.buffer_;
  url_.search_start_ = pos();
  out += '?';
  std::size_t q = in_.find('#', p);
  if (q == std::string_view::npos) q = n_;
  append_encoded(out, in_.substr(p, q - p), special() ? kSpecialQuerySet : kQuerySet);
  if (q < n_) return fragment(q + 1);
  return finish();
}

bool Parser::fragment(std::size_t p) {
  end_path();
  url_.hash_start_ = pos();
  url_.buffer_ += '#';
  if (p < n_) append_encoded(url_.buffer_, in_.substr(p), kFragmentSet);
  return true;
}

bool Parser::file(std::size_t p) {
  int c = at(p);
  if (c == '/' || c == '\\') return file_slash(p + 1);
  std::string& out = url_.buffer_;
  if (base_ != nullptr && base_->scheme_type_ == kFile) {
    copy_base_authority();
    copy_base_path();
    if (c == '?') return query(p + 1);
    if (c == '#') {
      copy_base_query();
      return fragment(p + 1);
    }
    if (c == -1) {
      copy_base_query();
      return finish();
    }
    if (!starts_with_windows_drive_letter(p)) {
      shorten_path();
    } else {
      out.resize(url_.pathname_start_);
    }
    return path(p);
  }
  out += "//";
  url_.has_host_ = true;
  url_.username_end_ = url_.host_start_ = url_.host_end_ = pos();
  url_.pathname_start_ = pos();
  return path(p);
}

bool Parser::file_slash(std::size_t p) {
  int c = at(p);
  if (c == '/' || c == '\\') return file_host(p + 1);
  std::string& out = url_.buffer_;
  out += "//";
  url_.has_host_ = true;
  url_.username_end_ = url_.host_start_ = pos();
  if (base_ != nullptr && base_->scheme_type_ == kFile) {
    out.append(base_->hostname());
    url_.host_end_ = url_.pathname_start_ = pos();
    std::string_view base_path = base_->pathname();
    if (!starts_with_windows_drive_letter(p) && base_path.size() >= 3 &&
        is_ascii_alpha(base_path[1]) && base_path[2] == ':' &&
        (base_path.size() == 3 || base_path[3] == '/')) {
      out.append(base_path.substr(0, 3));
    }
  } else {
    url_.host_end_ = url_.pathname_start_ = pos();
  }
  return path(p);
}

bool Parser::file_host(std::size_t p) {
  std::size_t q = p;
  while (q < n_) {
    char c = in_[q];
    if (c == '/' || c == '\\' || c == '?' || c == '#') break;
    ++q;
  }
  std::string_view buffer = in_.substr(p, q - p);
  std::string& out = url_.buffer_;
  out += "//";
  url_.has_host_ = true;
  url_.username_end_ = url_.host_start_ = pos();
  if (is_windows_drive_letter(buffer)) {
    // "file://C|/x" is a path with a drive letter, not a host.
    url_.host_end_ = url_.pathname_start_ = pos();
    return path(p);
  }
  if (!buffer.empty()) {
    if (!parse_host(out, buffer, false)) return false;
    if (std::string_view(out).substr(url_.host_start_) == "localhost") out.resize(url_.host_start_);
  }
  url_.host_end_ = pos();
  return path_start(q);
}

std::string parse_override_path(std::string_view value) {
  const std::string s = strip_tab_newline(value);
  std::string out;
  std::size_t p = 0;
  const std::size_t n = s.size();
  if (n == 0) return "/";
  if (s[0] == '/') p = 1;
  for (;;) {
    std::size_t q = s.find('/', p);
    if (q == std::string::npos) q = n;
    std::string_view segment = std::string_view(s).substr(p, q - p);
    const bool slash = q < n;
    if (is_double_dot(segment)) {
      if (!out.empty()) out.resize(out.rfind('/'));
      if (!slash) out += '/';
    } else if (is_single_dot(segment)) {
      if (!slash) out += '/';
    } else {
      out += '/';
      append_encoded(out, segment, kPathSet);
    }
    if (!slash) break;
    p = q + 1;
  }
  return out;
}

std::string parse_override_opaque_path(std::string_view value) {
  const std::string s = strip_tab_newline(value);
  std::size_t q = s.find_first_of("?#");
  std::string_view body = std::string_view(s).substr(0, q);
  std::string out;
  if (q != std::string::npos && !body.empty() && body.back() == ' ') {
    append_encoded(out, body.substr(0, body.size() - 1), kC0ControlSet);
    out += "%20";
  } else {
    append_encoded(out, body, kC0ControlSet);
  }
  return out;
}

}  // namespace detail

std::optional<Url> parse(std::string_view input, const Url* base) {
  if (input.size() > kMaxInputLength) return std::nullopt;
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  input = input.substr(begin, end - begin);
  std::string cleaned;
  if (!input.empty() && (std::memchr(input.data(), '\t', input.size()) != nullptr ||
                         std::memchr(input.data(), '\n', input.size()) != nullptr ||
                         std::memchr(input.data(), '\r', input.size()) != nullptr)) {
    cleaned = detail::strip_tab_newline(input);
    input = cleaned;
  }
  detail::Parser parser(input, base);
  if (!parser.run()) return std::nullopt;
  return std::move(parser.url_);
}

std::string Url::origin() const {
  switch (scheme_type_) {
    case detail::kHttp:
    case detail::kHttps:
    case detail::kWs:
    case detail::kWss:
    case detail::kFtp: {
      std::string out(scheme());
      out += "://";
      out += host();
      return out;
    }
    case detail::kOther:
      if (scheme() == "blob") {
        std::optional<Url> inner = parse(pathname());
        if (inner &&
            (inner->scheme_type_ == detail::kHttp || inner->scheme_type_ == detail::kHttps)) {
          return inner->origin();
        }
      }
      return "null";
    default:
      return "null";
  }
}

}  // namespace brenk::url
