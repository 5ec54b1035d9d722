// Windows and their web views: handles used from any thread, settings, page scripts, labels,
// navigation reports and the local content scheme.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "harness.h"

using brenk::platform::LogicalSize;
using brenk::platform::NavigationCompleted;
using brenk::platform::WebviewUrl;
using brenk::platform::WebviewWindow;
using brenk::platform::WindowEvent;
using test::Json;

namespace {

template <class F>
bool eventually(F&& condition, int ms = 4000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Windows, HandlesWorkFromAnotherThreadAndFromTheMainThread) {
  test::TestApp app;
  app.grant({"ops"});
  std::thread worker;
  std::promise<Json> from_thread;
  Json from_main;
  std::vector<std::string> seen_in_event_handler;
  app.handler = [&](test::Invocation& inv) {
    if (inv.name != "ops") return false;
    WebviewWindow w = inv.window;
    // On the main thread every request runs at once.
    from_main["set_title"] = w.set_title("from main").ok();
    from_main["title"] = *w.title();
    from_main["url"] = *w.url();
    worker = std::thread([w, app = inv.app, r = inv.responder, &from_thread, &test_app = app] {
      Json out;
      out["set_title"] = w.set_title("from thread").ok();
      out["title"] = *w.title();
      out["hide"] = w.hide().ok();
      out["hidden"] = !*w.is_visible();
      out["show"] = w.show().ok();
      out["shown"] = *w.is_visible();
      out["decorations_off"] = w.set_decorations(false).ok() && !*w.is_decorated();
      out["decorations_on"] = w.set_decorations(true).ok() && *w.is_decorated();
      (void)w.set_size({500, 400});
      (void)w.center();
      out["size"] = eventually([&] {
        auto s = w.inner_size();
        return s && s->width == 500 && s->height == 400;
      });
      // Centred on the work area (the whole 1920x1080 screen here): the frame adds a title
      // bar, so allow for it.
      out["centred"] = eventually([&] {
        auto p = w.outer_position();
        return p && std::abs(p->x + 250 - 960) <= 8 && std::abs(p->y + 200 - 540) <= 30;
      });
      out["maximized"] = w.maximize().ok() && eventually([&] { return *w.is_maximized(); });
      out["unmaximized"] = w.unmaximize().ok() && eventually([&] { return !*w.is_maximized(); });
      out["fullscreen"] =
          w.set_fullscreen(true).ok() && eventually([&] { return *w.is_fullscreen(); });
      out["windowed"] =
          w.set_fullscreen(false).ok() && eventually([&] { return !*w.is_fullscreen(); });
      bool on_main = false;
      (void)w.with_webview([&](WebKitWebView* view, GtkWindow* window) {
        on_main = view && window && g_main_context_is_owner(g_main_context_default());
      });
      out["with_webview_on_main"] = on_main;
      out["scale"] = *w.scale_factor();
      out["url"] = *w.url();
      r.resolve(out);

      // Once the window is gone, every request answers an error.
      std::promise<void> destroyed;
      (void)w.on_window_event([&](const WindowEvent& e) {
        if (e.kind == WindowEvent::Kind::Destroyed) destroyed.set_value();
      });
      eventually([&] { return !test_app.reports().empty(); }, 10000);
      (void)w.close();
      destroyed.get_future().wait();
      Json after;
      after["title"] = w.title().ok() ? "answered" : w.title().error();
      after["url"] = w.url().ok() ? "answered" : w.url().error();
      after["show"] = w.show().ok() ? "answered" : w.show().error();
      after["listed"] = app->get_window("main").has_value();
      from_thread.set_value(after);
      (void)app->exit(0);
    });
    return true;
  };
  app.expected_reports = 99;  // the worker ends the run
  app.add_asset("index.html", test::page("var r = await call('ops'); await report(r);"));
  app.add_asset("keep.html", "<!doctype html>");
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    auto w = h.create_window(test::window("main", WebviewUrl::local("index.html")));
    if (!w) return brenk::make_error(w.error());
    // A handler on the main thread may use the handle too.
    (void)w->on_window_event([&, w = *w](const WindowEvent& e) {
      if (e.kind == WindowEvent::Kind::Resized && w.title().ok())
        seen_in_event_handler.push_back(*w.title());
    });
    auto keep = h.create_window(test::window("w-keep", WebviewUrl::local("keep.html")));
    if (!keep) return brenk::make_error(keep.error());
    return brenk::ok();
  });
  worker.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(
      from_main,
      (Json{{"set_title", true}, {"title", "from main"}, {"url", "brenk://localhost/index.html"}}));
  auto reports = app.reports();
  ASSERT_FALSE(reports.empty());
  Json out = reports.at(0)["value"];
  for (const char* key :
       {"set_title", "hide", "hidden", "show", "shown", "decorations_off", "decorations_on", "size",
        "centred", "maximized", "unmaximized", "fullscreen", "windowed", "with_webview_on_main"})
    EXPECT_EQ(out[key], true) << key;
  EXPECT_EQ(out["title"], "from thread");
  EXPECT_EQ(out["scale"], 1.0);
  EXPECT_EQ(out["url"], "brenk://localhost/index.html");
  EXPECT_EQ(from_thread.get_future().get(), (Json{{"title", "window main is closed"},
                                                  {"url", "window main is closed"},
                                                  {"show", "window main is closed"},
                                                  {"listed", false}}));
  EXPECT_FALSE(seen_in_event_handler.empty());
}

