#include "panel_host.h"

#include <brenk/url.h>

#include "constants.h"

namespace brenk::shell {

Result<Address> parse_address(std::string_view text) {
  auto url = url::parse(text);
  if (!url) return make_error("not an absolute URL");
  Address address;
  address.scheme = std::string(url->scheme());
  if (url->has_host()) address.host = std::string(url->hostname());
  address.href = std::string(url->href());
  return address;
}

bool is_https_on_panel_host(const Address& address) {
  static const std::optional<std::string> panel_host = [] {
    auto panel = parse_address(PANEL_START_URL);
    return panel.ok() ? panel->host : std::nullopt;
  }();
  return panel_host && address.scheme == "https" && address.host && *address.host == *panel_host;
}

}  // namespace brenk::shell
