// The product's configuration and package description.
#include <brenk/manifest/context.h>

#include <charconv>

namespace brenk::manifest {
namespace {

constexpr std::string_view kProductName = "Brenk-qev";
constexpr std::string_view kVersion = "2.1.0";
constexpr std::string_view kIdentifier = "io.brenk.desktop.qev";
constexpr std::string_view kAuthors = "Brenk";
constexpr std::string_view kDescription = "Brenk desktop standalone \u2014 qev";
constexpr std::string_view kBuildName = "brenk_qev";

bool is_alnum_dash(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A numeric part: digits only, no leading zero, fits 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones of the pre-release part
// carry no leading zero.
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!is_alnum_dash(c)) return false;
    if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<platform::SemVer> parse_semver(std::string_view text) {
  auto bad = [&] { return make_error("invalid semantic version \"" + std::string(text) + "\""); };
  platform::SemVer v;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return bad();
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return bad();
    v.pre = std::string(pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return bad();
    if (!parse_number(rest.substr(0, dot), *parts[i])) return bad();
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::string to_string(const platform::SemVer& v) {
  std::string s =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) s += "-" + v.pre;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

platform::ProductConfig product_config() {
  platform::ProductConfig c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.global_page_api = true;
  c.frontend_dist = "../dist-stub";
  // Absolute paths in the source tree, where the icon files live.
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"})
    c.bundle_icons.push_back(std::string(BRENK_ICON_DIR) + "/" + name);
  return c;
}

platform::PackageDescription package_description() {
  auto version = parse_semver(kVersion);
  if (!version) fatal("package version: " + version.error());
  platform::PackageDescription p;
  p.name = kProductName;
  p.version = std::move(version).value();
  p.description = kDescription;
  p.authors = kAuthors;
  p.build_name = kBuildName;
  return p;
}

}  // namespace brenk::manifest