TEST(Windows, InitScriptsRunInEveryTopDocumentOnlyAfterThePageApiInOrder) {
  test::HttpServer server;
  test::TestApp app;
  app.expected_reports = 2;
  app.grant({"early"});
  app.handler = [](test::Invocation& inv) {
    if (inv.name != "early") return false;
    inv.resolve("answered");
    return true;
  };
  const std::string frame_script = R"(<!doctype html><script>
    parent.postMessage({ frame: location.protocol, order: typeof window.__order,
                         shell: typeof window.__SHELL__ }, '*');
  </script>)";
  server.add("/frame.html", frame_script);
  app.add_asset("frame.html", frame_script);
  const std::string collect = R"(
    var frames = [];
    window.addEventListener('message', function (e) { frames.push(e.data); });
    await until(function () { return frames.length >= 2; });
    frames.sort(function (a, b) { return a.frame < b.frame ? -1 : 1; });
    await report({ page: location.pathname, order: window.__order, frames: frames,
                   early: await window.__early });
    if (location.pathname === '/index.html') location.href = '/second.html';
  )";
  const std::string frames = "<iframe src='/frame.html'></iframe><iframe src='" + server.origin() +
                             "/frame.html'></iframe>";
  app.add_asset("index.html", test::page(collect, frames));
  app.add_asset("second.html", test::page(collect, frames));
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    auto s = test::window("main", WebviewUrl::local("index.html"));
    s.init_scripts = {
        "window.__order = (window.__order || []).concat(['first:' + typeof window.__SHELL__]);"
        "window.__early = window.__SHELL__.invoke('early');",
        "window.__order.push('second:' + document.readyState);"};
    auto w = h.create_window(std::move(s));
    if (!w) return brenk::make_error(w.error());
    return brenk::ok();
  });
  ASSERT_EQ(code, 0);
  auto reports = app.reports();
  ASSERT_EQ(reports.size(), 2u);
  for (std::size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(reports[i].dump());
    EXPECT_EQ(reports[i]["page"], i == 0 ? "/index.html" : "/second.html");
    EXPECT_EQ(reports[i]["order"], (Json{"first:object", "second:loading"}));
    EXPECT_EQ(reports[i]["early"], "answered");  // a call made before the page's own scripts
    EXPECT_EQ(reports[i]["frames"],
              (Json{{{"frame", "brenk:"}, {"order", "undefined"}, {"shell", "undefined"}},
                    {{"frame", "http:"}, {"order", "undefined"}, {"shell", "undefined"}}}));
  }
}

