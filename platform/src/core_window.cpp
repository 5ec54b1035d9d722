// The window and webview groups: queries about windows, their web views and the monitors,
// answered from the window handles and, where a handle has no such query, from GTK on the
// main thread. Positions and sizes are in physical pixels.
#include <brenk/platform/app.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core_groups.h"

namespace brenk::platform {
namespace {

Json xy(double x, double y) { return {{"x", x}, {"y", y}}; }
Json wh(double w, double h) { return {{"width", w}, {"height", h}}; }

// The window the call is about: "label" when given, else the caller's own.
Result<WebviewWindow> target_window(const Invocation& inv) {
  auto label = inv.args.optional_string("label");
  if (!label) return Error{label.error()};
  if (!*label) {
    if (!inv.window.valid()) return make_error(inv.name + ": no calling window");
    return inv.window;
  }
  if (!inv.app) return make_error(inv.name + ": no application");
  auto w = inv.app->get_window(**label);
  if (!w) return make_error(inv.name + ": no window labelled " + **label);
  return *w;
}

// Runs `fn` on the main thread with the target window's native objects.
template <class Fn>
Result<Json> native(const Invocation& inv, Fn fn) {
  auto w = target_window(inv);
  if (!w) return Error{w.error()};
  Result<Json> out = make_error(inv.name + ": the window is gone");
  auto r = w->with_webview([&](WebKitWebView* view, GtkWindow* window) {
    if (view && window) out = fn(view, window);
  });
  if (!r) return Error{r.error()};
  return out;
}

// Runs `fn` on the main thread with the default display.
template <class Fn>
Result<Json> on_display(const Invocation& inv, Fn fn) {
  if (!inv.app) return make_error(inv.name + ": no application");
  Result<Json> out = make_error(inv.name + ": no display");
  auto r = inv.app->run_on_main_thread([&] {
    if (GdkDisplay* display = gdk_display_get_default()) out = fn(display);
  });
  if (!r) return Error{r.error()};
  return out;
}

// A handle query turned into a JSON answer.
template <class T, class Fn>
Result<Json> query(const Invocation& inv, Fn fn) {
  auto w = target_window(inv);
  if (!w) return Error{w.error()};
  Result<T> value = fn(*w);
  if (!value) return Error{value.error()};
  return Json(*value);
}

Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(monitor, &geo);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {
      {"name", model ? Json(model) : Json(nullptr)},
      {"position", xy(geo.x * s, geo.y * s)},
      {"size", wh(geo.width * s, geo.height * s)},
      {"workArea",
       {{"position", xy(work.x * s, work.y * s)}, {"size", wh(work.width * s, work.height * s)}}},
      {"scaleFactor", s}};
}

GdkWindowState gdk_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// --- window ---

Result<Json> not_here(const Invocation& inv) { return unavailable(inv); }

Result<Json> window_get_all(const Invocation& inv) {
  if (!inv.app) return make_error(inv.name + ": no application");
  Json labels = Json::array();
  for (const auto& w : inv.app->windows()) labels.push_back(w.label());
  return labels;
}

Result<Json> window_title(const Invocation& inv) {
  return query<std::string>(inv, [](const WebviewWindow& w) { return w.title(); });
}
Result<Json> window_is_visible(const Invocation& inv) {
  return query<bool>(inv, [](const WebviewWindow& w) { return w.is_visible(); });
}
Result<Json> window_is_maximized(const Invocation& inv) {
  return query<bool>(inv, [](const WebviewWindow& w) { return w.is_maximized(); });
}
Result<Json> window_is_fullscreen(const Invocation& inv) {
  return query<bool>(inv, [](const WebviewWindow& w) { return w.is_fullscreen(); });
}
Result<Json> window_is_focused(const Invocation& inv) {
  return query<bool>(inv, [](const WebviewWindow& w) { return w.is_focused(); });
}
Result<Json> window_is_decorated(const Invocation& inv) {
  return query<bool>(inv, [](const WebviewWindow& w) { return w.is_decorated(); });
}
Result<Json> window_scale_factor(const Invocation& inv) {
  return query<double>(inv, [](const WebviewWindow& w) { return w.scale_factor(); });
}

Result<Json> window_inner_size(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    int w = 0, h = 0, s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    gtk_window_get_size(window, &w, &h);
    return wh(w * s, h * s);
  });
}

