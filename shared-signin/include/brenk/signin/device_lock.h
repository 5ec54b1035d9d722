#pragma once
// The device lock: a file in the sign-in directory whose creator may change the shared record
// until it deletes the file again. Every process of the user, and every operation within one
// process, meets at this file; there is no lock in memory.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "brenk/signin/dir.h"
#include "brenk/signin/expected.h"

namespace brenk::signin {

inline constexpr std::string_view kDeviceLockFile = "device.lock";
// A lock file older than this is left over from a holder that died, and is taken over.
inline constexpr std::chrono::seconds kDeviceLockStaleAfter{20};
inline constexpr std::chrono::milliseconds kDeviceLockRetry{40};

class DeviceLock;
// Deletes the lock file of a held guard (a failure is ignored) and marks it released.
void release_device_lock(DeviceLock& lock);

// The guard of a taken lock: dropping it releases the lock.
class DeviceLock {
 public:
  explicit DeviceLock(std::filesystem::path path) : path_(std::move(path)), held_(true) {}
  DeviceLock(DeviceLock&& other) noexcept : path_(std::move(other.path_)), held_(other.held_) {
    other.held_ = false;
  }
  DeviceLock& operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
      release_device_lock(*this);
      path_ = std::move(other.path_);
      held_ = other.held_;
      other.held_ = false;
    }
    return *this;
  }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock() { release_device_lock(*this); }

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

 private:
  friend void release_device_lock(DeviceLock& lock);
  std::filesystem::path path_;
  bool held_;
};

struct LockError {
  enum class Kind {
    Busy,  // the wait ran out while a fresh lock file stood in place
    Io,    // the directory or the lock file could not be made, or is not this user's own
  };
  Kind kind;
  std::string message;  // the system's text for Io; never shown to a user
};

// Takes the lock in `dir`, waiting up to `wait` for a fresh lock of another holder to go, with
// a sleep between attempts. Makes at least one attempt whatever the wait.
Expected<DeviceLock, LockError> acquire_device_lock(const SharedSigninDir& dir,
                                                    std::chrono::milliseconds wait);

// What one acquire did, for tests and diagnostics.
struct LockAttempts {
  int attempts = 0;  // exclusive creations tried
  int sleeps = 0;    // pauses between them
};
Expected<DeviceLock, LockError> acquire_device_lock(const SharedSigninDir& dir,
                                                    std::chrono::milliseconds wait,
                                                    LockAttempts& trace);

// True when a lock file last modified at `modified` counts as left behind at `now`: strictly
// more than kDeviceLockStaleAfter before it. A time in the future is fresh.
bool lock_file_is_stale(std::chrono::system_clock::time_point modified,
                        std::chrono::system_clock::time_point now);

}  // namespace brenk::signin
