#include "brenk/signin/session_url.h"

#include "brenk/signin/http_client.h"
#include "brenk/signin/text.h"

namespace brenk::signin {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string session_url(std::string_view ticket, std::string_view next_path) {
  std::string out(SERVICE_ORIGIN);
  out += "/api/sso/session?ticket=";
  out += percent_encode_component(ticket);
  out += "&next=";
  out += percent_encode_component(next_path);
  return out;
}

std::string normalize_next_path(std::string_view text) {
  text = trim_white_space(text);
  if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    text.remove_prefix(scheme_end + 3);
  }
  const auto start = text.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string path;
  if (text[start] != '/') path = "/";
  path += text.substr(start);
  std::size_t slashes = 0;
  while (slashes + 1 < path.size() && path[slashes] == '/' && path[slashes + 1] == '/') ++slashes;
  path.erase(0, slashes);
  return path;
}

}  // namespace brenk::signin
