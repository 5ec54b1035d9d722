// Windows with one web view each, the shared web profile, and the handles other threads use.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "app_core.h"
#include "window_core.h"

namespace brenk::platform {

namespace {

// ---- the web error status numbers reported for a failed navigation ----
//  0 unknown                      9 connection aborted
//  1 certificate name mismatch   10 connection reset
//  2 certificate expired         11 disconnected
//  4 certificate revoked         12 cannot connect
//  5 certificate invalid         13 host name not resolved
//  6 server unreachable          14 operation cancelled
//  7 timeout                     15 redirect failed
//  8 invalid server response     18 proxy authentication required
int web_error_status(const GError* error) {
  if (!error) return 0;
  const std::string domain = g_quark_to_string(error->domain);
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return 14;
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return 12;
      default:
        return 0;
    }
  }
  if (error->domain == WEBKIT_POLICY_ERROR) {
    // A load turned into a download, or stopped by a policy decision: nothing failed.
    if (error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) return 14;
    return 0;
  }
  if (error->domain == G_RESOLVER_ERROR) return 13;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return 14;
      case G_IO_ERROR_TIMED_OUT:
        return 7;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return 12;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return 6;
      case G_IO_ERROR_CONNECTION_CLOSED:
        return 10;  // also the broken pipe
      case G_IO_ERROR_NOT_CONNECTED:
        return 11;
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
        return 18;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
        return 12;
      default:
        return 0;
    }
  }
  if (error->domain == G_TLS_ERROR) return 5;
  if (domain == "soup-session-error-quark") {
    // 2 too many redirects, 4 redirect without location, 5 redirect to a bad address
    if (error->code == 2 || error->code == 4 || error->code == 5) return 15;
    return 8;
  }
  return 0;
}

int tls_error_status(GTlsCertificateFlags flags) {
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return 1;
  if (flags & G_TLS_CERTIFICATE_EXPIRED) return 2;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return 4;
  return 5;
}

// ---- signal handlers; `data` is the WindowCore, kept alive by the widget ----

WindowCore* core_of(gpointer data) { return static_cast<WindowCore*>(data); }

void report_navigation(WindowCore& w, const NavigationCompleted& done) {
  auto handlers = w.navigation_handlers;  // a handler may add another
  for (const auto& h : handlers) h(done);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = core_of(data);
  if (w->destroyed) return;
  w->destroyed = true;
  w->gone = true;
  w->emit({WindowEvent::Kind::Destroyed});
  w->event_handlers.clear();
  w->navigation_handlers.clear();
  auto self = w->shared_from_this();
  if (auto app = w->app.lock()) app->window_destroyed(self);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  core_of(data)->emit({WindowEvent::Kind::CloseRequested});
  return FALSE;  // go on and close
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = core_of(data);
  w->focused = true;
  w->emit({WindowEvent::Kind::Focused, true});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = core_of(data);
  w->focused = false;
  w->emit({WindowEvent::Kind::Focused, false});
  return FALSE;
}

void center_when_settled(WindowCore& w);

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* w = core_of(data);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  if (width == w->pending_width && height == w->pending_height)
    w->pending_width = w->pending_height = 0;
  center_when_settled(*w);
  if (width != w->last_width || height != w->last_height) {
    w->last_width = width;
    w->last_height = height;
    w->emit({WindowEvent::Kind::Resized});
  }
  if (event->x != w->last_x || event->y != w->last_y) {
    w->last_x = event->x;
    w->last_y = event->y;
    w->emit({WindowEvent::Kind::Moved});
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = core_of(data);
  w->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  w->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  center_when_settled(*w);
  return FALSE;
}

void on_scale(GObject* object, GParamSpec*, gpointer data) {
  auto* w = core_of(data);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
  if (scale != w->scale) {
    w->scale = scale;
    w->emit({WindowEvent::Kind::ScaleChanged});
  }
}

