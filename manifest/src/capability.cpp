// The one capability, resolved into the grant map.
#include <brenk/manifest/context.h>

namespace brenk::manifest {

const std::array<std::string_view, 3> CAPABILITY_ORIGINS = {
    "https://" BRENK_SERVICE_HOST, "https://" BRENK_MAKER_HOST, "https://*." BRENK_SERVICE_DOMAIN};

namespace {

std::vector<platform::WildcardPattern> window_patterns() {
  std::vector<platform::WildcardPattern> patterns;
  for (auto p : CAPABILITY_WINDOW_PATTERNS) patterns.emplace_back(std::string(p));
  return patterns;
}

platform::GrantContext remote(std::string_view source) {
  std::string error;
  auto compiled = url::Pattern::compile(source, &error);
  if (!compiled) fatal("origin pattern \"" + std::string(source) + "\" does not compile: " + error);
  return {false, std::string(source), std::make_shared<const url::Pattern>(std::move(*compiled))};
}

}  // namespace

platform::GrantMap build_grant_map() {
  platform::GrantMap map;
  for (auto name : granted_commands()) {
    std::vector<platform::GrantEntry> entries;
    entries.push_back({platform::GrantContext{true, {}, nullptr}, window_patterns(), {}, {}});
    for (auto origin : CAPABILITY_ORIGINS)
      entries.push_back({remote(origin), window_patterns(), {}, {}});
    map.emplace(std::string(name), std::move(entries));
  }
  return map;
}

}  // namespace brenk::manifest
