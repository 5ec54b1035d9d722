// Puts the application context together.
#include <brenk/manifest/context.h>
#include <brenk/platform/page_api.h>

namespace brenk::manifest {

platform::Context generate_context(std::vector<platform::EmbeddedAsset> assets) {
  platform::Context context;
  context.config = product_config();
  context.package = package_description();
  context.acl = access_list();
  context.grants = build_grant_map();
  context.assets = std::move(assets);
  if (DEFAULT_WINDOW_ICON.rgba.size() != 16 * 16 * 4)
    fatal("default window icon is not 16x16 RGBA");
  context.default_window_icon = DEFAULT_WINDOW_ICON;
  context.page_api_scripts.emplace_back(platform::page_api_script());
  return context;
}

}  // namespace brenk::manifest
