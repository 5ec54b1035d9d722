// Several processes mint, adopt and forget against one sign-in directory and one store at
// once, while the service answers slowly, wrongly or not at all now and then.
#include <brenk/signin/record.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "signin_fixture.h"

namespace brenk::signin {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kWriters = 3;
constexpr int kThreadsPerWriter = 2;
constexpr int kSeconds = 20;

std::string user_of(int writer) { return "writer-" + std::to_string(writer); }
std::string token_of(int writer) { return "refresh-token-of-writer-" + std::to_string(writer); }

// Every writer has routes of its own under /w<k>, so that a stored record tells who wrote it.
json routes_for(int writer, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  auto ticket = json{{"json", {{"ticket", "ticket-from-the-service-" + std::to_string(writer)}}}};
  auto session = json{{"json",
                       {{"user", {{"id", user_of(writer)}}},
                        {"token", "access"},
                        {"refreshToken", token_of(writer)}}}};
  auto vary = [&](json ok, bool may_go_silent) {
    json seq = json::array();
    for (int i = 0; i < 400; ++i) {
      double p = u(rng);
      json answer = ok;
      if (may_go_silent && i == 4) {
        answer = {{"silent", true}};
      } else if (p < 0.15) {
        answer["delay"] = 0.2 + 1.3 * u(rng);
      } else if (p < 0.22) {
        answer = {{"status", 500}};
      } else if (p < 0.27) {
        answer = {{"status", 403}};
      } else if (p < 0.30) {
        answer = {{"body", "{}"}};
      }
      seq.push_back(answer);
    }
    return json{{"sequence", seq}};
  };
  const std::string base = "/w" + std::to_string(writer);
  return {{base + "/api/sso/ticket", vary(ticket, writer == 1)},
          {base + "/api/sso/client-session", vary(session, false)},
          {base + "/api/auth/logout", vary({{"status", 200}}, false)}};
}

struct Worker {
  pid_t pid = 0;
  std::filesystem::path out, err;
};

Worker start_worker(int writer, const testing::HttpsService& service,
                    const std::filesystem::path& dir, const std::filesystem::path& scratch) {
  Worker w;
  w.out = scratch / ("worker" + std::to_string(writer) + ".out");
  w.err = scratch / ("worker" + std::to_string(writer) + ".err");
  std::vector<std::string> argv = {
      BRENK_TEST_STRESS_WORKER, service.origin() + "/w" + std::to_string(writer),
      service.ca_file(),        dir.string(),
      std::to_string(kSeconds), std::to_string(kThreadsPerWriter),
      std::to_string(writer)};
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, w.out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, w.err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  if (posix_spawn(&w.pid, a[0], &actions, nullptr, a.data(), environ) != 0) w.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return w;
}

// What the store holds: nothing, or a whole valid record of one writer. Nothing when the read
// itself failed: a read without the lock can meet a deletion halfway and then sees nothing.
std::optional<std::string> judge_stored(const VaultEntry& entry) {
  auto secret = entry.read_secret();
  if (std::holds_alternative<NoEntry>(secret)) return "";
  if (std::holds_alternative<VaultError>(secret)) return std::nullopt;
  const auto& text = std::get<std::string>(secret);
  auto record = shared_record_from_json(text);
  if (!record) return "not a record: " + text;
  for (int k = 1; k <= kWriters; ++k) {
    if (record->user_id == user_of(k)) {
      if (record->refresh_token != token_of(k)) return "mixed record: " + text;
      if (shared_record_to_json(*record) != text) return "not as written: " + text;
      return "";
    }
  }
  return "unknown writer: " + text;
}

TEST(Stress, ConcurrentOperationsShareTheLockAndKeepTheRecordWhole) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "needs a private Secret Service: run under tests/support/with-keyring.sh";
  }
  testing::HttpsService service;
  testing::TempDir scratch;
  const auto dir = scratch.path() / "signin";
  std::mt19937 rng(20240601);
  json routes = json::object();
  for (int k = 1; k <= kWriters; ++k) routes.update(routes_for(k, rng));
  service.set_routes(routes);

  auto [service_name, user_name] = vault_entry_names();
  VaultEntry entry(service_name, user_name);

  std::vector<Worker> workers;
  for (int k = 1; k <= kWriters; ++k)
    workers.push_back(start_worker(k, service, dir, scratch.path()));
  for (const auto& w : workers) ASSERT_NE(w.pid, 0);

  // Watch the store the whole time.
  int samples = 0, unread = 0;
  std::vector<std::string> bad;
  auto running = [&] {
    for (auto& w : workers) {
      if (w.pid == 0) continue;
      int status = 0;
      if (waitpid(w.pid, &status, WNOHANG) == w.pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
        w.pid = 0;
      }
    }
    for (auto& w : workers) {
      if (w.pid != 0) return true;
    }
    return false;
  };
  auto give_up = Clock::now() + std::chrono::seconds(kSeconds + 40);
  while (running() && Clock::now() < give_up) {
    auto verdict = judge_stored(entry);
    ++samples;
    if (!verdict) ++unread;
    if (verdict && !verdict->empty() && bad.size() < 5) bad.push_back(*verdict);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(running()) << "the workers did not end";
  EXPECT_TRUE(bad.empty()) << bad.front();
  EXPECT_GT(samples - unread, 100);
  EXPECT_LT(unread, samples / 10);
  EXPECT_EQ(judge_stored(entry), std::optional<std::string>(""));

  EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));

  // Every request is made under the lock, so the service never had two at once.
  auto reqs = service.requests();
  EXPECT_GT(reqs.size(), 20u);
  for (const auto& r : reqs) EXPECT_EQ(r.in_flight, 1) << r.path;

  // One log line per operation, and a real mix of outcomes.
  std::string all_logs;
  for (const auto& w : workers) {
    std::string out = testing::read_whole_file(w.out);
    ASSERT_EQ(out.rfind("ops ", 0), 0u) << out;
    int ops = std::stoi(out.substr(4));
    std::string err = testing::read_whole_file(w.err);
    std::istringstream lines(err);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_EQ(line.rfind("[brenk-signin] ", 0), 0u) << line;
    }
    EXPECT_EQ(count, ops);
    all_logs += err;
  }
  for (const char* seen : {"mint: shared record written", "adopt: shared record written",
                           "forget: record removed", "busy", "refused", "unavailable"}) {
    EXPECT_NE(all_logs.find(seen), std::string::npos) << seen;
  }
}

}  // namespace
}  // namespace brenk::signin
