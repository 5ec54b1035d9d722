// The service calls against a real local HTTPS service.
#include <brenk/signin/http_client.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "https_service.h"

namespace brenk::signin {
namespace {

using nlohmann::json;
using testing::HttpsService;
using Clock = std::chrono::steady_clock;

class ServiceApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new HttpsService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  HttpsService& service() { return *service_; }
  std::shared_ptr<SigninHttpClient> client() { return signin_http_client(service_->target()); }

  static HttpsService* service_;
};
HttpsService* ServiceApi::service_ = nullptr;

enum class Call { Refresh, Mint, Redeem };

const char* path_of(Call call) {
  switch (call) {
    case Call::Refresh:
      return "/api/auth/refresh";
    case Call::Mint:
      return "/api/sso/ticket";
    case Call::Redeem:
      return "/api/sso/client-session";
  }
  return "";
}

// A call's outcome as one comparable text: "ok <values>" or the failure kind.
std::string outcome(Call call, const SigninHttpClient& client, std::string_view arg) {
  auto kind = [](NetError e) -> std::string {
    switch (e) {
      case NetError::Refused:
        return "Refused";
      case NetError::Unavailable:
        return "Unavailable";
      case NetError::BadReply:
        return "BadReply";
    }
    return "?";
  };
  switch (call) {
    case Call::Refresh: {
      auto r = refresh_session(client, arg);
      return r ? "ok " + r->access_token + "|" + r->refresh_token : kind(r.error());
    }
    case Call::Mint: {
      auto r = mint_ticket(client, arg);
      return r ? "ok " + r.value() : kind(r.error());
    }
    case Call::Redeem: {
      auto r = redeem_ticket(client, arg);
      return r ? "ok " + r->user_id + "|" + r->access_token + "|" + r->refresh_token
               : kind(r.error());
    }
  }
  return "?";
}

const std::string kTicket16 = "abcdefghijklmnop";

struct ReplyCase {
  const char* name;
  Call call;
  json answer;  // the route for the call's path
  std::string expected;
};

TEST_F(ServiceApi, RepliesAreClassifiedAndTheirFieldsRequired) {
  const json session = {{"user", {{"id", "u-1"}}}, {"token", "at"}, {"refreshToken", "rt"}};
  const ReplyCase cases[] = {
      {"403 with a ticket",
       Call::Mint,
       {{"status", 403}, {"json", {{"ticket", kTicket16}}}},
       "Refused"},
      {"401 on refresh",
       Call::Refresh,
       {{"status", 401}, {"json", {{"token", "a"}, {"refreshToken", "b"}}}},
       "Refused"},
      {"401 on redeem", Call::Redeem, {{"status", 401}, {"json", session}}, "Refused"},
      {"500", Call::Mint, {{"status", 500}, {"json", {{"ticket", kTicket16}}}}, "Unavailable"},
      {"404", Call::Redeem, {{"status", 404}, {"json", session}}, "Unavailable"},
      {"white space around",
       Call::Mint,
       {{"body", " \n\t{\"ticket\":\"abcdefghijklmnop\"}\r\n "}},
       "ok " + kTicket16},
      {"ticket of 15 bytes", Call::Mint, {{"json", {{"ticket", "abcdefghijklmno"}}}}, "BadReply"},
      {"ticket of 16 bytes, other fields ignored",
       Call::Mint,
       {{"json", {{"ticket", kTicket16}, {"extra", 1}}}},
       "ok " + kTicket16},
      {"ticket as a number",
       Call::Mint,
       {{"json", {{"ticket", 1234567890123456789LL}}}},
       "BadReply"},
      {"ticket of 16 bytes in 8 characters",
       Call::Mint,
       {{"json", {{"ticket", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}}}},
       "ok \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {"redeemed", Call::Redeem, {{"json", session}}, "ok u-1|at|rt"},
      {"user id empty",
       Call::Redeem,
       {{"json", {{"user", {{"id", ""}}}, {"token", "at"}, {"refreshToken", "rt"}}}},
       "BadReply"},
      {"user id a number",
       Call::Redeem,
       {{"json", {{"user", {{"id", 7}}}, {"token", "at"}, {"refreshToken", "rt"}}}},
       "BadReply"},
      {"user not an object",
       Call::Redeem,
       {{"json", {{"user", "u-1"}, {"token", "at"}, {"refreshToken", "rt"}}}},
       "BadReply"},
      {"redeem without refreshToken",
       Call::Redeem,
       {{"json", {{"user", {{"id", "u"}}}, {"token", "at"}}}},
       "BadReply"},
      {"empty token accepted",
       Call::Redeem,
       {{"json", {{"user", {{"id", "u"}}}, {"token", ""}, {"refreshToken", "rt"}}}},
       "ok u||rt"},
      {"refreshed", Call::Refresh, {{"json", {{"token", "a"}, {"refreshToken", "b"}}}}, "ok a|b"},
      {"refreshed with empty strings",
       Call::Refresh,
       {{"json", {{"token", ""}, {"refreshToken", ""}}}},
       "ok |"},
      {"refresh token null",
       Call::Refresh,
       {{"json", {{"token", "a"}, {"refreshToken", nullptr}}}},
       "BadReply"},
  };
  auto c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    service().set_routes({{path_of(tc.call), tc.answer}});
    EXPECT_EQ(outcome(tc.call, *c, "arg-value"), tc.expected);
    EXPECT_EQ(service().requests().size(), 1u);
  }

  // A 2xx body that is not one JSON object is a bad reply for every call.
  const json not_an_object[] = {
      {{"body", "{}"}},
      {{"body", "ticket=abcdefghijklmnop"}},
      {{"json", json::array({kTicket16, session})}},
      {{"body", "{\"ticket\":\"abcdefghijklmnop\"} {}"}},
      {{"body", ""}},
      {{"status", 204}},
      {{"json", "abcdefghijklmnop"}},
  };
  for (Call call : {Call::Refresh, Call::Mint, Call::Redeem}) {
    for (const auto& answer : not_an_object) {
      SCOPED_TRACE(std::string(path_of(call)) + " " + answer.dump());
      service().set_routes({{path_of(call), answer}});
      EXPECT_EQ(outcome(call, *c, "arg-value"), "BadReply");
    }
  }
}

TEST_F(ServiceApi, RequestsCarryTheirBodiesAndHeadersExactly) {
  const json session = {{"user", {{"id", "u"}}}, {"token", "at"}, {"refreshToken", "rt"}};
  service().set_routes({{"/api/sso/ticket", {{"json", {{"ticket", kTicket16}}}}},
                        {"/api/sso/client-session", {{"json", session}}},
                        {"/api/auth/refresh", {{"json", {{"token", "a"}, {"refreshToken", "b"}}}}},
                        {"/api/auth/logout", {{"status", 401}}}});
  auto c = client();
  ASSERT_TRUE(mint_ticket(*c, " tok\ten \xc3\xa9").ok());
  ASSERT_TRUE(redeem_ticket(*c, " tick\"et\\\n ").ok());
  ASSERT_TRUE(refresh_session(*c, "r/t+=").ok());
  logout_everywhere(*c, "refresh-token-value");

  auto reqs = service().requests();
  ASSERT_EQ(reqs.size(), 4u);
  const char* paths[] = {"/api/sso/ticket", "/api/sso/client-session", "/api/auth/refresh",
                         "/api/auth/logout"};
  const char* bodies[] = {R"({"panel":"yorra-desktop"})", R"({"ticket":" tick\"et\\\n "})",
                          R"({"refreshToken":"r/t+="})",
                          R"({"everywhere":true,"refreshToken":"refresh-token-value"})"};
  for (size_t i = 0; i < reqs.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(reqs[i].method, "POST");
    EXPECT_EQ(reqs[i].path, paths[i]);
    EXPECT_EQ(reqs[i].body, bodies[i]);
    EXPECT_EQ(reqs[i].header("User-Agent"), "BrenkDesktop-Signin/0.1.0");
    EXPECT_EQ(reqs[i].header("Accept"), "*/*");
    EXPECT_EQ(reqs[i].header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[i].header("Authorization").has_value(), i == 0);
  }
  // Untrimmed, tab and non-ASCII bytes kept.
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer  tok\ten \xc3\xa9");
}

