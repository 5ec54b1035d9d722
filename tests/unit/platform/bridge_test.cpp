// Page calls through the real bridge: answers, refusals, isolation and events.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "harness.h"

using brenk::platform::WebviewUrl;
using test::Json;

namespace {

brenk::Result<void> open(test::AppHandle& app, brenk::platform::WindowSettings s) {
  auto made = app.create_window(std::move(s));
  if (!made) return brenk::make_error(made.error());
  return brenk::ok();
}

// The program's handler for the calls below: echo answers its arguments, fail rejects.
bool echo_handler(test::Invocation& inv) {
  if (inv.name == "echo") {
    inv.resolve(Json{{"args", inv.args.raw()}, {"window", inv.window.label()}});
    return true;
  }
  if (inv.name == "fail") {
    inv.reject("it failed: " + inv.args.raw().value("why", std::string()));
    return true;
  }
  return false;
}

TEST(Bridge, AnswersFromLocalAndRemotePagesAndRefusesWhatIsNotGranted) {
  test::HttpServer server;
  test::TestApp app;
  const std::string remote = server.origin();
  for (const char* cmd : {"echo", "fail", "unknown_here", "plugin:tray|new", "plugin:event|emit"})
    app.grant({cmd, true, {remote}});
  app.grant({"local_only", true, {}});
  app.handler = echo_handler;
  app.expected_reports = 2;

  // One table of calls, run by both pages; each answer is compared as the page saw it.
  const std::string calls = R"(
    var out = [];
    out.push(await call('echo', { n: 1, s: 'ü\u2028"', list: [1, null, true], deep: { x: 1.5 } }));
    out.push(await call('echo'));
    out.push(await call('fail', { why: 'because' }));
    out.push(await call('unknown_here', {}));
    out.push(await call('not_granted', {}));
    out.push(await call('Echo', {}));
    out.push(await call('plugin:tray|new', {}));
    out.push(await call('local_only', {}));
    await report({ where: location.href, out: out });
  )";
  app.add_asset("index.html", test::page(calls));
  server.add("/page.html", test::page(calls));

  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    if (auto r = open(h, test::window("main", WebviewUrl::local("index.html"))); !r) return r;
    return open(h, test::window("w-remote", WebviewUrl::remote(remote + "/page.html")));
  });
  ASSERT_EQ(code, 0);
  auto reports = app.reports();
  ASSERT_EQ(reports.size(), 2u);

  for (const auto& r : reports) {
    SCOPED_TRACE(r.dump());
    const bool local = r["where"].get<std::string>().starts_with("brenk://localhost/");
    const auto& out = r["out"];
    ASSERT_EQ(out.size(), 8u);
    const std::string label = local ? "main" : "w-remote";
    EXPECT_EQ(out[0], (Json{{"ok", true},
                            {"value",
                             {{"args",
                               {{"n", 1},
                                {"s", "ü\u2028\""},
                                {"list", {1, nullptr, true}},
                                {"deep", {{"x", 1.5}}}}},
                              {"window", label}}}}));
    EXPECT_EQ(out[1]["value"]["args"], Json::object());
    EXPECT_EQ(out[2], (Json{{"ok", false}, {"error", "it failed: because"}}));
    EXPECT_EQ(out[3], (Json{{"ok", false}, {"error", "Command unknown_here not found"}}));
    EXPECT_EQ(out[4], (Json{{"ok", false}, {"error", "Command not_granted not allowed by ACL"}}));
    EXPECT_EQ(out[5], (Json{{"ok", false}, {"error", "Command Echo not allowed by ACL"}}));
    EXPECT_EQ(out[6], (Json{{"ok", false}, {"error", "plugin tray not found"}}));
    if (local)
      EXPECT_EQ(out[7], (Json{{"ok", false}, {"error", "Command local_only not found"}}));
    else
      EXPECT_EQ(out[7], (Json{{"ok", false}, {"error", "Command local_only not allowed by ACL"}}));
  }
  // Refused calls never reached the program.
  for (const auto& c : app.calls()) {
    EXPECT_NE(c, "not_granted");
    EXPECT_NE(c, "Echo");
  }
}