void on_uri(GObject* object, GParamSpec*, gpointer data) {
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(object));
  core_of(data)->set_current_uri(uri ? uri : "");
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = core_of(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the listeners of the old one are gone with it.
    if (auto app = w->app.lock()) app->events.drop_window(w->label);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // A failed load ends with FINISHED as well; its failure has been reported already.
    if (w->load_failed)
      w->load_failed = false;
    else
      report_navigation(*w, {true, 0});
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  auto* w = core_of(data);
  if (w->load_failed) return !w->navigation_handlers.empty();  // reported as a TLS failure
  w->load_failed = true;
  if (w->navigation_handlers.empty()) return FALSE;
  report_navigation(*w, {false, web_error_status(error)});
  return TRUE;  // the handler decides what is shown instead of WebKit's error page
}

gboolean on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags flags,
                            gpointer data) {
  auto* w = core_of(data);
  if (w->navigation_handlers.empty()) return FALSE;
  w->load_failed = true;
  report_navigation(*w, {false, tls_error_status(flags)});
  return TRUE;
}

// Centres the window's frame on the work area of its monitor, for the inner size given.
void center_window(WindowCore& w, int width, int height) {
  GtkWidget* widget = GTK_WIDGET(w.window);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                            : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int frame_w = 0, frame_h = 0;
  if (gdk && gtk_widget_get_mapped(widget)) {
    GdkRectangle outer;
    gdk_window_get_frame_extents(gdk, &outer);
    int inner_w = gdk_window_get_width(gdk), inner_h = gdk_window_get_height(gdk);
    frame_w = std::max(0, outer.width - inner_w);
    frame_h = std::max(0, outer.height - inner_h);
  }
  int x = area.x + (area.width - (width + frame_w)) / 2;
  int y = area.y + (area.height - (height + frame_h)) / 2;
  gtk_window_move(w.window, std::max(area.x, x), std::max(area.y, y));
}

// Centres a window whose centring waits, once it has the size asked for and a normal frame.
void center_when_settled(WindowCore& w) {
  if (!w.center_pending || w.maximized || w.fullscreen) return;
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  if (width != w.center_width || height != w.center_height) return;
  w.center_pending = false;
  center_window(w, width, height);
}

GdkPixbuf* icon_pixbuf(const Image& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

void keep_alive(GObject* object, const std::shared_ptr<WindowCore>& w) {
  g_object_set_data_full(object, "brenk-window-core", new std::shared_ptr<WindowCore>(w),
                         [](gpointer p) { delete static_cast<std::shared_ptr<WindowCore>*>(p); });
}

}  // namespace

void WindowCore::emit(const WindowEvent& event) {
  auto handlers = event_handlers;  // a handler may add another
  for (const auto& h : handlers) h(event);
}

std::string local_page_address(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(kLocalScheme) + "://" + kLocalHost + "/" + std::string(path);
}

std::string origin_of(std::string_view address) {
  GUri* uri = g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
  const char* host = g_uri_get_host(uri);
  gchar* lower_host = host ? g_ascii_strdown(host, -1) : g_strdup("");
  std::string origin =
      std::string(scheme) + "://" + lower_host + ":" + std::to_string(g_uri_get_port(uri));
  g_free(scheme);
  g_free(lower_host);
  g_uri_unref(uri);
  return origin;
}

const std::string& local_origin() {
  static const std::string origin = origin_of(local_page_address(""));
  return origin;
}

bool is_local_address(std::string_view address) { return origin_of(address) == local_origin(); }

void register_local_scheme(AppCore& core);  // local_scheme.cpp

Result<void> init_web_context(AppCore& core) {
  const std::string& id = core.context.config.identifier;
  if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..")
    return make_error("the product identifier cannot name a data directory: \"" + id + "\"");
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  core.web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_local_scheme(core);
  return ok();
}

