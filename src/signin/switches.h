#pragma once
// The command-line sign-in actions: "--brenk-signin-state" and "--brenk-signout" ask for the
// shared sign-in's state or end it everywhere, without a window.
#include <optional>
#include <string>
#include <vector>

namespace brenk::shell {

// Nothing when neither switch is an element of `args` (the program's path included); else acts,
// prints one line and answers the exit code, 0 or 2. The state wins when both are given.
std::optional<int> handle_signin_switches(const std::vector<std::string>& args);

}  // namespace brenk::shell