Result<Json> window_outer_size(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkRectangle frame{0, 0, 0, 0};
    if (gdk)
      gdk_window_get_frame_extents(gdk, &frame);
    else
      gtk_window_get_size(window, &frame.width, &frame.height);
    return wh(frame.width * s, frame.height * s);
  });
}

Result<Json> window_inner_position(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    int x = 0, y = 0, s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
      gdk_window_get_origin(gdk, &x, &y);
    return xy(x * s, y * s);
  });
}

Result<Json> window_outer_position(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    GdkRectangle frame{0, 0, 0, 0};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
      gdk_window_get_frame_extents(gdk, &frame);
    else
      gtk_window_get_position(window, &frame.x, &frame.y);
    return xy(frame.x * s, frame.y * s);
  });
}

Result<Json> window_is_minimized(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    return Json((gdk_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  });
}

Result<Json> window_is_always_on_top(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    return Json((gdk_state(window) & GDK_WINDOW_STATE_ABOVE) != 0);
  });
}

Result<Json> window_is_resizable(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    return Json(static_cast<bool>(gtk_window_get_resizable(window)));
  });
}

// GTK maximizes only windows that can be resized.
Result<Json> window_is_maximizable(const Invocation& inv) { return window_is_resizable(inv); }

// GTK offers no way to forbid minimizing: every window can be.
Result<Json> window_is_minimizable(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow*) -> Result<Json> { return Json(true); });
}

Result<Json> window_is_closable(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    return Json(static_cast<bool>(gtk_window_get_deletable(window)));
  });
}

Result<Json> window_is_enabled(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    return Json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(window))));
  });
}

Result<Json> window_theme(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
    gboolean dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
                 nullptr);
    std::string theme = name ? name : "";
    g_free(name);
    bool is_dark = dark || theme.ends_with("-dark") || theme.ends_with(":dark");
    return Json(is_dark ? "dark" : "light");
  });
}

Result<Json> window_current_monitor(const Invocation& inv) {
  return native(inv, [](WebKitWebView*, GtkWindow* window) -> Result<Json> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return Json(nullptr);
    return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
  });
}

Result<Json> window_primary_monitor(const Invocation& inv) {
  return on_display(inv, [](GdkDisplay* display) -> Result<Json> {
    return monitor_json(gdk_display_get_primary_monitor(display));
  });
}

Result<Json> window_available_monitors(const Invocation& inv) {
  return on_display(inv, [](GdkDisplay* display) -> Result<Json> {
    Json list = Json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return list;
  });
}

Result<Json> window_monitor_from_point(const Invocation& inv) {
  auto x = required_number(inv, "x");
  if (!x) return Error{x.error()};
  auto y = required_number(inv, "y");
  if (!y) return Error{y.error()};
  return on_display(inv, [&](GdkDisplay* display) -> Result<Json> {
    // The point is physical; GDK speaks in its own scaled units.
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle geo;
      gdk_monitor_get_geometry(m, &geo);
      const int s = gdk_monitor_get_scale_factor(m);
      if (*x >= geo.x * s && *x < (geo.x + geo.width) * s && *y >= geo.y * s &&
          *y < (geo.y + geo.height) * s)
        return monitor_json(m);
    }
    return Json(nullptr);
  });
}

