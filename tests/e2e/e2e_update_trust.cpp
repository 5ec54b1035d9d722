// The update trust folder of the end-to-end build: the installer cases put a publisher
// identity made at test time there.
#include "update_trust.h"

std::filesystem::path brenk::shell::update_trust_dir() { return BRENK_E2E_UPDATE_TRUST; }
