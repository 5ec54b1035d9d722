#include "brenk/signin/dir.h"

#include <gtest/gtest.h>

#include "test_dirs.h"

namespace brenk::signin {
namespace {

using testing::EnvGuard;
using testing::ScratchDir;

TEST(SharedSigninDir, NameIsTheHashOfHome) {
  struct Case {
    std::optional<std::string> home;
    const char* name;
  };
  const Case cases[] = {
      {std::nullopt, "brenk-signin-84222325"}, {"", "brenk-signin-84222325"},
      {"a", "brenk-signin-8601ec8c"},          {"/home/alice", "brenk-signin-13a54afa"},
      {"/home/\xff", "brenk-signin-84222325"},  // not UTF-8: hashed as no bytes
  };
  for (const auto& c : cases) {
    EnvGuard env;
    env.set("BRENK_SIGNIN_DIR", std::nullopt);
    env.set("XDG_RUNTIME_DIR", "/run/user/4242");
    env.set("HOME", c.home);
    EXPECT_EQ(shared_signin_dir().path, std::filesystem::path("/run/user/4242") / c.name)
        << "HOME=" << c.home.value_or("(unset)");
  }
}

TEST(SharedSigninDir, ExplicitDirectoryIsTakenAsItIs) {
  EnvGuard env;
  env.set("XDG_RUNTIME_DIR", "/run/user/4242");
  env.set("HOME", "a");
  env.set("BRENK_SIGNIN_DIR", "/srv/signin/");
  EXPECT_EQ(shared_signin_dir().path.string(), "/srv/signin/");
  env.set("BRENK_SIGNIN_DIR", "");
  EXPECT_EQ(shared_signin_dir().path.string(), "/run/user/4242/brenk-signin-8601ec8c");
}

TEST(SharedSigninDir, WithoutRuntimeDirTheTemporaryDirectoryIsTheBase) {
  ScratchDir tmp;
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    EnvGuard env;
    env.set("BRENK_SIGNIN_DIR", std::nullopt);
    env.set("TMPDIR", tmp.path().string());
    env.set("XDG_RUNTIME_DIR", runtime);
    env.set("HOME", "/home/alice");
    EXPECT_EQ(shared_signin_dir().path, tmp.path() / "brenk-signin-13a54afa");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "brenk-signin-13a54afa"));
  }
}

}  // namespace
}  // namespace brenk::signin