Result<Json> window_cursor_position(const Invocation& inv) {
  return on_display(inv, [&](GdkDisplay* display) -> Result<Json> {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return make_error(inv.name + ": no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    const int s = m ? gdk_monitor_get_scale_factor(m) : 1;
    return xy(x * s, y * s);
  });
}

Result<Json> window_internal_toggle_maximize(const Invocation& inv) {
  auto w = target_window(inv);
  if (!w) return Error{w.error()};
  auto resizable = window_is_resizable(inv);
  if (!resizable) return Error{resizable.error()};
  if (!resizable->get<bool>()) return Json(nullptr);
  auto maximized = w->is_maximized();
  if (!maximized) return Error{maximized.error()};
  auto r = *maximized ? w->unmaximize() : w->maximize();
  if (!r) return Error{r.error()};
  return Json(nullptr);
}

constexpr CoreEntry kWindow[] = {
    {"activity_name", not_here},  // a mobile-system notion
    {"available_monitors", window_available_monitors},
    {"current_monitor", window_current_monitor},
    {"cursor_position", window_cursor_position},
    {"get_all_windows", window_get_all},
    {"inner_position", window_inner_position},
    {"inner_size", window_inner_size},
    {"internal_toggle_maximize", window_internal_toggle_maximize},
    {"is_always_on_top", window_is_always_on_top},
    {"is_closable", window_is_closable},
    {"is_decorated", window_is_decorated},
    {"is_enabled", window_is_enabled},
    {"is_focused", window_is_focused},
    {"is_fullscreen", window_is_fullscreen},
    {"is_maximizable", window_is_maximizable},
    {"is_maximized", window_is_maximized},
    {"is_minimizable", window_is_minimizable},
    {"is_minimized", window_is_minimized},
    {"is_resizable", window_is_resizable},
    {"is_visible", window_is_visible},
    {"monitor_from_point", window_monitor_from_point},
    {"outer_position", window_outer_position},
    {"outer_size", window_outer_size},
    {"primary_monitor", window_primary_monitor},
    {"scale_factor", window_scale_factor},
    {"scene_identifier", not_here},  // a mobile-system notion
    {"theme", window_theme},
    {"title", window_title},
};

// --- webview ---

Result<Json> webview_get_all(const Invocation& inv) {
  if (!inv.app) return make_error(inv.name + ": no application");
  Json list = Json::array();
  for (const auto& w : inv.app->windows())
    list.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
  return list;
}

Result<Json> webview_position(const Invocation& inv) {
  return native(inv, [](WebKitWebView* view, GtkWindow* window) -> Result<Json> {
    int x = 0, y = 0, s = gtk_widget_get_scale_factor(GTK_WIDGET(view));
    gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(window), 0, 0, &x, &y);
    return xy(x * s, y * s);
  });
}

Result<Json> webview_size(const Invocation& inv) {
  return native(inv, [](WebKitWebView* view, GtkWindow*) -> Result<Json> {
    GtkWidget* w = GTK_WIDGET(view);
    const int s = gtk_widget_get_scale_factor(w);
    return wh(gtk_widget_get_allocated_width(w) * s, gtk_widget_get_allocated_height(w) * s);
  });
}

constexpr char kDevtoolsOpen[] = "brenk-devtools-open";

void devtools_closed(WebKitWebInspector*, gpointer view) {
  g_object_set_data(G_OBJECT(view), kDevtoolsOpen, nullptr);
}

Result<Json> webview_internal_toggle_devtools(const Invocation& inv) {
  return native(inv, [](WebKitWebView* view, GtkWindow*) -> Result<Json> {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!webkit_settings_get_enable_developer_extras(settings))
      webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    if (!g_object_get_data(G_OBJECT(inspector), "brenk-devtools-watched")) {
      g_object_set_data(G_OBJECT(inspector), "brenk-devtools-watched", GINT_TO_POINTER(1));
      g_signal_connect(inspector, "closed", G_CALLBACK(devtools_closed), view);
    }
    if (g_object_get_data(G_OBJECT(view), kDevtoolsOpen)) {
      webkit_web_inspector_close(inspector);
      g_object_set_data(G_OBJECT(view), kDevtoolsOpen, nullptr);
    } else {
      webkit_web_inspector_show(inspector);
      g_object_set_data(G_OBJECT(view), kDevtoolsOpen, GINT_TO_POINTER(1));
    }
    return Json(nullptr);
  });
}

constexpr CoreEntry kWebview[] = {
    {"get_all_webviews", webview_get_all},
    {"internal_toggle_devtools", webview_internal_toggle_devtools},
    {"webview_position", webview_position},
    {"webview_size", webview_size},
};

}  // namespace

bool handle_window_command(std::string_view command, Invocation& inv) {
  return run_core_command(kWindow, command, inv);
}

bool handle_webview_command(std::string_view command, Invocation& inv) {
  return run_core_command(kWebview, command, inv);
}

}  // namespace brenk::platform