TEST(Bridge, WindowLabelDecidesAccess) {
  test::TestApp app;
  app.grant({"echo", true, {}, {"main", "w-*"}});
  app.handler = echo_handler;
  app.expected_reports = 2;
  app.add_asset("index.html", test::page("await report({ label: (await call('echo')).value, "
                                         "r: await call('echo') });"));
  app.add_asset("other.html", test::page("var r = await call('echo');"
                                         "await report({ other: r });"));
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    if (auto r = open(h, test::window("main", WebviewUrl::local("index.html"))); !r) return r;
    return open(h, test::window("brenk-game", WebviewUrl::local("other.html")));
  });
  ASSERT_EQ(code, 0);
  bool saw_refusal = false;
  for (const auto& r : app.reports())
    if (r.contains("other")) {
      saw_refusal = true;
      EXPECT_EQ(r["other"], (Json{{"ok", false}, {"error", "Command echo not allowed by ACL"}}));
    }
  EXPECT_TRUE(saw_refusal);
}

TEST(Bridge, EveryCallIsAnsweredExactlyOnceFromAnyThread) {
  test::TestApp app;
  for (const char* cmd : {"later", "twice", "drop", "throws"}) app.grant({cmd});
  std::vector<std::thread> threads;
  std::mutex threads_mu;
  app.handler = [&](test::Invocation& inv) {
    if (inv.name == "later") {
      // Answered from another thread after a while; the later answers are dropped.
      auto n = inv.args.raw().value("n", 0);
      std::lock_guard lock(threads_mu);
      threads.emplace_back([responder = inv.responder, n] {
        std::this_thread::sleep_for(std::chrono::milliseconds((n * 7) % 40));
        responder.resolve(n);
        responder.resolve(-1);
        responder.reject("too late");
      });
      return true;
    }
    if (inv.name == "twice") {
      inv.resolve("first");
      inv.reject("second");
      EXPECT_TRUE(inv.responder.answered());
      return true;
    }
    if (inv.name == "drop") return true;  // known, and never answered
    if (inv.name == "throws") throw std::runtime_error("boom");
    return false;
  };
  app.add_asset("index.html", test::page(R"(
    var seen = {};
    document.addEventListener('__brenk_ipc_response', function (e) {
      var id = JSON.parse(e.detail).id;
      seen[id] = (seen[id] || 0) + 1;
    });
    var calls = [];
    for (var i = 0; i < 60; i++) calls.push(call('later', { n: i }));
    calls.push(call('twice'));
    calls.push(call('drop'));
    calls.push(call('throws'));
    var out = await Promise.all(calls);
    await sleep(300);
    await report({ out: out, seen: seen });
  )"));
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    return open(h, test::window("main", WebviewUrl::local("index.html")));
  });
  {
    std::lock_guard lock(threads_mu);
    for (auto& t : threads) t.join();
  }
  ASSERT_EQ(code, 0);
  auto r = app.reports().at(0);
  const auto& out = r["out"];
  ASSERT_EQ(out.size(), 63u);
  for (int i = 0; i < 60; i++) EXPECT_EQ(out[i], (Json{{"ok", true}, {"value", i}}));
  EXPECT_EQ(out[60], (Json{{"ok", true}, {"value", "first"}}));
  EXPECT_EQ(out[61], (Json{{"ok", false}, {"error", "the command ended without an answer"}}));
  EXPECT_EQ(out[62], (Json{{"ok", false}, {"error", "Command throws failed: boom"}}));
  // 63 calls, one answer each (the report's own answer comes after the snapshot).
  ASSERT_EQ(r["seen"].size(), 63u) << r["seen"].dump();
  for (const auto& [id, count] : r["seen"].items()) EXPECT_EQ(count, 1) << "call " << id;
}