Result<std::shared_ptr<WindowCore>> make_window(const std::shared_ptr<AppCore>& app,
                                                const WindowSettings& s) {
  if (s.label.empty()) return make_error("a window needs a label");
  std::shared_ptr<WindowCore> w;
  {
    // Checked and taken in one step: two windows never share a label.
    std::lock_guard lock(app->windows_mu);
    for (const auto& other : app->windows)
      if (other->label == s.label && !other->gone)
        return make_error("a window labelled \"" + s.label + "\" already exists");
    w = std::make_shared<WindowCore>(s.label, app);
    app->windows.push_back(w);
  }

  w->content = webkit_user_content_manager_new();
  install_bridge(app, w, s);
  w->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context,
                                            "user-content-manager", w->content, nullptr));
  keep_alive(G_OBJECT(w->content), w);
  g_object_unref(w->content);  // the web view holds it now

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window = GTK_WINDOW(window);
  keep_alive(G_OBJECT(window), w);
  keep_alive(G_OBJECT(w->webview), w);
  gtk_window_set_title(w->window, s.title.c_str());
  int width = std::max(1, int(s.inner_size.width + 0.5));
  int height = std::max(1, int(s.inner_size.height + 0.5));
  gtk_window_set_default_size(w->window, width, height);
  if (s.min_inner_size || s.max_inner_size) {
    GdkGeometry geometry{};
    int hints = 0;
    if (s.min_inner_size) {
      geometry.min_width = w->min_width = int(s.min_inner_size->width + 0.5);
      geometry.min_height = w->min_height = int(s.min_inner_size->height + 0.5);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_inner_size) {
      geometry.max_width = w->max_width = int(s.max_inner_size->width + 0.5);
      geometry.max_height = w->max_height = int(s.max_inner_size->height + 0.5);
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GdkWindowHints(hints));
  }
  gtk_window_set_resizable(w->window, s.resizable);
  gtk_window_set_decorated(w->window, s.decorations);
  if (s.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  if (!s.focused) gtk_window_set_focus_on_map(w->window, FALSE);
  if (GdkPixbuf* icon = icon_pixbuf(app->context.default_window_icon)) {
    gtk_window_set_icon(w->window, icon);
    g_object_unref(icon);
  }
  // File drops are left to the web view and the page in either case: WebKit passes them to
  // the page's own drag-and-drop handling.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->webview));

  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), w.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), w.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), w.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), w.get());
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale), w.get());
  g_signal_connect(w->webview, "notify::uri", G_CALLBACK(on_uri), w.get());
  g_signal_connect(w->webview, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(w->webview, "load-failed", G_CALLBACK(on_load_failed), w.get());
  g_signal_connect(w->webview, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls),
                   w.get());
  w->scale = gtk_widget_get_scale_factor(window);

  if (s.maximized) gtk_window_maximize(w->window);  // the default size stays the restored size
  gtk_widget_show(GTK_WIDGET(w->webview));
  if (s.visible) gtk_widget_show(window);
  if (s.focused) gtk_widget_grab_focus(GTK_WIDGET(w->webview));

  const std::string address =
      s.url.kind == WebviewUrl::Kind::Local ? local_page_address(s.url.value) : s.url.value;
  webkit_web_view_load_uri(w->webview, address.c_str());
  const char* now = webkit_web_view_get_uri(w->webview);
  w->set_current_uri(now ? now : address);
  return w;
}

// ---- WebviewWindow ----

namespace {
template <class T, class F>
Result<T> on_window(const std::shared_ptr<WindowCore>& w, F&& body) {
  if (!w) return make_error("no window");
  auto app = w->app.lock();
  if (!app) return make_error("window " + w->label + " is closed");
  std::optional<Result<T>> out;
  auto delivered = app->main_thread.run([&] {
    if (w->destroyed)
      out.emplace(make_error("window " + w->label + " is closed"));
    else
      out.emplace(body(*w));
  });
  if (!delivered) return make_error(delivered.error());
  return std::move(*out);
}

Result<void> done() { return ok(); }

}  // namespace

const std::string& WebviewWindow::label() const {
  static const std::string none;
  return core_ ? core_->label : none;
}

Result<std::string> WebviewWindow::url() const {
  if (!core_) return make_error("no window");
  if (core_->gone) return make_error("window " + core_->label + " is closed");
  return core_->current_uri();
}

Result<void> WebviewWindow::navigate(const std::string& address) const {
  return on_window<void>(core_, [&](WindowCore& w) {
    webkit_web_view_load_uri(w.webview, address.c_str());
    return done();
  });
}

