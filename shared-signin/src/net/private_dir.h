#pragma once
// The sign-in directory may sit in the shared temporary directory, where another user could
// have made it, or put a link or a file of their own in it, to hold our lock or move our
// marker. Everything there is opened relative to a directory handle that was checked to be
// this user's own real directory, and every file is checked the same way.
#include <filesystem>
#include <optional>
#include <string>

namespace brenk::signin::detail {

// An open directory handle; closes on drop.
class DirHandle {
 public:
  DirHandle() = default;
  explicit DirHandle(int fd) : fd_(fd) {}
  DirHandle(DirHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DirHandle& operator=(DirHandle&& o) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens the sign-in directory, first creating it (owner-only) and its missing parents when
// `create` is set. Fails with a message when it cannot, or when the directory is a link or
// belongs to another user.
std::optional<DirHandle> open_private_dir(const std::filesystem::path& dir, bool create,
                                          std::string& error);

// Checks an open file's status: a regular file of this user. Empty when it is; else why not.
std::optional<std::string> foreign_file(int fd, const std::filesystem::path& path);

std::string system_message(const std::filesystem::path& path, int err);

}  // namespace brenk::signin::detail