TEST(Bridge, CrossOriginFrameCannotReachTheBridge) {
  test::HttpServer server;
  test::TestApp app;
  app.grant({"from_frame"});  // Local only: the top page's rights
  app.grant({"from_frame_remote", false, {server.origin()}});
  app.handler = [](test::Invocation& inv) {
    inv.resolve(true);
    return true;
  };
  // The frame tries every road it has: the page API, the message handlers, and the DOM
  // events of its own document and of its parent's.
  server.add("/frame.html", R"(<!doctype html><script>
    (async function () {
      var found = {
        shell: typeof window.__SHELL__,
        handlers: typeof (window.webkit && window.webkit.messageHandlers &&
                          window.webkit.messageHandlers.brenkIpc),
      };
      var answered = false;
      document.addEventListener('__brenk_ipc_response', function () { answered = true; });
      document.dispatchEvent(new CustomEvent('__brenk_ipc_hello', { detail: '' }));
      for (var cmd of ['from_frame', 'from_frame_remote'])
        document.dispatchEvent(new CustomEvent('__brenk_ipc_request', {
          detail: '1\n' + JSON.stringify({ cmd: cmd, args: {}, body: 'json',
                                            href: 'brenk://localhost/index.html' }) }));
      try {
        parent.document.dispatchEvent(new CustomEvent('__brenk_ipc_request', {
          detail: '2\n' + JSON.stringify({ cmd: 'from_frame', args: {} }) }));
        found.parent = 'reached';
      } catch (e) { found.parent = e.name; }
      try { found.parentShell = typeof parent.__SHELL__.invoke; } catch (e) { found.parentShell = e.name; }
      await new Promise(function (r) { setTimeout(r, 500); });
      found.answered = answered;
      parent.postMessage(found, '*');
    })();
  </script>)");
  app.add_asset("index.html",
                test::page("var found = await new Promise(function (r) {"
                           "  window.addEventListener('message', function (e) { r(e.data); });"
                           "});"
                           "await report(found);",
                           "<iframe src='" + server.origin() + "/frame.html'></iframe>"));
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    return open(h, test::window("main", WebviewUrl::local("index.html")));
  });
  ASSERT_EQ(code, 0);
  auto found = app.reports().at(0);
  EXPECT_EQ(found["shell"], "undefined");
  EXPECT_EQ(found["handlers"], "undefined");
  EXPECT_EQ(found["parent"], "SecurityError");
  EXPECT_EQ(found["parentShell"], "SecurityError");
  EXPECT_EQ(found["answered"], false);
  for (const auto& c : app.calls()) EXPECT_EQ(c, "report");
}

