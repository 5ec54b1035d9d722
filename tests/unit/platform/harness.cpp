#include "harness.h"

#include <arpa/inet.h>
#include <brenk/platform/page_api.h>
#include <brenk/url.h>
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app_core.h"

namespace test {

using namespace brenk::platform;

// ---- HttpServer ----

HttpServer::HttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0)
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

void HttpServer::add(std::string path, std::string body, std::string type, std::string headers) {
  std::lock_guard lock(mu_);
  pages_[std::move(path)] = {std::move(type), std::move(body), std::move(headers)};
}

std::string HttpServer::origin(const char* host) const {
  return std::string("http://") + host + ":" + std::to_string(port_);
}

void HttpServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd r{fd, POLLIN, 0};
      if (::poll(&r, 1, 2000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, std::size_t(n));
    }
    std::string path;
    if (auto sp = request.find(' '); sp != std::string::npos)
      path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    path = path.substr(0, path.find('?'));
    std::string status = "200 OK", type = "text/plain", body = "not found", headers;
    {
      std::lock_guard lock(mu_);
      if (auto it = pages_.find(path); it != pages_.end()) {
        type = it->second.type;
        body = it->second.body;
        headers = it->second.headers;
      } else {
        status = "404 Not Found";
      }
    }
    std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n" + headers +
                           "\r\n" + body;
    std::size_t sent = 0;
    while (sent < response.size()) {
      ssize_t n = ::write(fd, response.data() + sent, response.size() - sent);
      if (n <= 0) break;
      sent += std::size_t(n);
    }
    ::close(fd);
  }
}

// ---- TestApp ----

TestApp::TestApp() {
  context_.config.product_name = "Platform-test";
  context_.config.version = "0.0.1";
  context_.config.identifier = "io.brenk.test.platform";
  context_.config.global_page_api = true;
  context_.page_api_scripts = {std::string(page_api_script())};
}

void TestApp::add_asset(const std::string& path, const std::string& content) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(content.size()) + 64);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const uint8_t*>(content.data()), &size, out.data()))
    ADD_FAILURE() << "brotli failed";
  out.resize(size);
  stored_.push_back(std::move(out));
  context_.assets.push_back(
      {path.starts_with("/") ? path : "/" + path, std::span<const unsigned char>(stored_.back())});
}

namespace {
GrantEntry entry(bool local, const std::string& origin, const std::vector<std::string>& windows) {
  GrantEntry e;
  e.context.local = local;
  if (!local) {
    std::string error;
    auto pattern = brenk::url::Pattern::compile(origin, &error);
    if (!pattern) ADD_FAILURE() << "origin pattern " << origin << ": " << error;
    e.context.origin_source = origin;
    if (pattern) e.context.origin = std::make_shared<const brenk::url::Pattern>(*pattern);
  }
  for (const auto& w : windows) e.window_labels.emplace_back(w);
  return e;
}
}  // namespace

int TestApp::run(std::function<brenk::Result<void>(AppHandle&)> setup, int timeout_ms) {
  Context context = context_;
  std::vector<std::string> every_origin;
  for (const auto& g : grants_)
    for (const auto& o : g.origins) every_origin.push_back(o);
  Grant report{"report", true, every_origin, {"*"}};
  std::vector<Grant> all = grants_;
  all.push_back(report);
  for (const auto& g : all) {
    auto& entries = context.grants[g.command];
    if (g.local) entries.push_back(entry(true, "", g.windows));
    for (const auto& o : g.origins) entries.push_back(entry(false, o, g.windows));
  }

  auto built = Builder::with_defaults()
                   .invoke_handler([this](Invocation& inv) {
                     std::size_t count = 0;
                     {
                       std::lock_guard lock(mu_);
                       calls_.push_back(inv.name);
                       if (inv.name == "report") {
                         reports_.push_back(inv.args.raw().value("value", Json()));
                         count = reports_.size();
                       }
                     }
                     if (inv.name == "report") {
                       inv.resolve(nullptr);
                       if (count >= expected_reports) (void)inv.app->exit(0);
                       return true;
                     }
                     return handler ? handler(inv) : false;
                   })
                   .setup(std::move(setup))
                   .build(std::move(context));
  if (!built) {
    ADD_FAILURE() << "build: " << built.error();
    return -1;
  }
  auto core = built->handle().core();
  struct Timer {
    std::weak_ptr<AppCore> core;
    bool fired = false;
  };
  auto* timer = new Timer{core};
  guint source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(timeout_ms),
      [](gpointer p) -> gboolean {
        auto* t = static_cast<Timer*>(p);
        t->fired = true;
        if (auto c = t->core.lock()) {
          std::fprintf(stderr, "test application timed out\n");
          c->exit_requested = false;
          c->request_exit(124);
        }
        return G_SOURCE_REMOVE;
      },
      timer, nullptr);
  int code = run_event_loop(core);
  if (!timer->fired) g_source_remove(source);
  delete timer;
  return code;
}

std::string page(const std::string& script, const std::string& body) {
  return R"(<!doctype html><html><head><meta charset="utf-8"><title>test</title></head><body>)" +
         body + R"(<script>
(async function () {
  function report(v) { return window.__SHELL__.invoke('report', { value: v }); }
  async function call(cmd, args) {
    try { return { ok: true, value: await window.__SHELL__.invoke(cmd, args) }; }
    catch (e) { return { ok: false, error: e }; }
  }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  async function until(pred, ms) {
    var end = Date.now() + (ms || 5000);
    while (!pred()) { if (Date.now() > end) return false; await sleep(20); }
    return true;
  }
  try {
)" + script +
         R"(
  } catch (e) { await report({ exception: String(e && e.stack || e) }); }
})();
</script></body></html>)";
}

WindowSettings window(std::string label, WebviewUrl url) {
  WindowSettings s;
  s.label = std::move(label);
  s.url = std::move(url);
  s.title = "test";
  s.inner_size = {640, 480};
  return s;
}

}  // namespace test
