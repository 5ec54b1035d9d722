// A separate process that takes the device lock, for the tests that need another holder.
//   signin_lock_worker hold DIR MS    take the lock, say "held", keep it MS milliseconds
//   signin_lock_worker churn DIR N    take and release it N times, failing (exit 3) if anyone
//                                     else is ever inside at the same time
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "brenk/signin/device_lock.h"

using namespace brenk::signin;

namespace {

int hold(const SharedSigninDir& dir, int ms) {
  auto lock = acquire_device_lock(dir, std::chrono::seconds(10));
  if (!lock) return 2;
  std::puts("held");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}

int churn(const SharedSigninDir& dir, int rounds) {
  std::minstd_rand rng(static_cast<unsigned>(::getpid()));
  const auto inside = (dir.path / "inside").string();
  const auto log = (dir.path / "log").string();
  const std::string line = std::to_string(::getpid()) + "\n";
  for (int i = 0; i < rounds; ++i) {
    auto lock = acquire_device_lock(dir, std::chrono::seconds(60));
    if (!lock) return 2;
    const int fd = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 3;
    ::close(fd);
    const int lfd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (lfd < 0 || ::write(lfd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return 4;
    }
    ::close(lfd);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
    ::unlink(inside.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const SharedSigninDir dir{argv[2]};
  const int n = std::atoi(argv[3]);
  const std::string mode = argv[1];
  if (mode == "hold") return hold(dir, n);
  if (mode == "churn") return churn(dir, n);
  return 64;
}
