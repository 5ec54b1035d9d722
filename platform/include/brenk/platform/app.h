#pragma once
// The running application: managed state, windows, events and the event loop.
#include <brenk/platform/context.h>
#include <brenk/platform/invoke.h>
#include <brenk/platform/window.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace brenk::platform {

class AppCore;  // platform internals

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const Context& context() const;
  const ProductConfig& config() const { return context().config; }

  // Managed state keyed by type: a second value of a registered type is dropped (false).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

  Result<WebviewWindow> create_window(WindowSettings settings) const;
  std::optional<WebviewWindow> get_window(const std::string& label) const;
  std::vector<WebviewWindow> windows() const;

  // Events to pages: every window's listeners, and in-process listeners.
  Result<void> emit(const std::string& event, const Json& payload) const;
  Result<void> emit_to(const std::string& label, const std::string& event,
                       const Json& payload) const;
  int listen(const std::string& event, std::function<void(const Json&)> handler) const;
  void unlisten(int id) const;

  // Asks the event loop to end with `code`; fails when the loop is not running any more.
  Result<void> exit(int code) const;
  // What the platform does before the process ends (used when exit cannot be delivered).
  void cleanup_before_exit() const;

  // Runs `fn` on the main thread; waits for it unless called there (then it runs at once).
  Result<void> run_on_main_thread(std::function<void()> fn) const;

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

// The program's own command handler: true when it knows the name (it then answers, now or
// later); false lets the platform answer "Command <name> not found".
using CommandHandler = std::function<bool(Invocation&)>;
using SetupRoutine = std::function<Result<void>(AppHandle&)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  // Runs the event loop on the calling thread and ends the process with its exit code.
  [[noreturn]] void run();
  AppHandle handle() const { return AppHandle(core_); }

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  // The defaults: the core command groups path, event, window, webview, app, resources, image,
  // menu (no tray).
  static Builder with_defaults();
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupRoutine routine);
  Result<App> build(Context context);

 private:
  CommandHandler handler_;
  SetupRoutine setup_;
};

}  // namespace brenk::platform
