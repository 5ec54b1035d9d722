#pragma once
// Platform internals shared by the platform's own sources: the application core behind every
// AppHandle, and the main-thread marshalling every handle relies on.
#include <brenk/platform/app.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;

namespace brenk::platform {

class WindowCore;

// Requests carried to the main loop. A request queued after the loop has ended, or still
// waiting when it ends, fails instead of hanging its caller.
class MainThread {
 public:
  MainThread();
  ~MainThread() { close(); }
  void bind_to_current() { id_.store(std::this_thread::get_id()); }
  bool is_current() const { return std::this_thread::get_id() == id_.load(); }
  // Queues `fn` on the main loop; false when the loop has ended. Never runs `fn` at once.
  bool post(std::function<void()> fn);
  // Runs `fn` on the main thread and waits for it; at once when called there.
  Result<void> run(std::function<void()> fn);
  // The loop has ended: waiting requests fail, and so do later ones.
  void close();
  bool closed() const;

 private:
  struct Request;
  struct Queue;
  bool enqueue(const std::shared_ptr<Request>& request);
  std::atomic<std::thread::id> id_;
  std::shared_ptr<Queue> queue_;
};

// Page listeners (per window, from plugin:event|listen) and in-process listeners.
class EventHub {
 public:
  struct PageListener {
    std::string window_label;
    std::string event;
    std::int64_t handler = 0;  // the page's own handler number
  };
  std::int64_t add_page_listener(PageListener listener);
  bool remove_page_listener(const std::string& window_label, std::int64_t id);
  void drop_window(const std::string& window_label);
  // Handler numbers listening to `event` in the window.
  std::vector<std::int64_t> page_handlers(const std::string& window_label,
                                          const std::string& event) const;
  std::vector<std::string> windows_listening(const std::string& event) const;

  int add_native(std::string event, std::function<void(const Json&)> fn);
  void remove_native(int id);
  std::vector<std::function<void(const Json&)>> native_handlers(const std::string& event) const;

 private:
  mutable std::mutex mu_;
  std::int64_t next_page_id_ = 1;
  std::map<std::int64_t, PageListener> page_;
  int next_native_id_ = 1;
  std::map<int, std::pair<std::string, std::function<void(const Json&)>>> native_;
};

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  enum class LoopState { NotStarted, Running, Ended };

  explicit AppCore(Context ctx) : context(std::move(ctx)) {}
  ~AppCore();

  Context context;
  CommandHandler handler;
  SetupRoutine setup;
  MainThread main_thread;
  EventHub events;

  // Main thread only.
  GMainLoop* loop = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool setup_done = false;

  std::atomic<LoopState> loop_state{LoopState::NotStarted};
  std::atomic<bool> exit_requested{false};
  std::atomic<int> exit_code{0};

  // Managed state.
  std::mutex state_mu;
  std::map<std::type_index, std::shared_ptr<void>> state;

  // The registry of windows by label, in the order they were made.
  mutable std::mutex windows_mu;
  std::vector<std::shared_ptr<WindowCore>> windows;

  std::shared_ptr<WindowCore> find_window(const std::string& label) const;
  // Main thread: the window is gone; ends the loop when it was the last one.
  void window_destroyed(const std::shared_ptr<WindowCore>& window);
  // Ends the loop with `code` unless an exit was asked for already.
  void request_exit(int code);
  // Main thread: closes every window and the profile once the loop has ended.
  void shut_down();
};

// The event group of the core commands ("plugin:event|..."): listen, unlisten, emit, emit_to.
void handle_event_command(Invocation& inv);

// Builds the shared profile: data under the user's data directory named by the identifier,
// and the local content scheme.
Result<void> init_web_context(AppCore& core);

// Runs the event loop on the calling thread until it is asked to end, and answers its exit
// code. Runs the setup routine once when the loop starts; a failing setup ends the loop with
// 101. The loop can run only once per application.
int run_event_loop(const std::shared_ptr<AppCore>& core);

}  // namespace brenk::platform
