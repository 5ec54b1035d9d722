#pragma once
// Windows with one web view each. A WebviewWindow is a reference-counted handle that any thread
// may use: requests are carried out on the main thread (at once when made there) and the caller
// waits for the answer. Every operation answers an error once the window is gone.
#include <brenk/platform/result.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace brenk::platform {

struct LogicalSize {
  double width = 0, height = 0;
};
struct LogicalPosition {
  double x = 0, y = 0;
};

// Where a web view opens: a remote address, or a page of the embedded assets.
struct WebviewUrl {
  enum class Kind { Remote, Local } kind = Kind::Local;
  std::string value;  // the address, or the local page path such as "index.html"
  static WebviewUrl remote(std::string address) { return {Kind::Remote, std::move(address)}; }
  static WebviewUrl local(std::string path) { return {Kind::Local, std::move(path)}; }
};

struct WindowSettings {
  std::string label;
  WebviewUrl url = WebviewUrl::local("index.html");
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool resizable = true;
  bool center = false;
  bool drag_drop_handler = true;  // the platform's native file drop handling
  // Run at document start in the top frame only, in this order, after the page API script.
  std::vector<std::string> init_scripts;
};

// Window events delivered on the main thread.
struct WindowEvent {
  enum class Kind { Focused, Resized, Moved, CloseRequested, Destroyed, ScaleChanged, Theme };
  Kind kind;
  bool focused = false;  // for Focused: true when the window gained focus
};
using WindowEventHandler = std::function<void(const WindowEvent&)>;

// WebKit's load result mapped to the web error status numbers of the offline page.
struct NavigationCompleted {
  bool success = false;
  int web_error_status = 0;  // 13 host name not resolved, 14 cancelled, ...
};

class WindowCore;  // platform internals

class WebviewWindow {
 public:
  WebviewWindow() = default;
  explicit WebviewWindow(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

  const std::string& label() const;  // never changes, answered without the main thread
  bool valid() const { return core_ != nullptr; }

  // The web view's current address (answered at once on the main thread).
  Result<std::string> url() const;
  Result<void> navigate(const std::string& address) const;
  // Clears every kind of website data of the web view's profile; `done` runs on the main
  // thread with whether the clearing succeeded, once it has finished. The request itself
  // answers whether it was accepted.
  Result<void> clear_all_browsing_data(std::function<void(bool)> done = {}) const;
  // Loads an HTML document from memory, with no origin of the page it replaces.
  Result<void> load_html(const std::string& html) const;

  Result<void> show() const;
  Result<void> hide() const;
  Result<void> set_focus() const;
  Result<void> close() const;  // the same close request as the user's
  Result<void> set_title(const std::string& title) const;
  Result<void> set_decorations(bool on) const;
  Result<void> maximize() const;
  Result<void> unmaximize() const;
  Result<void> set_fullscreen(bool on) const;
  Result<void> set_size(LogicalSize inner) const;
  Result<void> center() const;  // on its monitor's work area

  Result<std::string> title() const;
  Result<bool> is_visible() const;
  Result<bool> is_maximized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_focused() const;
  Result<bool> is_decorated() const;
  Result<LogicalSize> inner_size() const;
  Result<LogicalPosition> outer_position() const;
  Result<double> scale_factor() const;

  Result<void> on_window_event(WindowEventHandler handler) const;
  // Top-level navigations only; the handler runs on the main thread.
  Result<void> on_navigation_completed(std::function<void(const NavigationCompleted&)> h) const;
  // Runs `fn` with the native objects on the main thread.
  Result<void> with_webview(std::function<void(WebKitWebView*, GtkWindow*)> fn) const;

  const std::shared_ptr<WindowCore>& core() const { return core_; }

 private:
  std::shared_ptr<WindowCore> core_;
};

}  // namespace brenk::platform
