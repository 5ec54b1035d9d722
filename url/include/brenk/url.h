#pragma once
// WHATWG URL parsing and serialisation, and origin patterns written in the URL Pattern
// constructor-string form. No GTK here: everything that reads an address builds on this.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenk::url {

namespace detail {
class Parser;
}

// Addresses longer than this are refused outright; it bounds what one parse may allocate.
inline constexpr std::size_t kMaxInputLength = std::size_t{1} << 24;

// A parsed URL. It owns its serialisation (href) and knows where each component sits in it,
// so reading a component never allocates. The values are those of the standard's URL API.
class Url {
 public:
  std::string_view href() const { return buffer_; }
  std::string_view protocol() const { return view(0, scheme_end_ + 1); }  // "https:"
  std::string_view scheme() const { return view(0, scheme_end_); }        // "https"
  std::string_view username() const {
    return has_host_ ? view(scheme_end_ + 3, username_end_ - scheme_end_ - 3) : std::string_view();
  }
  std::string_view password() const {
    if (!has_host_ || username_end_ + 1 >= host_start_ || buffer_[username_end_] != ':') return {};
    return view(username_end_ + 1, host_start_ - username_end_ - 2);
  }
  // The host with ":port" when there is a port.
  std::string_view host() const {
    return has_host_ ? view(host_start_, pathname_start_ - host_start_) : std::string_view();
  }
  std::string_view hostname() const { return view(host_start_, host_end_ - host_start_); }
  std::string_view port() const {
    return port_ == kNone ? std::string_view()
                          : view(host_end_ + 1, pathname_start_ - host_end_ - 1);
  }
  std::string_view pathname() const { return view(pathname_start_, path_end() - pathname_start_); }
  // "?query", or "" when the query is absent or empty.
  std::string_view search() const {
    if (search_start_ == kNone) return {};
    std::uint32_t end = hash_start_ == kNone ? size() : hash_start_;
    return end - search_start_ <= 1 ? std::string_view() : view(search_start_, end - search_start_);
  }
  // "#fragment", or "" when the fragment is absent or empty.
  std::string_view hash() const {
    if (hash_start_ == kNone || size() - hash_start_ <= 1) return {};
    return view(hash_start_, size() - hash_start_);
  }
  // The serialised origin: "scheme://host[:port]" for tuple origins, "null" for opaque ones.
  std::string origin() const;

  bool has_host() const { return has_host_; }
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const { return scheme_type_ != 0; }
  std::optional<std::uint16_t> port_number() const {
    if (port_ == kNone) return std::nullopt;
    return static_cast<std::uint16_t>(port_);
  }

  friend bool operator==(const Url& a, const Url& b) { return a.buffer_ == b.buffer_; }

 private:
  friend class detail::Parser;
  static constexpr std::uint32_t kNone = 0xffffffffu;

  Url() = default;
  std::uint32_t size() const { return static_cast<std::uint32_t>(buffer_.size()); }
  std::uint32_t path_end() const {
    return search_start_ != kNone ? search_start_ : hash_start_ != kNone ? hash_start_ : size();
  }
  std::string_view view(std::uint32_t pos, std::uint32_t len) const {
    return std::string_view(buffer_.data() + pos, len);
  }

  std::string buffer_;
  std::uint32_t scheme_end_ = 0;    // the ':' after the scheme
  std::uint32_t username_end_ = 0;  // end of the username (":" or "@" or the host follows)
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t pathname_start_ = 0;
  std::uint32_t search_start_ = kNone;  // the '?', when there is a query
  std::uint32_t hash_start_ = kNone;    // the '#', when there is a fragment
  std::uint32_t port_ = kNone;
  std::uint8_t scheme_type_ = 0;  // 0 for a scheme that is not special
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// Runs the basic URL parser on `input` (UTF-8; invalid sequences count as U+FFFD) against an
// optional base. Nothing when the input is not a URL, a relative input without a base included.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// An origin pattern: a URL Pattern constructor string limited to fixed text and "*" wildcards
// in each component. Named groups, regular expressions, "{...}" groups, modifiers and relative
// patterns are refused when compiling, so a pattern can never silently match more than it reads.
class Pattern {
 public:
  enum class Component {
    kProtocol,
    kUsername,
    kPassword,
    kHostname,
    kPort,
    kPathname,
    kSearch,
    kHash
  };

  // Compiles a constructor-string pattern such as "https://app.brenk.example" or
  // "https://*.brenk.example"; nothing (and *error set) for anything outside the supported subset.
  // A pattern that gives no path or only "/" matches every path; one that gives no query or an
  // empty one matches every query; the same for the fragment.
  static std::optional<Pattern> compile(std::string_view source, std::string* error = nullptr);
  // The same subset, with the URL Pattern standard's own component defaults and nothing more.
  static std::optional<Pattern> compile_standard(std::string_view source,
                                                 std::string* error = nullptr);

  bool matches(const Url& url) const;
  bool matches(
      std::string_view address) const;  // parses, then matches; false when it does not parse
  const std::string& source() const { return source_; }
  // The normalised pattern string of one component, as the standard's URLPattern shows it.
  const std::string& component(Component c) const {
    return components_[static_cast<int>(c)].pattern;
  }

 private:
  struct Matcher {
    std::string pattern;
    // Fixed texts with a "*" between each two neighbours: {"x"} is exactly "x", {"", ".a"} is
    // "*.a", {"", ""} is anything.
    std::vector<std::string> texts;
    bool matches(std::string_view s) const;
  };
  Pattern() = default;
  static std::optional<Pattern> build(std::string_view source, bool origin_defaults,
                                      std::string* error);

  std::string source_;
  Matcher components_[8];
};

}  // namespace brenk::url