TEST(Bridge, PageCannotClaimAnotherOrigin) {
  test::HttpServer server;
  test::TestApp app;
  app.grant({"echo", true, {server.origin("127.0.0.1")}});
  app.grant({"noop", false, {server.origin("localhost")}});  // so the page can report
  app.handler = echo_handler;
  server.add("/page.html",
             test::page(R"(
    var out = {};
    out.plain = await call('echo');
    // Hand-made requests naming the local origin: in the JSON, and as an address line of
    // their own after the call number.
    function forge(id, detail) {
      return new Promise(function (resolve) {
        document.addEventListener('__brenk_ipc_response', function (e) {
          var m = JSON.parse(e.detail);
          if (m.id === id) resolve(m.reply);
        });
        document.dispatchEvent(new CustomEvent('__brenk_ipc_request', { detail: detail }));
      });
    }
    out.forged = await forge(777, '777\n' + JSON.stringify({
      cmd: 'echo', args: {}, body: 'json', href: 'brenk://localhost/index.html',
      origin: 'brenk://localhost' }));
    out.forgedLine = await forge(778, '778\nbrenk://localhost/index.html\n' +
                                      JSON.stringify({ cmd: 'echo', args: {}, body: 'json' }));
    try { history.replaceState(null, '', 'http://127.0.0.1:)" +
                        std::to_string(server.port()) + R"(/page.html'); out.replace = 'done'; }
    catch (e) { out.replace = e.name; }
    out.afterReplace = await call('echo');
    out.handlers = typeof (window.webkit && window.webkit.messageHandlers &&
                           window.webkit.messageHandlers.brenkIpc);
    await report(out);
  )"));
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    return open(
        h, test::window("main", WebviewUrl::remote(server.origin("localhost") + "/page.html")));
  });
  ASSERT_EQ(code, 0);
  auto out = app.reports().at(0);
  const Json refused = {{"ok", false}, {"error", "Command echo not allowed by ACL"}};
  EXPECT_EQ(out["plain"], refused);
  EXPECT_EQ(out["forged"], refused);
  EXPECT_EQ(out["forgedLine"], (Json{{"ok", false}, {"error", "malformed command call"}}));
  EXPECT_EQ(out["replace"], "SecurityError");
  EXPECT_EQ(out["afterReplace"], refused);
  EXPECT_EQ(out["handlers"], "undefined");
  for (const auto& c : app.calls()) EXPECT_EQ(c, "report");
}

TEST(Bridge, EventsReachListenersUntilTheyUnlisten) {
  test::TestApp app;
  for (const char* cmd : {"fire", "plugin:event|listen", "plugin:event|unlisten",
                          "plugin:event|emit", "plugin:event|emit_to"})
    app.grant({cmd});
  std::mutex mu;
  std::vector<Json> native_heard;
  std::vector<std::thread> threads;
  app.handler = [&](test::Invocation& inv) {
    if (inv.name != "fire") return false;
    // Emitted from another thread, as task commands do.
    threads.emplace_back([app = inv.app, n = inv.args.raw().value("n", 0), r = inv.responder] {
      auto all = app->emit("ping", Json{{"n", n}});
      auto one = app->emit_to("main", "ping", Json{{"n", n + 100}});
      auto other = app->emit_to("w-other", "ping", Json{{"n", n + 200}});
      auto missing = app->emit_to("nobody", "ping", Json{{"n", 0}});
      r.resolve(Json{all.ok(), one.ok(), other.ok(), missing.ok()});
    });
    return true;
  };
  app.add_asset("index.html", test::page(R"(
    var a = [], b = [];
    var ida = await window.__SHELL__.event.listen('ping', function (e) { a.push(e.payload.n); });
    var idb = await window.__SHELL__.event.listen('ping', function (e) { b.push([e.event, e.payload.n]); });
    await window.__SHELL__.event.listen('pong', function (e) { a.push('pong'); });
    var fired = await call('fire', { n: 1 });
    await until(function () { return a.length >= 2 && b.length >= 2; });
    await window.__SHELL__.event.emit('ping', { n: 3 });
    await until(function () { return a.length >= 3; });
    await window.__SHELL__.event.unlisten(ida);
    await call('fire', { n: 5 });
    await until(function () { return b.length >= 5; });
    await sleep(200);
    var bad = await call('plugin:event|listen', { event: 'x' });
    await report({ a: a, b: b, fired: fired, ids: typeof ida + typeof idb, bad: bad });
  )"));
  app.add_asset("other.html",
                test::page("await window.__SHELL__.event.listen('ping', function(){});"));
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    h.listen("ping", [&](const Json& payload) {
      std::lock_guard lock(mu);
      native_heard.push_back(payload);
    });
    if (auto r = open(h, test::window("main", WebviewUrl::local("index.html"))); !r) return r;
    return open(h, test::window("w-other", WebviewUrl::local("other.html")));
  });
  for (auto& t : threads) t.join();
  ASSERT_EQ(code, 0);
  auto r = app.reports().at(0);
  EXPECT_EQ(r["fired"]["value"], (Json{true, true, true, false}));
  EXPECT_EQ(r["ids"], "numbernumber");
  // Both listeners heard the broadcast, the one meant for main, and the page's own emit;
  // after unlisten only the second one hears more. Nothing meant for w-other arrived.
  std::vector<int> a = r["a"].get<std::vector<int>>();
  std::sort(a.begin(), a.end());
  EXPECT_EQ(a, (std::vector<int>{1, 3, 101}));
  std::vector<int> b;
  for (const auto& e : r["b"]) {
    EXPECT_EQ(e[0], "ping");
    b.push_back(e[1].get<int>());
  }
  std::sort(b.begin(), b.end());
  EXPECT_EQ(b, (std::vector<int>{1, 3, 5, 101, 105}));
  EXPECT_EQ(r["bad"]["ok"], false);
  std::lock_guard lock(mu);
  std::vector<int> heard;
  for (const auto& p : native_heard) heard.push_back(p["n"].get<int>());
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<int>{1, 3, 5}));
}

}  // namespace
