#include "update_trust.h"

namespace brenk::shell {

// Weak, so that a test executable's own definition wins at link time.
__attribute__((weak)) std::filesystem::path update_trust_dir() { return BRENK_UPDATE_TRUST_DIR; }

}  // namespace brenk::shell
