#pragma once
// A real application under test: the platform with WebKitGTK on the test's own X display,
// pages from embedded assets (Local) and from a small HTTP server on 127.0.0.1 (Remote).
#include <brenk/platform/app.h>
#include <brenk/platform/invoke.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

using brenk::platform::AppHandle;
using brenk::platform::Invocation;
using brenk::platform::Json;

// Serves fixed pages over plain HTTP on 127.0.0.1, one thread, one request per connection.
class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  void add(std::string path, std::string body, std::string type = "text/html; charset=utf-8",
           std::string headers = "");
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" or "http://localhost:<port>": two origins of one server.
  std::string origin(const char* host = "127.0.0.1") const;

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  struct Page {
    std::string type, body, headers;
  };
  std::map<std::string, Page> pages_;
  std::thread thread_;
};

struct Grant {
  Grant(std::string command, bool local = true, std::vector<std::string> origins = {},
        std::vector<std::string> windows = {"main", "w-*"})
      : command(std::move(command)),
        local(local),
        origins(std::move(origins)),
        windows(std::move(windows)) {}
  std::string command;
  bool local;
  std::vector<std::string> origins;  // origin patterns such as "http://127.0.0.1:8080"
  std::vector<std::string> windows;
};

// One application run. Pages report with the command "report" (granted everywhere): each
// report is kept, and the loop ends once `expected_reports` have come in.
class TestApp {
 public:
  TestApp();

  void add_asset(const std::string& path, const std::string& content);  // stored compressed
  void grant(Grant g) { grants_.push_back(std::move(g)); }
  // The program's handler for every other command.
  std::function<bool(Invocation&)> handler;
  std::size_t expected_reports = 1;
  brenk::platform::Context& context() { return context_; }

  // Builds the application and runs its loop with `setup`; answers the loop's exit code
  // (124 when `timeout_ms` passed first).
  int run(std::function<brenk::Result<void>(AppHandle&)> setup, int timeout_ms = 30000);

  std::vector<Json> reports() const {
    std::lock_guard lock(mu_);
    return reports_;
  }
  // Command names that reached the handler, in order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  brenk::platform::Context context_;
  std::deque<std::vector<unsigned char>> stored_;
  std::vector<Grant> grants_;
  mutable std::mutex mu_;
  std::vector<Json> reports_;
  std::vector<std::string> calls_;
};

// A page that runs `script` after the page API is there, inside an async function whose
// helpers are: report(value), call(cmd, args) -> {ok, value|error}, sleep(ms),
// until(predicate, ms).
std::string page(const std::string& script, const std::string& body = "");

// Settings for a window on a page.
brenk::platform::WindowSettings window(std::string label, brenk::platform::WebviewUrl url);

}  // namespace test