Result<void> WebviewWindow::clear_all_browsing_data(std::function<void(bool)> finished) const {
  return on_window<void>(core_, [&](WindowCore& w) {
    WebKitWebsiteDataManager* data =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(w.webview));
    auto* callback = new std::function<void(bool)>(std::move(finished));
    webkit_website_data_manager_clear(
        data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
          std::unique_ptr<std::function<void(bool)>> cb(static_cast<std::function<void(bool)>*>(p));
          GError* error = nullptr;
          bool cleared = webkit_website_data_manager_clear_finish(
              WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
          if (error) g_error_free(error);
          if (*cb) (*cb)(cleared);
        },
        callback);
    return done();
  });
}

Result<void> WebviewWindow::load_html(const std::string& html) const {
  return on_window<void>(core_, [&](WindowCore& w) {
    webkit_web_view_load_html(w.webview, html.c_str(), nullptr);  // about:blank, no origin
    return done();
  });
}

Result<void> WebviewWindow::show() const {
  return on_window<void>(core_, [](WindowCore& w) {
    gtk_widget_show(GTK_WIDGET(w.window));
    return done();
  });
}

Result<void> WebviewWindow::hide() const {
  return on_window<void>(core_, [](WindowCore& w) {
    gtk_widget_hide(GTK_WIDGET(w.window));
    return done();
  });
}

Result<void> WebviewWindow::set_focus() const {
  return on_window<void>(core_, [](WindowCore& w) {
    gtk_window_present(w.window);
    gtk_widget_grab_focus(GTK_WIDGET(w.webview));
    return done();
  });
}

Result<void> WebviewWindow::close() const {
  return on_window<void>(core_, [](WindowCore& w) {
    gtk_window_close(w.window);
    return done();
  });
}

Result<void> WebviewWindow::set_title(const std::string& title) const {
  return on_window<void>(core_, [&](WindowCore& w) {
    gtk_window_set_title(w.window, title.c_str());
    return done();
  });
}

Result<void> WebviewWindow::set_decorations(bool on) const {
  return on_window<void>(core_, [&](WindowCore& w) {
    gtk_window_set_decorated(w.window, on);
    return done();
  });
}

Result<void> WebviewWindow::maximize() const {
  return on_window<void>(core_, [](WindowCore& w) {
    gtk_window_maximize(w.window);
    return done();
  });
}

Result<void> WebviewWindow::unmaximize() const {
  return on_window<void>(core_, [](WindowCore& w) {
    gtk_window_unmaximize(w.window);
    return done();
  });
}

Result<void> WebviewWindow::set_fullscreen(bool on) const {
  return on_window<void>(core_, [&](WindowCore& w) {
    if (on)
      gtk_window_fullscreen(w.window);
    else
      gtk_window_unfullscreen(w.window);
    return done();
  });
}

Result<void> WebviewWindow::set_size(LogicalSize inner) const {
  if (!(inner.width >= 1 && inner.height >= 1 && inner.width <= 100000 && inner.height <= 100000))
    return make_error("window size out of range");
  return on_window<void>(core_, [&](WindowCore& w) {
    int width = int(inner.width + 0.5), height = int(inner.height + 0.5);
    gtk_window_resize(w.window, width, height);
    w.pending_width = width;
    w.pending_height = height;
    return done();
  });
}

