#include "signin/enabled.h"

#include <brenk/signin/text.h>

#include <cstdlib>
#include <string_view>

namespace brenk::shell {

bool shared_signin_enabled() {
  const char* raw = std::getenv("BRENK_SHARED_SIGNIN");
  if (raw == nullptr) return true;
  const std::string_view value(raw);
  if (!signin::is_valid_utf8(value)) return true;
  return signin::trim_white_space(value) != "0";
}

}  // namespace brenk::shell