TEST_F(ServiceApi, AccessTokenThatCannotStandInAHeaderSendsNothing) {
  service().set_routes({{"/api/sso/ticket", {{"json", {{"ticket", kTicket16}}}}}});
  auto c = client();
  const std::string tokens[] = {"token\n",   "to\rken", std::string("to\0ken", 6),
                                "token\x7f", "\x1b[0m", "tok\x1f"};
  for (const auto& token : tokens) {
    SCOPED_TRACE(json(token).dump());
    EXPECT_EQ(outcome(Call::Mint, *c, token), "Unavailable");
  }
  EXPECT_TRUE(service().requests().empty());
  EXPECT_EQ(outcome(Call::Mint, *c, "tok\ten"), "ok " + kTicket16);
}

TEST_F(ServiceApi, RedirectsAreFollowedAsPostsUpToTen) {
  // /api/sso/ticket -> /hop/1 -> ... -> /hop/n -> the ticket
  auto chain = [](int hops, int status) {
    json routes;
    for (int i = 0; i < hops; ++i) {
      std::string to = i + 1 < hops ? "/hop/" + std::to_string(i + 1) : "/final";
      routes[i == 0 ? "/api/sso/ticket" : "/hop/" + std::to_string(i)] = {{"status", status},
                                                                          {"redirect", to}};
    }
    routes["/final"] = {{"json", {{"ticket", kTicket16}}}};
    return routes;
  };
  struct Case {
    int hops;
    int status;
    std::string expected;
  } cases[] = {{10, 307, "ok " + kTicket16}, {11, 307, "Unavailable"},
               {1, 301, "ok " + kTicket16},  {1, 302, "ok " + kTicket16},
               {1, 303, "ok " + kTicket16},  {1, 308, "ok " + kTicket16}};
  auto c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.hops) + " x " + std::to_string(tc.status));
    service().set_routes(chain(tc.hops, tc.status));
    EXPECT_EQ(outcome(Call::Mint, *c, "tok"), tc.expected);
    auto reqs = service().requests();
    ASSERT_EQ(reqs.size(), static_cast<size_t>(tc.hops == 11 ? 11 : tc.hops + 1));
    for (const auto& r : reqs) {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.body, R"({"panel":"yorra-desktop"})");
      EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    }
  }
}

