#pragma once
// The sign-in directory: where the desktop programs sharing one sign-in keep the device lock
// and the signed-out marker.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace brenk::signin {

struct SharedSigninDir {
  std::filesystem::path path;
};

// BRENK_SIGNIN_DIR when set and not empty, unchanged. Otherwise "brenk-signin-" and the
// hash of HOME in 8 lower-case hex digits, under XDG_RUNTIME_DIR when set and not empty, else
// under the temporary directory. Reads the environment at every call; creates nothing.
SharedSigninDir shared_signin_dir();

// The low 32 bits of the 64-bit FNV-1a hash of `bytes`.
std::uint32_t signin_dir_hash(std::string_view bytes);

}  // namespace brenk::signin
