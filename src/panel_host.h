#pragma once
// Addresses as the shell compares them with the panel's own host.
#include <brenk/platform/result.h>

#include <optional>
#include <string>
#include <string_view>

namespace brenk::shell {

// The parts of an absolute URL that the shell's address rules look at.
struct Address {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // serialised (domains in lower case)
  std::string href;                 // the serialised URL
};

// Parses `text` as an absolute URL; the error is the parser's.
Result<Address> parse_address(std::string_view text);

// True when `address` is https and its host is the host of PANEL_START_URL (port, path, query
// and fragment are free). False as well when PANEL_START_URL itself does not parse.
bool is_https_on_panel_host(const Address& address);

}  // namespace brenk::shell