TEST_F(ServiceApi, RedirectsLeavingTheOriginDropTheBearerAndNeverDowngrade) {
  std::string other = "https://localhost:" + std::to_string(service().port()) + "/final";
  service().set_routes({{"/api/sso/ticket", {{"status", 307}, {"redirect", other}}},
                        {"/final", {{"json", {{"ticket", kTicket16}}}}}});
  auto c = client();
  EXPECT_EQ(outcome(Call::Mint, *c, "tok"), "ok " + kTicket16);
  auto reqs = service().requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].host, "localhost");
  EXPECT_FALSE(reqs[1].header("Authorization").has_value());
  EXPECT_EQ(reqs[1].body, R"({"panel":"yorra-desktop"})");

  std::string plain = "http://127.0.0.1:" + std::to_string(service().port()) + "/final";
  service().set_routes({{"/api/sso/ticket", {{"status", 307}, {"redirect", plain}}},
                        {"/final", {{"json", {{"ticket", kTicket16}}}}}});
  EXPECT_EQ(outcome(Call::Mint, *c, "tok"), "Unavailable");
  EXPECT_EQ(service().requests().size(), 1u);
}

TEST_F(ServiceApi, NoServiceListeningIsUnavailable) {
  auto c = signin_http_client(HttpTarget{"https://127.0.0.1:1", service().ca_file()});
  EXPECT_EQ(outcome(Call::Mint, *c, "tok"), "Unavailable");
  EXPECT_EQ(outcome(Call::Redeem, *c, "ticket"), "Unavailable");
  logout_everywhere(*c, "rt");  // returns, says nothing
}

TEST_F(ServiceApi, UntrustedCertificateIsUnavailable) {
  service().set_routes({{"/api/sso/ticket", {{"json", {{"ticket", kTicket16}}}}}});
  auto c = signin_http_client(HttpTarget{service().origin(), ""});
  EXPECT_EQ(outcome(Call::Mint, *c, "tok"), "Unavailable");
  EXPECT_TRUE(service().requests().empty());
}

// The time limits are real: each case waits for them.
class ServiceTimeouts : public ServiceApi {};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(ServiceTimeouts, LateHeadersAndASlowBodyWithinTheirLimitsSucceed) {
  service().set_routes(
      {{"/api/sso/ticket", {{"delay", 7}, {"trickle", 7}, {"json", {{"ticket", kTicket16}}}}}});
  auto start = Clock::now();
  EXPECT_EQ(outcome(Call::Mint, *client(), "tok"), "ok " + kTicket16);
  EXPECT_GE(seconds_since(start), 13.5);
}

TEST_F(ServiceTimeouts, SilentServiceFailsAfterEightSeconds) {
  service().set_routes({{"/api/sso/ticket", {{"silent", true}}}});
  auto start = Clock::now();
  EXPECT_EQ(outcome(Call::Mint, *client(), "tok"), "Unavailable");
  double took = seconds_since(start);
  EXPECT_GE(took, 7.9);
  EXPECT_LT(took, 10.0);
}

TEST_F(ServiceTimeouts, BodyNeverSentIsABadReplyAfterEightSecondsOfReading) {
  service().set_routes(
      {{"/api/auth/refresh",
        {{"hang_body", true}, {"json", {{"token", "a"}, {"refreshToken", "b"}}}}}});
  auto start = Clock::now();
  EXPECT_EQ(outcome(Call::Refresh, *client(), "rt"), "BadReply");
  double took = seconds_since(start);
  EXPECT_GE(took, 7.9);
  EXPECT_LT(took, 10.0);
}

TEST_F(ServiceTimeouts, HandshakeNeverAnsweredFailsWithinTheConnectLimit) {
  service().set_document({{"stall_handshake", true}});
  auto start = Clock::now();
  EXPECT_EQ(outcome(Call::Redeem, *client(), "ticket"), "Unavailable");
  double took = seconds_since(start);
  EXPECT_GE(took, 3.9);
  EXPECT_LT(took, 6.0);
  service().set_routes({});
}

TEST_F(ServiceTimeouts, LogoutReturnsWithoutReadingTheBody) {
  service().set_routes({{"/api/auth/logout", {{"hang_body", true}, {"body", "never"}}}});
  auto start = Clock::now();
  logout_everywhere(*client(), "rt");
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_EQ(service().requests().size(), 1u);
}

}  // namespace
}  // namespace brenk::signin