TEST(Windows, LabelsAreUniqueWhileTheirWindowLives) {
  test::TestApp app;
  Json out;
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    auto first = h.create_window(test::window("main", WebviewUrl::local("index.html")));
    auto second = h.create_window(test::window("main", WebviewUrl::local("index.html")));
    auto empty = h.create_window(test::window("", WebviewUrl::local("index.html")));
    out["first"] = first.ok();
    out["second"] = second.ok() ? "made" : second.error();
    out["empty"] = empty.ok() ? "made" : empty.error();
    out["count"] = h.windows().size();
    (void)h.create_window(test::window("w-keep", WebviewUrl::local("index.html")));
    // Once "main" is gone its label is free again.
    (void)first->on_window_event([&out, h](const WindowEvent& e) {
      if (e.kind != WindowEvent::Kind::Destroyed) return;
      out["after_close"] = h.get_window("main").has_value();
      auto again = h.create_window(test::window("main", WebviewUrl::local("index.html")));
      out["again"] = again.ok();
      (void)h.exit(0);
    });
    (void)first->close();
    return brenk::ok();
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(out, (Json{{"first", true},
                       {"second", "a window labelled \"main\" already exists"},
                       {"empty", "a window needs a label"},
                       {"count", 1},
                       {"after_close", false},
                       {"again", true}}));
}

TEST(Windows, SettingsShapeTheWindow) {
  test::TestApp app;
  app.context().default_window_icon.width = 16;
  app.context().default_window_icon.height = 16;
  app.context().default_window_icon.rgba.assign(16 * 16 * 4, 0x80);
  app.add_asset("index.html", test::page("await report(document.title);"));
  app.expected_reports = 99;
  Json out;
  std::thread worker;
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    auto s = test::window("main", WebviewUrl::local("index.html"));
    s.title = "مخزنِ کد";
    s.inner_size = {800, 600};
    s.min_inner_size = LogicalSize{480, 360};
    s.maximized = true;
    auto w = h.create_window(s);
    auto hidden = test::window("w-hidden", WebviewUrl::local("index.html"));
    hidden.visible = false;
    hidden.decorations = false;
    auto hw = h.create_window(hidden);
    if (!w || !hw) return brenk::make_error("window not made");
    worker = std::thread([w = *w, hw = *hw, h, &out] {
      out["maximized"] = eventually([&] { return *w.is_maximized(); });
      out["title"] = *w.title();
      bool icon = false;
      (void)w.with_webview([&](WebKitWebView*, GtkWindow* window) {
        GdkPixbuf* p = gtk_window_get_icon(window);
        icon = p && gdk_pixbuf_get_width(p) == 16 && gdk_pixbuf_get_height(p) == 16;
      });
      out["icon"] = icon;
      (void)w.unmaximize();
      out["restored"] = eventually([&] {
        auto s = w.inner_size();
        return !*w.is_maximized() && s->width == 800 && s->height == 600;
      });
      (void)w.set_size({100, 100});
      out["at_least_min"] = eventually([&] {
        auto s = w.inner_size();
        return s->width == 480 && s->height == 360;
      });
      out["hidden_visible"] = *hw.is_visible();
      out["hidden_decorated"] = *hw.is_decorated();
      (void)h.exit(0);
    });
    return brenk::ok();
  });
  worker.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(out, (Json{{"maximized", true},
                       {"title", "مخزنِ کد"},
                       {"icon", true},
                       {"restored", true},
                       {"at_least_min", true},
                       {"hidden_visible", false},
                       {"hidden_decorated", false}}));
}

TEST(Windows, NavigationReportsTopLevelLoadsWithWebErrorStatus) {
  test::TestApp app;
  // A port nobody listens on: its connection is refused.
  std::string closed;
  {
    test::HttpServer gone;
    closed = gone.origin() + "/";
  }
  app.add_asset("index.html", test::page("", "<iframe src='" + closed + "'></iframe>"));
  std::vector<std::pair<bool, int>> seen;
  std::vector<std::string> addresses;
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    auto w = h.create_window(test::window("main", WebviewUrl::local("index.html")));
    if (!w) return brenk::make_error(w.error());
    // Each report leads to the next step: a refused port, an offline document from memory,
    // a host that does not resolve.
    (void)w->on_navigation_completed([&, h, w = *w](const NavigationCompleted& n) {
      seen.emplace_back(n.success, n.web_error_status);
      addresses.push_back(*w.url());
      switch (seen.size()) {
        case 1:
          (void)w.navigate(closed);
          break;
        case 2:
          (void)w.load_html("<!doctype html><title>offline</title>");
          break;
        case 3:
          (void)w.navigate("http://no-such-host.invalid/");
          break;
        default:
          (void)h.exit(0);
      }
    });
    return brenk::ok();
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(seen,
            (std::vector<std::pair<bool, int>>{{true, 0}, {false, 12}, {true, 0}, {false, 13}}));
  ASSERT_EQ(addresses.size(), 4u);
  EXPECT_EQ(addresses[0], "brenk://localhost/index.html");
  EXPECT_EQ(addresses[2], "about:blank");
}

