#pragma once
// The shell side's lines of the shared sign-in on standard error.
#include <string_view>

namespace brenk::shell {

// Writes "[brenk-signin] ", `message` and a line feed as one write.
void signin_log(std::string_view message);

}  // namespace brenk::shell
