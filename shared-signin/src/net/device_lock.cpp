#include "brenk/signin/device_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "net/private_dir.h"

namespace brenk::signin {
namespace {

std::chrono::system_clock::time_point modified_at(const struct stat& st) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

LockError io_error(std::string message) {
  return LockError{LockError::Kind::Io, std::move(message)};
}

}  // namespace

bool lock_file_is_stale(std::chrono::system_clock::time_point modified,
                        std::chrono::system_clock::time_point now) {
  return now > modified && now - modified > kDeviceLockStaleAfter;
}

void release_device_lock(DeviceLock& lock) {
  if (!lock.held_) return;
  ::unlink(lock.path_.c_str());
  lock.held_ = false;
}

Expected<DeviceLock, LockError> acquire_device_lock(const SharedSigninDir& dir,
                                                    std::chrono::milliseconds wait) {
  LockAttempts trace;
  return acquire_device_lock(dir, wait, trace);
}

Expected<DeviceLock, LockError> acquire_device_lock(const SharedSigninDir& dir,
                                                    std::chrono::milliseconds wait,
                                                    LockAttempts& trace) {
  std::string error;
  auto handle = detail::open_private_dir(dir.path, true, error);
  if (!handle) return io_error(std::move(error));
  const std::string name(kDeviceLockFile);
  auto path = dir.path / name;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    ++trace.attempts;
    const int fd = ::openat(handle->fd(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      // Nobody reads the content; a failed write still leaves the lock taken.
      [[maybe_unused]] auto written = ::write(fd, pid.data(), pid.size());
      ::close(fd);
      return DeviceLock(std::move(path));
    }
    if (errno != EEXIST) return io_error(detail::system_message(path, errno));

    struct stat st;
    if (::fstatat(handle->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode))
        return io_error(path.string() + ": a link stands in place of the lock");
      if (st.st_uid != ::geteuid()) return io_error(path.string() + ": held by another user");
      if (lock_file_is_stale(modified_at(st), std::chrono::system_clock::now()) &&
          ::unlinkat(handle->fd(), name.c_str(), 0) == 0) {
        continue;
      }
    }
    if (std::chrono::steady_clock::now() - start >= wait) {
      return LockError{LockError::Kind::Busy, path.string() + ": held by another process"};
    }
    ++trace.sleeps;
    std::this_thread::sleep_for(kDeviceLockRetry);
  }
}

}  // namespace brenk::signin