TEST(LocalScheme, ServesTheAssetsWithTheirFallbacks) {
  test::TestApp app;
  app.expected_reports = 2;
  std::string index = test::page(
      "await report({ href: location.href, title: document.title, "
      "charset: document.characterSet, script: window.__fromScript });",
      "<script src='/app.js'></script>");
  const std::string plain_title = "<title>test</title>";
  index.replace(index.find(plain_title), plain_title.size(), "<title>مخزنِ کد</title>");
  app.add_asset("index.html", index);
  app.add_asset("app.js", "window.__fromScript = 'loaded';");
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    auto a = h.create_window(test::window("main", WebviewUrl::local("index.html")));
    auto b = h.create_window(test::window("w-deep", WebviewUrl::local("deep/link/")));
    if (!a || !b) return brenk::make_error("window not made");
    return brenk::ok();
  });
  ASSERT_EQ(code, 0);
  auto reports = app.reports();
  ASSERT_EQ(reports.size(), 2u);
  std::sort(reports.begin(), reports.end(),
            [](const Json& x, const Json& y) { return x["href"] < y["href"]; });
  EXPECT_EQ(reports[0]["href"], "brenk://localhost/deep/link/");
  EXPECT_EQ(reports[1]["href"], "brenk://localhost/index.html");
  for (const auto& r : reports) {
    EXPECT_EQ(r["title"], "مخزنِ کد");
    EXPECT_EQ(r["charset"], "UTF-8");
    EXPECT_EQ(r["script"], "loaded");
  }
}

}  // namespace

namespace {

TEST(Profile, LivesUnderTheUserDataDirectoryAndClearsEverything) {
  test::HttpServer server;
  test::TestApp app;
  app.grant({"clear", false, {server.origin()}});
  app.expected_reports = 2;
  std::vector<bool> cleared;
  app.handler = [&](test::Invocation& inv) {
    if (inv.name != "clear") return false;
    auto w = inv.window;
    auto r = inv.responder;
    auto accepted = w.clear_all_browsing_data([&cleared, w, r](bool ok) {
      cleared.push_back(ok);
      r.resolve(ok);
    });
    if (!accepted) r.reject(accepted.error());
    return true;
  };
  // The first visit stores (the cookie comes with the page), clears, then goes on to a second
  // page, which finds nothing stored.
  server.add("/page.html", test::page(R"(
    sessionStorage.setItem('s', '1');
    localStorage.setItem('k', 'v');
    var mid = { stored: localStorage.getItem('k'), cookie: document.cookie };
    var r = await call('clear');
    await report({ mid: mid, cleared: r });
    location.replace('/again.html');
  )"),
             "text/html; charset=utf-8", "Set-Cookie: c=1; Max-Age=3600\r\n");
  server.add("/again.html", test::page(R"(
    await report({ stored: localStorage.getItem('k'), session: sessionStorage.getItem('s'),
                   cookie: document.cookie });
  )"));
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    auto w =
        h.create_window(test::window("main", WebviewUrl::remote(server.origin() + "/page.html")));
    if (!w) return brenk::make_error(w.error());
    return brenk::ok();
  });
  ASSERT_EQ(code, 0);
  auto reports = app.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], (Json{{"mid", {{"stored", "v"}, {"cookie", "c=1"}}},
                              {"cleared", {{"ok", true}, {"value", true}}}}));
  EXPECT_EQ(reports[1], (Json{{"stored", nullptr}, {"session", nullptr}, {"cookie", ""}}));
  EXPECT_EQ(cleared, std::vector<bool>{true});
  std::string dir = std::string(g_get_user_data_dir()) + "/io.brenk.test.platform";
  EXPECT_TRUE(g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR)) << dir;
}

}  // namespace
