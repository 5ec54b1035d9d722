#include "brenk/signin/clock.h"

#include <chrono>

namespace brenk::signin {

std::int64_t now_unix_ms() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace brenk::signin
