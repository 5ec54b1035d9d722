#pragma once
// The generated application context: the product's fixed configuration, the access list and
// the capability resolved into the grant map, the embedded stub page and the default window
// icon. Everything here is fixed when the program is built.
#include <brenk/platform/context.h>
#include <brenk/platform/result.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenk::manifest {

// "2.1.0"-style semantic versions: numeric major.minor.patch, then an optional pre-release after
// "-" and optional build metadata after "+".
Result<platform::SemVer> parse_semver(std::string_view text);
std::string to_string(const platform::SemVer& version);

platform::ProductConfig product_config();
platform::PackageDescription package_description();

// Packaging settings for other systems: recorded as the platform's defaults, read by nothing.
struct OtherPackaging {
  std::string_view rpm_release = "1";
  std::string_view macos_minimum_system_version = "10.13";
  std::uint32_t dmg_window_width = 660, dmg_window_height = 400;
  std::array<std::int32_t, 2> dmg_app_position{180, 170};
  std::array<std::int32_t, 2> dmg_applications_position{480, 170};
  std::string_view ios_minimum_system_version = "14.0";
  std::uint32_t android_min_sdk = 24;
};
inline constexpr OtherPackaging OTHER_PACKAGING{};

// The program's own command names and the 112 names the capability grants, in byte order.
std::span<const std::string_view> own_commands();
std::span<const std::string_view> granted_commands();

// The access list: "__app-acl__" (an allow and a deny permission per own command) and the ten
// core manifests.
platform::AccessList access_list();

inline constexpr std::array<std::string_view, 3> CAPABILITY_WINDOW_PATTERNS = {
    "main", "brenk-skirv-*", "private-*"};
// https on the service's web host, on the maker's other host, and on every subdomain of the
// service's domain (build settings).
extern const std::array<std::string_view, 3> CAPABILITY_ORIGINS;

// Every granted name with its four entries (Local, then one per origin), each entry compiling
// its own patterns. A pattern that does not compile is a broken invariant and ends the process.
platform::GrantMap build_grant_map();

// The stub page, Brotli-compressed at build time, under "/index.html".
extern const std::vector<platform::EmbeddedAsset> EMBEDDED_ASSETS;
// 16x16 straight-alpha RGBA, the 16x16 image of desktop-icons/icon.ico.
extern const platform::Image DEFAULT_WINDOW_ICON;

// Builds the context from the embedded asset table; called once, on the context thread.
platform::Context generate_context(std::vector<platform::EmbeddedAsset> assets);

}  // namespace brenk::manifest
