#pragma once
#include <cstdint>

namespace brenk::signin {

// Wall-clock milliseconds since the Unix epoch, the fraction cut off; 0 before the epoch.
std::int64_t now_unix_ms();

}  // namespace brenk::signin
