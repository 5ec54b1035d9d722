// The embedded stub page and the default window icon, both produced at build time.
#include <brenk/manifest/context.h>

#include <cstddef>

#include "embedded/stub_index_html_br.h"
#include "embedded/window_icon_rgba.h"

namespace brenk::manifest {

const std::vector<platform::EmbeddedAsset> EMBEDDED_ASSETS = {
    {"/index.html", {embedded::stub_index_html_br, embedded::stub_index_html_br_size}}};

const platform::Image DEFAULT_WINDOW_ICON = {
    16, 16,
    std::vector<unsigned char>(embedded::window_icon_rgba,
                               embedded::window_icon_rgba + embedded::window_icon_rgba_size)};

}  // namespace brenk::manifest
