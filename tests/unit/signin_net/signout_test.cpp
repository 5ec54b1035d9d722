// Sign-out everywhere against the real Secret Service, sign-in directory and a local service.
#include <brenk/signin/clock.h>
#include <brenk/signin/signout.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "signin_fixture.h"

namespace brenk::signin {
namespace {

using testing::SigninTest;
using testing::valid_record_json;
using Clock = std::chrono::steady_clock;

class SignOut : public SigninTest {};

constexpr char kLogoutBody[] =
    R"({"everywhere":true,"refreshToken":"refresh.token-0123456789_ABCDEF"})";

TEST_F(SignOut, WithoutAValidRecordSendsNothingButClearsTheEntryAndAdvancesTheMarker) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: no entry
  } cases[] = {
      {"no entry", nullptr},
      {"not JSON", "signed in, honest"},
      {"short refresh token", R"({"v":1,"user_id":"u-1","refresh_token":"short"})"},
      {"version 2", R"({"v":2,"user_id":"u-1","refresh_token":"refresh.token-0123456789"})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    if (tc.stored != nullptr) store_text(tc.stored);
    service().clear_requests();
    const auto before = now_unix_ms();
    auto out = sign_out_everywhere(context());
    ASSERT_TRUE(out.ok());
    EXPECT_FALSE(out.value());
    EXPECT_TRUE(service().requests().empty());
    EXPECT_EQ(stored_text(), "<none>");
    EXPECT_GE(read_signed_out_at(dir()), before);
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
  }
  // A marker ahead of the clock moves on by exactly one.
  write_marker("99999999999999\n");
  ASSERT_TRUE(sign_out_everywhere(context()).ok());
  EXPECT_EQ(testing::read_whole_file(marker_path()), "100000000000000\n");
}

TEST_F(SignOut, AValidRecordIsRemovedWhateverTheServiceAnswers) {
  struct Case {
    const char* name;
    nlohmann::json logout;  // the route; null: nobody listening
  } cases[] = {
      {"200", {{"json", nlohmann::json::object()}}},
      {"401", {{"status", 401}}},
      {"403", {{"status", 403}}},
      {"500", {{"status", 500}, {"body", "oops"}}},
      {"body never sent", {{"hang_body", true}, {"body", "later"}}},
      {"unreachable", nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    store_text(valid_record_json());
    const bool reachable = !tc.logout.is_null();
    if (reachable) service().set_routes({{"/api/auth/logout", tc.logout}});
    write_marker("5\n");
    auto ctx = reachable ? context() : context(HttpTarget{"https://127.0.0.1:1", ""});
    auto start = Clock::now();
    auto out = sign_out_everywhere(ctx);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out.value());
    EXPECT_EQ(stored_text(), "<none>");
    EXPECT_GT(read_signed_out_at(dir()), 5);
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
    if (reachable) {
      auto reqs = service().requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].method, "POST");
      EXPECT_EQ(reqs[0].path, "/api/auth/logout");
      EXPECT_EQ(reqs[0].body, kLogoutBody);
    }
  }
}

TEST_F(SignOut, AnotherHoldersFreshLockMakesItBusyAndChangesNothing) {
  store_text(valid_record_json());
  write_marker("42\n");
  hold_lock_elsewhere();
  auto start = Clock::now();
  auto out = sign_out_everywhere(context());
  auto took = Clock::now() - start;
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), SigninError::busy());
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(stored_text(), valid_record_json());
  EXPECT_EQ(testing::read_whole_file(marker_path()), "42\n");
  EXPECT_EQ(testing::read_whole_file(lock_path()), "99999\n");
  EXPECT_TRUE(service().requests().empty());
}

// Ends the Secret Service of this test's private session (with-keyring.sh tells its id).
bool stop_secret_service() {
  const char* pid = std::getenv("BRENK_TEST_KEYRING_PID");
  if (pid == nullptr) return false;
  return kill(static_cast<pid_t>(std::atoi(pid)), SIGKILL) == 0;
}

TEST_F(SignOut, AStoreThatFailsLeavesTheMarkerAsItWas) {
  if (std::getenv("BRENK_TEST_KEYRING_PID") == nullptr) GTEST_SKIP() << "no keyring daemon id";
  store_text(valid_record_json());
  write_marker("42\n");
  // The store goes away while the logout is on its way: the load worked, the delete cannot.
  service().set_routes({{"/api/auth/logout", {{"delay", 1.5}, {"status", 200}}}});
  std::thread stopper([this] {
    auto give_up = Clock::now() + std::chrono::seconds(10);
    while (service().requests().empty() && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop_secret_service();
  });
  auto out = sign_out_everywhere(context());
  stopper.join();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), SigninError::no_vault());
  EXPECT_EQ(service().requests().size(), 1u);
  EXPECT_EQ(testing::read_whole_file(marker_path()), "42\n");
  EXPECT_FALSE(std::filesystem::exists(lock_path()));

  // With no store at all the load fails: nothing is sent, nothing moves.
  service().clear_requests();
  out = sign_out_everywhere(context());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), SigninError::no_vault());
  EXPECT_TRUE(service().requests().empty());
  EXPECT_EQ(testing::read_whole_file(marker_path()), "42\n");
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

}  // namespace
}  // namespace brenk::signin
