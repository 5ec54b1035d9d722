// The command-line sign-in switches, run as the real program against the real Secret Service.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "signin_fixture.h"

namespace brenk::signin {
namespace {

using testing::valid_record_json;
using Clock = std::chrono::steady_clock;

struct ProgramRun {
  int exit_code = -1;  // -1: did not end by itself in time
  std::string out;
  std::string err;
};

// Runs the program with `args`, the environment of this test plus `env`, and no display.
ProgramRun run_program(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       const std::filesystem::path& scratch, std::chrono::seconds limit) {
  std::vector<std::string> argv = {BRENK_TEST_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    if (env.count(key) == 0 && key != "DISPLAY" && key != "WAYLAND_DISPLAY") envs.push_back(kv);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : envs) e.push_back(s.data());
  e.push_back(nullptr);

  auto out_path = scratch / "stdout", err_path = scratch / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProgramRun run;
  int rc = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  auto give_up = Clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (status != -1 && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = testing::read_whole_file(out_path);
  run.err = testing::read_whole_file(err_path);
  return run;
}

class Switches : public testing::SigninTest {
 protected:
  ProgramRun run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                 std::chrono::seconds limit = std::chrono::seconds(20)) {
    env.emplace("BRENK_SIGNIN_DIR", dir().path.string());
    return run_program(args, env, dir_.path(), limit);
  }
};

enum class Stored { None, Valid, Invalid };

TEST_F(Switches, ActOnTheSharedRecordAndSayHowItWent) {
  const std::string invalid = R"({"v":1,"user_id":"u 1","refresh_token":"x"})";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    Stored stored;
    bool locked;
    int exit_code;
    const char* out;
    const char* err;
    bool record_kept;
    bool marker_moved;
  } cases[] = {
      {"state, signed in",
       {"--brenk-signin-state"},
       {},
       Stored::Valid,
       false,
       0,
       "shared sign-in: signed in\n",
       "",
       true,
       false},
      {"both, state first",
       {"--brenk-signin-state", "--brenk-signout"},
       {},
       Stored::Valid,
       false,
       0,
       "shared sign-in: signed in\n",
       "",
       true,
       false},
      {"both, sign-out first",
       {"--brenk-signout", "x", "--brenk-signin-state"},
       {},
       Stored::Valid,
       false,
       0,
       "shared sign-in: signed in\n",
       "",
       true,
       false},
      {"state after an address",
       {"https://" BRENK_SERVICE_HOST "/app/qev", "--brenk-signin-state"},
       {},
       Stored::None,
       false,
       0,
       "shared sign-in: signed out\n",
       "",
       true,
       false},
      {"state of an invalid record",
       {"--brenk-signin-state"},
       {},
       Stored::Invalid,
       false,
       0,
       "shared sign-in: signed out\n",
       "",
       true,
       false},
      {"state with the shared sign-in off",
       {"--brenk-signin-state"},
       {{"BRENK_SHARED_SIGNIN", "0"}},
       Stored::Valid,
       false,
       0,
       "shared sign-in: signed in\n",
       "",
       true,
       false},
      {"state while the lock is held",
       {"--brenk-signin-state"},
       {},
       Stored::Valid,
       true,
       0,
       "shared sign-in: signed in\n",
       "",
       true,
       false},
      {"sign-out, no record",
       {"--brenk-signout"},
       {},
       Stored::None,
       false,
       0,
       "shared sign-in: signed out (no record)\n",
       "",
       true,
       true},
      {"sign-out of an invalid record, shared sign-in off",
       {"--brenk-signout"},
       {{"BRENK_SHARED_SIGNIN", " 0 "}},
       Stored::Invalid,
       false,
       0,
       "shared sign-in: signed out (no record)\n",
       "",
       false,
       true},
      {"sign-out after an address, service unreachable",
       {"https://" BRENK_SERVICE_HOST "/app/qev", "--brenk-signout"},
       {},
       Stored::Valid,
       false,
       0,
       "shared sign-in: signed out (record removed)\n",
       "",
       false,
       true},
      {"sign-out while the lock is held",
       {"--brenk-signout"},
       {},
       Stored::Valid,
       true,
       2,
       "",
       "shared sign-in: sign-out failed (busy)\n",
       true,
       false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_TRUE(delete_shared_record(context()).ok());
    std::error_code ec;
    std::filesystem::remove_all(dir().path, ec);
    if (tc.stored == Stored::Valid) store_text(valid_record_json());
    if (tc.stored == Stored::Invalid) store_text(invalid);
    write_marker("7\n");
    if (tc.locked) hold_lock_elsewhere();

    ProgramRun r = run(tc.args, tc.env);
    EXPECT_EQ(r.exit_code, tc.exit_code);
    EXPECT_EQ(r.out, tc.out);
    EXPECT_EQ(r.err, tc.err);
    std::string before = tc.stored == Stored::Valid     ? valid_record_json()
                         : tc.stored == Stored::Invalid ? invalid
                                                        : "<none>";
    EXPECT_EQ(stored_text(), tc.record_kept ? before : "<none>");
    if (tc.marker_moved) {
      EXPECT_GT(read_signed_out_at(dir()), 7);
    } else {
      EXPECT_EQ(testing::read_whole_file(marker_path()), "7\n");
    }
    EXPECT_EQ(std::filesystem::exists(lock_path()), tc.locked);
  }
}

TEST_F(Switches, LookAlikesAreNotSwitches) {
  for (const char* arg :
       {"--BRENK-SIGNOUT", "--brenk-signout=1", "--brenk-signin-state=1", " --brenk-signout"}) {
    SCOPED_TRACE(arg);
    store_text(valid_record_json());
    write_marker("7\n");
    // The program goes on to start normally; with no display it gets no further than that.
    ProgramRun r = run({arg}, {}, std::chrono::seconds(8));
    EXPECT_EQ(r.out.find("shared sign-in"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("shared sign-in"), std::string::npos) << r.err;
    EXPECT_EQ(stored_text(), valid_record_json());
    EXPECT_EQ(testing::read_whole_file(marker_path()), "7\n");
  }
}

}  // namespace
}  // namespace brenk::signin
