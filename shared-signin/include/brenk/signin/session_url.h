#pragma once
// The address of the service's session page that turns a ticket into a web session and sends
// the browser on to the given path.
#include <string>
#include <string_view>

namespace brenk::signin {

// SERVICE_ORIGIN + "/api/sso/session?ticket=" + ticket + "&next=" + next, both encoded.
std::string session_url(std::string_view ticket, std::string_view next_path);

// Every byte outside A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
std::string percent_encode_component(std::string_view text);

// The path to continue to, from an address, a path or anything else: one leading "/", then
// the rest of the path, query and fragment as they stood.
std::string normalize_next_path(std::string_view text);

}  // namespace brenk::signin
