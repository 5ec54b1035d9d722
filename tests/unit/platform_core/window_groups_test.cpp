// The window and webview groups answer a page's queries about real windows.
#include <gtest/gtest.h>

#include "harness.h"

using brenk::platform::WebviewUrl;
using test::Json;

namespace {

const char* const kWindowCommands[] = {"title",
                                       "is_visible",
                                       "is_maximized",
                                       "is_fullscreen",
                                       "is_focused",
                                       "is_decorated",
                                       "inner_size",
                                       "outer_size",
                                       "inner_position",
                                       "outer_position",
                                       "scale_factor",
                                       "is_minimized",
                                       "is_resizable",
                                       "is_maximizable",
                                       "is_minimizable",
                                       "is_closable",
                                       "is_enabled",
                                       "is_always_on_top",
                                       "theme",
                                       "current_monitor",
                                       "primary_monitor",
                                       "available_monitors",
                                       "cursor_position",
                                       "get_all_windows",
                                       "monitor_from_point",
                                       "internal_toggle_maximize",
                                       "activity_name",
                                       "scene_identifier"};
const char* const kWebviewCommands[] = {"get_all_webviews", "webview_size", "webview_position",
                                        "internal_toggle_devtools"};

TEST(WindowGroups, QueriesAnswerFromTheRealWindows) {
  test::TestApp app;
  for (const char* c : kWindowCommands) app.grant({std::string("plugin:window|") + c});
  for (const char* c : kWebviewCommands) app.grant({std::string("plugin:webview|") + c});

  app.add_asset("idle.html", "<!doctype html><title>idle</title>");
  app.add_asset("index.html",
                test::page(R"(
    var names = )" +
                           Json(std::vector<std::string>(std::begin(kWindowCommands),
                                                         std::end(kWindowCommands) - 4))
                               .dump() +
                           R"(;
    var out = {};
    for (const n of names) out[n] = await call('plugin:window|' + n);
    out.monitor_from_point = await call('plugin:window|monitor_from_point', { x: 1, y: 1 });
    out.monitor_far_away = await call('plugin:window|monitor_from_point', { x: -99999, y: 1 });
    out.monitor_bad = await call('plugin:window|monitor_from_point', { x: 'a', y: 1 });
    out.other_title = await call('plugin:window|title', { label: 'w-second' });
    out.missing = await call('plugin:window|title', { label: 'nope' });
    out.activity = await call('plugin:window|activity_name');
    out.scene = await call('plugin:window|scene_identifier');
    out.webviews = await call('plugin:webview|get_all_webviews');
    out.webview_size = await call('plugin:webview|webview_size');
    out.webview_position = await call('plugin:webview|webview_position');
    out.toggle = await call('plugin:window|internal_toggle_maximize');
    var maximized = false;
    for (var i = 0; i < 100 && !maximized; i++) {
      var r = await call('plugin:window|is_maximized');
      maximized = r.ok && r.value === true;
      if (!maximized) await sleep(50);
    }
    out.maximized_after_toggle = maximized;
    out.devtools_open = await call('plugin:webview|internal_toggle_devtools');
    out.devtools_close = await call('plugin:webview|internal_toggle_devtools');
    await report(out);
  )"));

  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    auto second = test::window("w-second", WebviewUrl::local("idle.html"));
    second.title = "second";
    if (auto r = h.create_window(second); !r) return brenk::make_error(r.error());
    auto main = test::window("main", WebviewUrl::local("index.html"));
    main.title = "Main title";
    if (auto r = h.create_window(main); !r) return brenk::make_error(r.error());
    return brenk::ok();
  });
  ASSERT_EQ(code, 0);
  auto reports = app.reports();
  ASSERT_EQ(reports.size(), 1u);
  const Json& out = reports[0];
  SCOPED_TRACE(out.dump(1));
  auto value = [&](const char* key) -> Json {
    EXPECT_EQ(out[key]["ok"], true) << key;
    return out[key]["value"];
  };

  EXPECT_EQ(value("title"), "Main title");
  EXPECT_EQ(value("is_visible"), true);
  EXPECT_EQ(value("is_maximized"), false);
  EXPECT_EQ(value("is_fullscreen"), false);
  EXPECT_EQ(value("is_decorated"), true);
  EXPECT_EQ(value("is_minimized"), false);
  EXPECT_EQ(value("is_resizable"), true);
  EXPECT_EQ(value("is_maximizable"), true);
  EXPECT_EQ(value("is_minimizable"), true);
  EXPECT_EQ(value("is_closable"), true);
  EXPECT_EQ(value("is_enabled"), true);
  EXPECT_EQ(value("is_always_on_top"), false);
  EXPECT_TRUE(value("is_focused").is_boolean());
  EXPECT_TRUE(value("theme") == "light" || value("theme") == "dark");
  const double scale = value("scale_factor").get<double>();
  EXPECT_GE(scale, 1);
  EXPECT_EQ(value("inner_size"), (Json{{"width", 640 * scale}, {"height", 480 * scale}}));
  EXPECT_GE(value("outer_size")["width"].get<double>(), 640 * scale);
  EXPECT_TRUE(value("inner_position").contains("x"));
  EXPECT_TRUE(value("outer_position").contains("y"));
  EXPECT_TRUE(value("cursor_position").contains("x"));

  Json monitors = value("available_monitors");
  ASSERT_GE(monitors.size(), 1u);
  EXPECT_GT(monitors[0]["size"]["width"].get<double>(), 0);
  EXPECT_TRUE(monitors[0].contains("workArea"));
  EXPECT_EQ(value("current_monitor")["size"], monitors[0]["size"]);
  EXPECT_TRUE(value("primary_monitor").is_object() || value("primary_monitor").is_null());
  EXPECT_EQ(value("monitor_from_point")["position"], monitors[0]["position"]);
  EXPECT_TRUE(value("monitor_far_away").is_null());
  EXPECT_EQ(out["monitor_bad"]["ok"], false);

  Json windows = value("get_all_windows");
  EXPECT_EQ(windows, (Json{"w-second", "main"}));
  EXPECT_EQ(value("other_title"), "second");
  EXPECT_EQ(out["missing"],
            (Json{{"ok", false}, {"error", "plugin:window|title: no window labelled nope"}}));
  EXPECT_EQ(out["activity"],
            (Json{{"ok", false},
                  {"error", "plugin:window|activity_name is not available in this shell"}}));
  EXPECT_EQ(out["scene"]["ok"], false);

  EXPECT_EQ(value("webviews"), (Json{{{"label", "w-second"}, {"windowLabel", "w-second"}},
                                     {{"label", "main"}, {"windowLabel", "main"}}}));
  EXPECT_EQ(value("webview_size"), value("inner_size"));
  EXPECT_EQ(value("webview_position"), (Json{{"x", 0}, {"y", 0}}));
  EXPECT_TRUE(value("toggle").is_null());
  EXPECT_EQ(out["maximized_after_toggle"], true);
  EXPECT_TRUE(value("devtools_open").is_null());
  EXPECT_TRUE(value("devtools_close").is_null());
}

}  // namespace
