#include "brenk/signin/device_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "test_dirs.h"

extern char** environ;

namespace brenk::signin {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;
using std::chrono::system_clock;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// A child process running the lock worker; its standard output comes back through a pipe.
struct Worker {
  pid_t pid = -1;
  int out = -1;

  static Worker start(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all{SIGNIN_LOCK_WORKER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Worker w;
    EXPECT_EQ(posix_spawn(&w.pid, SIGNIN_LOCK_WORKER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    w.out = fds[0];
    return w;
  }

  std::string read_line() {
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

void set_mtime(const std::filesystem::path& path, system_clock::time_point when) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  struct timespec times[2];
  for (auto& t : times) {
    t.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
    t.tv_nsec = static_cast<long>(ns.count() % 1000000000);
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class DeviceLockTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Not made yet: the lock creates it.
  SharedSigninDir dir{scratch.path() / "run" / "brenk-signin-test"};
  std::filesystem::path lock_file() const { return dir.path / "device.lock"; }
  void leave_lock(system_clock::time_point modified) {
    std::filesystem::create_directories(dir.path);
    write_file(lock_file(), "99999\n");
    set_mtime(lock_file(), modified);
  }
};

TEST_F(DeviceLockTest, TakesAtFirstAttemptAndReleaseRemovesTheFile) {
  LockAttempts trace;
  {
    auto lock = acquire_device_lock(dir, 3s, trace);
    ASSERT_TRUE(lock.ok()) << lock.error().message;
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(lock->path(), lock_file());
    EXPECT_EQ(read_file(lock_file()), std::to_string(::getpid()) + "\n");
    EXPECT_EQ(trace.attempts, 1);
    EXPECT_EQ(trace.sleeps, 0);
    struct stat st;
    ASSERT_EQ(::stat(dir.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the sign-in directory is owner-only";
  }
  EXPECT_FALSE(std::filesystem::exists(lock_file()));

  LockAttempts again;
  auto lock = acquire_device_lock(dir, 0ms, again);
  ASSERT_TRUE(lock.ok());
  EXPECT_EQ(again.attempts, 1);
  release_device_lock(lock.value());
  EXPECT_FALSE(lock->held());
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST(DeviceLockStaleness, OnlyStrictlyOlderThanTwentySecondsIsStale) {
  const auto now = system_clock::now();
  struct Case {
    std::chrono::nanoseconds age;
    bool stale;
  };
  const Case cases[] = {
      {21s, true},  {20s + 1ns, true}, {20s, false},
      {19s, false}, {0s, false},       {-1h, false},  // modified in the future
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lock_file_is_stale(now - c.age, now), c.stale) << c.age.count() << " ns";
  }
}

TEST_F(DeviceLockTest, StaleLockIsTakenOverWithoutSleeping) {
  leave_lock(system_clock::now() - 21s);
  LockAttempts trace;
  auto lock = acquire_device_lock(dir, 3s, trace);
  ASSERT_TRUE(lock.ok()) << lock.error().message;
  EXPECT_EQ(trace.attempts, 2);
  EXPECT_EQ(trace.sleeps, 0);
  EXPECT_EQ(read_file(lock_file()), std::to_string(::getpid()) + "\n");
}

TEST_F(DeviceLockTest, FreshLockWithZeroWaitGetsOneAttempt) {
  const auto now = system_clock::now();
  for (const auto modified : {now, now - 19s, now + 1h}) {
    leave_lock(modified);
    LockAttempts trace;
    auto lock = acquire_device_lock(dir, 0ms, trace);
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
    EXPECT_EQ(trace.attempts, 1);
    EXPECT_EQ(trace.sleeps, 0);
    EXPECT_EQ(read_file(lock_file()), "99999\n") << "a fresh lock is left alone";
  }
}

TEST_F(DeviceLockTest, LockHeldByAnotherProcessGivesBusyWhenTheWaitRunsOut) {
  Worker holder = Worker::start({"hold", dir.path.string(), "5000"});
  ASSERT_EQ(holder.read_line(), "held");
  const auto start = steady_clock::now();
  LockAttempts trace;
  auto lock = acquire_device_lock(dir, 3s, trace);
  const auto waited = steady_clock::now() - start;
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
  EXPECT_GE(waited, 3s);
  EXPECT_LT(waited, 3500ms);
  // 40 ms between attempts: about 75 of them, and no spinning.
  EXPECT_GE(trace.sleeps, 60);
  EXPECT_LE(trace.sleeps, 76);
  EXPECT_EQ(trace.attempts, trace.sleeps + 1);
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(DeviceLockTest, TwentyProcessesNeverHoldTheLockTogether) {
  constexpr int kProcesses = 20;
  constexpr int kRounds = 25;
  std::filesystem::create_directories(dir.path);
  std::vector<Worker> workers;
  for (int i = 0; i < kProcesses; ++i) {
    workers.push_back(Worker::start({"churn", dir.path.string(), std::to_string(kRounds)}));
  }
  for (auto& w : workers) EXPECT_EQ(w.wait(), 0) << "3: two holders at once; 2: lock not taken";
  const std::string log = read_file(dir.path / "log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kProcesses * kRounds);
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// The directory may lie in the shared temporary directory: a place prepared by someone else
// must not let them hold or steal this user's lock.
TEST_F(DeviceLockTest, ForeignOrLinkedPlacesAreAnIoFailure) {
  const auto elsewhere = scratch.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(dir.path.parent_path());

  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  std::vector<Case> cases = {
      {"the directory is a link",
       [&] { std::filesystem::create_directory_symlink(elsewhere, dir.path); }},
      {"the lock file is a link",
       [&] {
         std::filesystem::create_directory(dir.path);
         std::filesystem::create_symlink(elsewhere / "target", lock_file());
       }},
      {"a file stands in place of a parent",
       [&] {
         std::filesystem::remove(dir.path.parent_path());
         write_file(dir.path.parent_path(), "");
       }},
  };
  if (auto uid = testing::other_uid()) {
    cases.push_back({"the directory belongs to another user", [&, uid] {
                       std::filesystem::create_directory(dir.path);
                       ASSERT_EQ(::chown(dir.path.c_str(), *uid, *uid), 0);
                     }});
    cases.push_back({"the lock file belongs to another user", [&, uid] {
                       std::filesystem::create_directory(dir.path);
                       write_file(lock_file(), "1\n");
                       ASSERT_EQ(::chown(lock_file().c_str(), *uid, *uid), 0);
                       set_mtime(lock_file(), system_clock::now() - 60s);
                     }});
  }
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir.path.parent_path());
    std::filesystem::create_directories(dir.path.parent_path());
    c.prepare();
    auto lock = acquire_device_lock(dir, 200ms);
    ASSERT_FALSE(lock.ok()) << c.what;
    EXPECT_EQ(lock.error().kind, LockError::Kind::Io) << c.what;
    EXPECT_FALSE(lock.error().message.empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "target")) << c.what;
  }
}

}  // namespace
}  // namespace brenk::signin
