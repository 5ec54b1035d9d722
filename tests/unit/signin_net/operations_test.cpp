// The blocking sign-in operations against the real Secret Service, sign-in directory and a
// local service, with their log lines read from standard error.
#include <brenk/signin/operations.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "signin_fixture.h"

namespace brenk::signin {
namespace {

using nlohmann::json;
using testing::SigninTest;
using testing::StderrPipe;
using testing::valid_record_json;
using Clock = std::chrono::steady_clock;

constexpr char kTicket[] = "ticket-0123456789abcdef";
const json kSession = {{"user", {{"id", "user_7"}}},
                       {"token", "access"},
                       {"refreshToken", "fresh-refresh-token/0123456789=="}};

class Operations : public SigninTest {
 protected:
  void serve_sign_in() {
    service().set_routes({{"/api/sso/ticket", {{"json", {{"ticket", kTicket}}}}},
                          {"/api/sso/client-session", {{"json", kSession}}},
                          {"/api/auth/logout", {{"status", 204}}}});
  }

  OperationResult run(const std::string& op, const std::string& arg) {
    if (op == "mint") return mint_shared_record(dir(), arg, service().target());
    if (op == "adopt") return adopt_shared_record(dir(), arg, service().target());
    return forget_shared_record(dir(), service().target());
  }

  // The operation's outcome as "true", "false" or its word, with its log lines.
  std::pair<std::string, std::string> run_logged(const std::string& op,
                                                 const std::string& arg = "") {
    StderrPipe err;
    auto out = run(op, arg);
    std::string log = err.collect();
    std::string result = out.ok() ? (out.value() ? "true" : "false") : out.error();
    return {result, log};
  }
};

std::string line(const std::string& text) { return "[brenk-signin] " + text + "\n"; }

TEST_F(Operations, BlankTokenOrTicketTouchesNothing) {
  serve_sign_in();
  struct Case {
    const char* op;
    std::string arg;
    const char* word;
  } cases[] = {
      {"mint", "", "bad-token"},
      {"mint", " \t \t", "bad-token"},
      {"mint", "\u3000\u00a0\n", "bad-token"},
      {"adopt", "", "bad-ticket"},
      {"adopt", " \r\n\t", "bad-ticket"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.op) + " " + json(tc.arg).dump());
    auto [result, log] = run_logged(tc.op, tc.arg);
    EXPECT_EQ(result, tc.word);
    EXPECT_EQ(log, line(std::string(tc.op) + ": " + tc.word));
    EXPECT_FALSE(std::filesystem::exists(dir().path));
    EXPECT_TRUE(service().requests().empty());
  }
}

TEST_F(Operations, MintSendsTheTokenAsGivenAndStoresTheRecord) {
  serve_sign_in();
  auto [result, log] = run_logged("mint", " access-token ");
  EXPECT_EQ(result, "true");
  EXPECT_EQ(log, line("mint: shared record written"));
  auto reqs = service().requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/api/sso/ticket");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer  access-token ");
  EXPECT_EQ(reqs[1].path, "/api/sso/client-session");
  EXPECT_EQ(reqs[1].body, std::string(R"({"ticket":")") + kTicket + R"("})");
  EXPECT_FALSE(std::filesystem::exists(lock_path()));

  auto stored = shared_record_from_json(stored_text());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->user_id, "user_7");
  EXPECT_EQ(stored->refresh_token, "fresh-refresh-token/0123456789==");
  EXPECT_EQ(stored_text(), shared_record_to_json(*stored));
}

TEST_F(Operations, AdoptRedeemsTheTicketAsGiven) {
  serve_sign_in();
  auto [result, log] = run_logged("adopt", " hand-off ticket\t");
  EXPECT_EQ(result, "true");
  EXPECT_EQ(log, line("adopt: shared record written"));
  auto reqs = service().requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/api/sso/client-session");
  EXPECT_EQ(reqs[0].body, R"({"ticket":" hand-off ticket\t"})");
  EXPECT_FALSE(reqs[0].header("Authorization").has_value());
  auto stored = shared_record_from_json(stored_text());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->user_id, "user_7");
}

