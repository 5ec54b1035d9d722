#pragma once
// The application context: everything fixed at build time that the platform needs to run the
// program. manifest/ fills it (generate_context); the platform only reads it.
#include <brenk/url.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brenk::platform {

struct ProductConfig {
  std::string product_name;               // "Brenk-qev"
  std::string version;                    // "2.1.0"
  std::string identifier;                 // "io.brenk.desktop.qev"
  std::optional<std::string> publisher;   // none
  std::vector<std::string> windows;       // configured windows: none
  std::optional<std::string> csp;         // none
  bool global_page_api = true;
  std::string frontend_dist;              // "../dist-stub"
  std::optional<std::string> dev_url;     // none
  std::vector<std::string> bundle_icons;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release, without the "-"
  std::string build;  // build metadata, without the "+"
};

struct PackageDescription {
  std::string name;
  SemVer version;
  std::string description;
  std::string authors;
  std::string build_name;
};

// Access list: one manifest per group ("__app-acl__", "core:app", ..., "core").
struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};
struct AclManifest {
  std::string name;
  std::optional<PermissionSet> default_set;  // "default"
  std::vector<Permission> permissions;       // ordered by identifier
};
using AccessList = std::map<std::string, AclManifest>;

// A window-label pattern: "*" matches any run of characters; everything else itself.
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string source) : source_(std::move(source)) {}
  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

struct GrantContext {
  bool local = false;                        // the program's own embedded content
  std::string origin_source;                 // Remote: the pattern's text
  std::shared_ptr<const url::Pattern> origin;  // Remote: compiled
};

struct GrantEntry {
  GrantContext context;
  std::vector<WildcardPattern> window_labels;
  std::vector<WildcardPattern> webview_labels;
  std::optional<std::string> scope;  // always absent here
};

using GrantMap = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

// The calling page's origin as the access check sees it.
struct CallOrigin {
  bool local = false;
  std::string address;  // the calling document's address when not local
};

// The decision the platform takes before any command runs.
bool is_call_allowed(const GrantMap& grants, const GrantMap& denied, std::string_view command,
                     std::string_view window_label, std::string_view webview_label,
                     const CallOrigin& origin);

struct EmbeddedAsset {
  std::string path;                 // with a leading "/"
  std::span<const unsigned char> stored;  // Brotli stream
};

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<unsigned char> rgba;  // straight alpha, rows top to bottom
};

struct Context {
  ProductConfig config;
  PackageDescription package;
  AccessList acl;
  GrantMap grants;
  GrantMap denied;  // empty
  std::vector<EmbeddedAsset> assets;
  Image default_window_icon;
  std::vector<std::string> page_api_scripts;
};

// Asset lookup: decompressed content, or nothing ("index.html" and "/index.html" are one).
std::optional<std::string> lookup_asset(const std::vector<EmbeddedAsset>& assets,
                                        std::string_view path);
// A local page request resolved with the fallbacks (path, path.html, path/index.html, index.html).
std::optional<std::string> resolve_local_page(const std::vector<EmbeddedAsset>& assets,
                                              std::string_view path);

}  // namespace brenk::platform
