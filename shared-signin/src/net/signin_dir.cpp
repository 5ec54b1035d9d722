#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "brenk/signin/dir.h"
#include "brenk/signin/text.h"
#include "net/private_dir.h"

namespace brenk::signin {
namespace {

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : p;
}

}  // namespace

std::uint32_t signin_dir_hash(std::string_view bytes) {
  std::uint32_t h = 0x84222325u;
  for (unsigned char b : bytes) h = (h ^ b) * 0x1b3u;
  return h;
}

SharedSigninDir shared_signin_dir() {
  if (auto forced = env("BRENK_SIGNIN_DIR"); !forced.empty()) {
    return {std::filesystem::path(std::string(forced))};
  }
  const auto runtime = env("XDG_RUNTIME_DIR");
  std::filesystem::path base = runtime.empty() ? temp_dir() : std::filesystem::path(runtime);
  auto home = env("HOME");
  if (!is_valid_utf8(home)) home = {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "brenk-signin-";
  const std::uint32_t h = signin_dir_hash(home);
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(h >> shift) & 0xF];
  return {base / name};
}

namespace detail {

DirHandle& DirHandle::operator=(DirHandle&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::string system_message(const std::filesystem::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

namespace {

// The path without trailing slashes, which would make the system follow a final link.
std::string without_trailing_slashes(const std::filesystem::path& dir) {
  std::string s = dir.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::optional<DirHandle> open_private_dir(const std::filesystem::path& dir, bool create,
                                          std::string& error) {
  const std::string path = without_trailing_slashes(dir);
  if (path.empty()) {
    error = "the sign-in directory has no name";
    return std::nullopt;
  }
  if (create) {
    const auto parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
      std::filesystem::create_directories(parent, ec);
      if (ec) {
        error = parent.string() + ": " + ec.message();
        return std::nullopt;
      }
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      error = system_message(path, errno);
      return std::nullopt;
    }
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      error = path + ": a link stands in place of the sign-in directory";
    } else {
      error = system_message(path, err);
    }
    return std::nullopt;
  }
  DirHandle handle(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = system_message(path, errno);
    return std::nullopt;
  }
  if (st.st_uid != ::geteuid()) {
    error = path + ": the sign-in directory belongs to another user";
    return std::nullopt;
  }
  return handle;
}

std::optional<std::string> foreign_file(int fd, const std::filesystem::path& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return system_message(path, errno);
  if (!S_ISREG(st.st_mode)) return path.string() + ": not a regular file";
  if (st.st_uid != ::geteuid()) return path.string() + ": belongs to another user";
  return std::nullopt;
}

}  // namespace detail
}  // namespace brenk::signin
