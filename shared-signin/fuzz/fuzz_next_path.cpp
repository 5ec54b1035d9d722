// Any address or text: the continue path always starts with exactly one "/"; any text encodes
// to unreserved bytes and "%XX" groups only, which decode back to it.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "brenk/signin/session_url.h"

using namespace brenk::signin;

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(const std::string& encoded) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c != '%') {
      if (!std::strchr("-._~", c) && !std::isalnum(static_cast<unsigned char>(c))) std::abort();
      out += c;
      continue;
    }
    if (i + 2 >= encoded.size()) std::abort();
    const int hi = hex(encoded[i + 1]), lo = hex(encoded[i + 2]);
    if (hi < 0 || lo < 0) std::abort();
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = normalize_next_path(text);
  if (path.empty() || path[0] != '/' || (path.size() > 1 && path[1] == '/')) std::abort();
  if (decode(percent_encode_component(text)) != text) std::abort();
  return 0;
}
