#pragma once
#include <filesystem>

namespace brenk::shell {

// The folder that holds the publisher identity update installers must carry, fixed when the
// program is built. A test build may link a definition of its own, which takes precedence.
std::filesystem::path update_trust_dir();

}  // namespace brenk::shell