Result<void> WebviewWindow::center() const {
  return on_window<void>(core_, [](WindowCore& w) {
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    if (w.pending_width > 0) {
      width = w.pending_width;
      height = w.pending_height;
    }
    // The size the window will get: a pending request is held to the size bounds.
    if (w.min_width > 0) width = std::max(width, w.min_width);
    if (w.min_height > 0) height = std::max(height, w.min_height);
    if (w.max_width > 0) width = std::min(width, w.max_width);
    if (w.max_height > 0) height = std::min(height, w.max_height);
    // The frame and the size change only once the window manager has carried out the requests
    // before this one (leaving fullscreen or maximized, a resize): centring waits for them, so
    // that it measures the frame the window ends up with.
    w.center_pending = true;
    w.center_width = width;
    w.center_height = height;
    center_when_settled(w);
    if (w.center_timeout != 0) g_source_remove(w.center_timeout);
    w.center_timeout = 0;
    if (w.center_pending) {
      w.center_timeout = g_timeout_add_full(
          G_PRIORITY_DEFAULT, 1000,
          [](gpointer data) -> gboolean {
            auto core = static_cast<std::weak_ptr<WindowCore>*>(data)->lock();
            if (!core || core->destroyed) return G_SOURCE_REMOVE;
            core->center_timeout = 0;
            if (core->center_pending) {
              // The window manager kept another size: centre what the window has.
              gtk_window_get_size(core->window, &core->center_width, &core->center_height);
              center_when_settled(*core);
              core->center_pending = false;
            }
            return G_SOURCE_REMOVE;
          },
          new std::weak_ptr<WindowCore>(w.shared_from_this()),
          [](gpointer data) { delete static_cast<std::weak_ptr<WindowCore>*>(data); });
    }
    return done();
  });
}

Result<std::string> WebviewWindow::title() const {
  return on_window<std::string>(core_, [](WindowCore& w) -> Result<std::string> {
    const char* t = gtk_window_get_title(w.window);
    return std::string(t ? t : "");
  });
}

Result<bool> WebviewWindow::is_visible() const {
  return on_window<bool>(core_, [](WindowCore& w) -> Result<bool> {
    return bool(gtk_widget_get_visible(GTK_WIDGET(w.window)));
  });
}

Result<bool> WebviewWindow::is_maximized() const {
  return on_window<bool>(
      core_, [](WindowCore& w) -> Result<bool> { return bool(gtk_window_is_maximized(w.window)); });
}

Result<bool> WebviewWindow::is_fullscreen() const {
  return on_window<bool>(core_, [](WindowCore& w) -> Result<bool> { return w.fullscreen; });
}

Result<bool> WebviewWindow::is_focused() const {
  return on_window<bool>(core_, [](WindowCore& w) -> Result<bool> {
    return bool(gtk_window_has_toplevel_focus(w.window));
  });
}

Result<bool> WebviewWindow::is_decorated() const {
  return on_window<bool>(core_, [](WindowCore& w) -> Result<bool> {
    return bool(gtk_window_get_decorated(w.window));
  });
}

Result<LogicalSize> WebviewWindow::inner_size() const {
  return on_window<LogicalSize>(core_, [](WindowCore& w) -> Result<LogicalSize> {
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    return LogicalSize{double(width), double(height)};
  });
}

Result<LogicalPosition> WebviewWindow::outer_position() const {
  return on_window<LogicalPosition>(core_, [](WindowCore& w) -> Result<LogicalPosition> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    if (gdk && gtk_widget_get_mapped(GTK_WIDGET(w.window))) {
      GdkRectangle outer;
      gdk_window_get_frame_extents(gdk, &outer);
      return LogicalPosition{double(outer.x), double(outer.y)};
    }
    int x = 0, y = 0;
    gtk_window_get_position(w.window, &x, &y);
    return LogicalPosition{double(x), double(y)};
  });
}

Result<double> WebviewWindow::scale_factor() const {
  return on_window<double>(core_, [](WindowCore& w) -> Result<double> {
    return double(gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
  });
}

Result<void> WebviewWindow::on_window_event(WindowEventHandler handler) const {
  return on_window<void>(core_, [&](WindowCore& w) {
    w.event_handlers.push_back(std::move(handler));
    return done();
  });
}

Result<void> WebviewWindow::on_navigation_completed(
    std::function<void(const NavigationCompleted&)> handler) const {
  return on_window<void>(core_, [&](WindowCore& w) {
    w.navigation_handlers.push_back(std::move(handler));
    return done();
  });
}

Result<void> WebviewWindow::with_webview(std::function<void(WebKitWebView*, GtkWindow*)> fn) const {
  return on_window<void>(core_, [&](WindowCore& w) {
    fn(w.webview, w.window);
    return done();
  });
}

}  // namespace brenk::platform
