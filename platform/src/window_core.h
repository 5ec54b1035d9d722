#pragma once
// Platform internals: one window with its web view, owned by the main thread.
#include <brenk/platform/window.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace brenk::platform {

class AppCore;

// The scheme and host the embedded assets are served under.
inline constexpr const char* kLocalScheme = "brenk";
inline constexpr const char* kLocalHost = "localhost";

class WindowCore : public std::enable_shared_from_this<WindowCore> {
 public:
  WindowCore(std::string label, std::weak_ptr<AppCore> app)
      : label(std::move(label)), app(std::move(app)) {}

  const std::string label;
  const std::weak_ptr<AppCore> app;

  // Main thread only.
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool destroyed = false;
  std::vector<WindowEventHandler> event_handlers;
  std::vector<std::function<void(const NavigationCompleted&)>> navigation_handlers;
  bool load_failed = false;  // the current top-level load has reported its failure
  bool focused = false, maximized = false, fullscreen = false;
  int last_width = 0, last_height = 0, last_x = 0, last_y = 0;
  int scale = 1;
  int pending_width = 0, pending_height = 0;  // asked for, not yet configured
  std::string shown_uri, shown_origin;        // the web view's address, and its origin
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;  // 0: no bound
  // A centring that waits for the window manager to give the window its new size and its
  // normal (not maximized, not fullscreen) frame; a timeout does it anyway.
  bool center_pending = false;
  int center_width = 0, center_height = 0;
  unsigned center_timeout = 0;

  // Readable from any thread.
  std::atomic<bool> gone{false};
  std::string current_uri() const {
    std::lock_guard lock(uri_mu_);
    return uri_;
  }
  void set_current_uri(std::string uri) {
    std::lock_guard lock(uri_mu_);
    uri_ = std::move(uri);
  }

  void emit(const WindowEvent& event);

 private:
  mutable std::mutex uri_mu_;
  std::string uri_;
};

// Main thread: makes the window and its web view from the settings.
Result<std::shared_ptr<WindowCore>> make_window(const std::shared_ptr<AppCore>& app,
                                                const WindowSettings& settings);

// The address a local page is served under.
std::string local_page_address(std::string_view path);
// "scheme://host:port" of an address (port -1 when it names none); empty when it does not parse.
std::string origin_of(std::string_view address);
// The origin of the program's own local content, and whether an address belongs to it.
const std::string& local_origin();
bool is_local_address(std::string_view address);

// The bridge side of a window (ipc.cpp): the transport's handler and the page scripts.
void install_bridge(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowCore>& window,
                    const WindowSettings& settings);
// Runs `script` in the page's own world of the top frame (main thread).
void run_page_script(WindowCore& window, const std::string& script);

}  // namespace brenk::platform