TEST_F(Operations, FailuresAreReportedOnceAndKeepTheOldRecord) {
  const json short_refresh = {
      {"user", {{"id", "user_7"}}}, {"token", "access"}, {"refreshToken", "fifteen-chars.."}};
  const json bad_user = {{"user", {{"id", "user 7"}}},
                         {"token", "access"},
                         {"refreshToken", kSession["refreshToken"]}};
  struct Case {
    const char* name;
    const char* op;
    std::string arg;
    json ticket_route;
    json session_route;
    const char* word;
    size_t requests;
  } cases[] = {
      {"ticket refused",
       "mint",
       "tok",
       {{"status", 403}, {"json", {{"ticket", kTicket}}}},
       {{"json", kSession}},
       "refused",
       1},
      {"ticket 401", "mint", "tok", {{"status", 401}}, {{"json", kSession}}, "refused", 1},
      {"ticket 500", "mint", "tok", {{"status", 500}}, {{"json", kSession}}, "unavailable", 1},
      {"ticket empty object",
       "mint",
       "tok",
       {{"body", "{}"}},
       {{"json", kSession}},
       "bad-reply",
       1},
      {"token ends in a line feed",
       "mint",
       "tok\n",
       {{"json", {{"ticket", kTicket}}}},
       {{"json", kSession}},
       "unavailable",
       0},
      {"session refused",
       "mint",
       "tok",
       {{"json", {{"ticket", kTicket}}}},
       {{"status", 401}},
       "refused",
       2},
      {"short refresh token",
       "mint",
       "tok",
       {{"json", {{"ticket", kTicket}}}},
       {{"json", short_refresh}},
       "no-vault",
       2},
      {"user id outside the record's rules",
       "adopt",
       "tick",
       nullptr,
       {{"json", bad_user}},
       "no-vault",
       1},
      {"adopt refused", "adopt", "tick", nullptr, {{"status", 403}}, "refused", 1},
      {"adopt without user",
       "adopt",
       "tick",
       nullptr,
       {{"json", {{"token", "a"}}}},
       "bad-reply",
       1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    store_text(valid_record_json());
    json routes = {{"/api/sso/client-session", tc.session_route}};
    if (!tc.ticket_route.is_null()) routes["/api/sso/ticket"] = tc.ticket_route;
    service().set_routes(routes);
    auto [result, log] = run_logged(tc.op, tc.arg);
    EXPECT_EQ(result, tc.word);
    EXPECT_EQ(log, line(std::string(tc.op) + ": " + tc.word));
    EXPECT_EQ(service().requests().size(), tc.requests);
    EXPECT_EQ(stored_text(), valid_record_json());
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
  }
}

TEST_F(Operations, AFreshLockOfAnotherHolderMakesThemBusy) {
  serve_sign_in();
  store_text(valid_record_json());
  hold_lock_elsewhere();
  for (const char* op : {"mint", "adopt", "forget"}) {
    SCOPED_TRACE(op);
    auto start = Clock::now();
    auto [result, log] = run_logged(op, "value");
    auto took = Clock::now() - start;
    EXPECT_EQ(result, "busy");
    EXPECT_EQ(log, line(std::string(op) + ": busy"));
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(5));
  }
  EXPECT_TRUE(service().requests().empty());
  EXPECT_EQ(stored_text(), valid_record_json());
  EXPECT_TRUE(std::filesystem::exists(lock_path()));
}

TEST_F(Operations, ForgetTellsWhetherARecordWasThere) {
  serve_sign_in();
  store_text(valid_record_json());
  auto [removed, log1] = run_logged("forget");
  EXPECT_EQ(removed, "true");
  EXPECT_EQ(log1, line("forget: record removed"));
  EXPECT_EQ(stored_text(), "<none>");
  auto [none, log2] = run_logged("forget");
  EXPECT_EQ(none, "false");
  EXPECT_EQ(log2, line("forget: no record"));
  auto reqs = service().requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/api/auth/logout");
}

// The line comes only once the lock file is gone: standard error is a full pipe, so writing the
// line blocks, and while it is blocked the lock must already have been released.
TEST_F(Operations, TheLogLineIsWrittenAfterTheLockIsReleased) {
  serve_sign_in();
  for (const char* op : {"mint", "forget"}) {
    SCOPED_TRACE(op);
    StderrPipe err;
    err.fill();
    std::optional<OperationResult> out;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      out.emplace(run(op, "tok"));
      done = true;
    });
    size_t expected_requests = std::string(op) == "mint" ? 2 : 1;
    auto give_up = Clock::now() + std::chrono::seconds(10);
    while (service().requests().size() < expected_requests && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(done) << "the line did not wait for the full pipe";
    EXPECT_FALSE(std::filesystem::exists(lock_path())) << "the line came with the lock held";
    std::string log = err.drain_after([&] { worker.join(); });
    EXPECT_EQ(log, std::string(op) == "mint" ? line("mint: shared record written")
                                             : line("forget: record removed"));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->ok());
    service().clear_requests();
  }
}

}  // namespace
}  // namespace brenk::signin
