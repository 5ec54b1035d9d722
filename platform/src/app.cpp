// The application: builder, event loop, managed state and main-thread marshalling.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <optional>

#include "app_core.h"
#include "window_core.h"

namespace brenk::platform {

namespace {
constexpr const char* kLoopEnded = "the event loop is not running";
}

// ---- main-thread marshalling ----

struct MainThread::Queue {
  std::mutex mu;
  bool closed = false;
  std::set<std::shared_ptr<Request>> pending;
};

struct MainThread::Request {
  enum { Queued, Taken, Failed };
  std::function<void()> fn;
  std::atomic<int> state{Queued};
  std::optional<std::promise<bool>> done;  // set when a caller waits
  std::shared_ptr<Queue> queue;

  // Exactly one of run() and fail() acts.
  static void run(const std::shared_ptr<Request>& self) { self->run_once(self); }
  void run_once(const std::shared_ptr<Request>& self) {
    int expected = Queued;
    if (!state.compare_exchange_strong(expected, Taken)) return;
    {
      std::lock_guard lock(queue->mu);
      queue->pending.erase(self);
    }
    try {
      fn();
    } catch (...) {
      // A request must not unwind through the main loop; its caller still gets its answer.
    }
    fn = nullptr;
    if (done) done->set_value(true);
  }
  void fail() {
    int expected = Queued;
    if (!state.compare_exchange_strong(expected, Failed)) return;
    fn = nullptr;
    if (done) done->set_value(false);
  }
};

MainThread::MainThread() : id_(std::this_thread::get_id()), queue_(std::make_shared<Queue>()) {}

bool MainThread::closed() const {
  std::lock_guard lock(queue_->mu);
  return queue_->closed;
}

bool MainThread::enqueue(const std::shared_ptr<Request>& request) {
  request->queue = queue_;
  {
    std::lock_guard lock(queue_->mu);
    if (queue_->closed) return false;
    queue_->pending.insert(request);
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](void* data) -> gboolean {
        Request::run(*static_cast<std::shared_ptr<Request>*>(data));
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Request>(request),
      [](void* data) { delete static_cast<std::shared_ptr<Request>*>(data); });
  return true;
}

bool MainThread::post(std::function<void()> fn) {
  auto request = std::make_shared<Request>();
  request->fn = std::move(fn);
  return enqueue(request);
}

Result<void> MainThread::run(std::function<void()> fn) {
  if (is_current()) {
    fn();
    return ok();
  }
  auto request = std::make_shared<Request>();
  request->fn = std::move(fn);
  request->done.emplace();
  auto answered = request->done->get_future();
  if (!enqueue(request)) return make_error(kLoopEnded);
  if (!answered.get()) return make_error(kLoopEnded);
  return ok();
}

void MainThread::close() {
  std::set<std::shared_ptr<Request>> waiting;
  {
    std::lock_guard lock(queue_->mu);
    queue_->closed = true;
    waiting.swap(queue_->pending);
  }
  for (const auto& request : waiting) request->fail();
}

// ---- application core ----

AppCore::~AppCore() = default;

std::shared_ptr<WindowCore> AppCore::find_window(const std::string& label) const {
  std::lock_guard lock(windows_mu);
  for (const auto& w : windows)
    if (w->label == label && !w->gone) return w;
  return nullptr;
}

void AppCore::window_destroyed(const std::shared_ptr<WindowCore>& window) {
  bool none_left;
  {
    std::lock_guard lock(windows_mu);
    std::erase(windows, window);
    none_left = windows.empty();
  }
  events.drop_window(window->label);
  // Closing the last window ends the program, as the user expects.
  if (none_left && setup_done && loop_state == LoopState::Running) request_exit(0);
}

void AppCore::request_exit(int code) {
  if (!exit_requested.exchange(true)) exit_code = code;
  if (loop_state == LoopState::Running && setup_done) g_main_loop_quit(loop);
}

void AppCore::shut_down() {
  std::vector<std::shared_ptr<WindowCore>> open;
  {
    std::lock_guard lock(windows_mu);
    open = windows;
  }
  for (const auto& w : open)
    if (!w->destroyed && w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
  // Let the web views go before their profile does.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (web_context) {
    g_object_unref(web_context);
    web_context = nullptr;
  }
  if (loop) {
    g_main_loop_unref(loop);
    loop = nullptr;
  }
}

namespace {
int run_setup(void* data) {
  auto core = *static_cast<std::shared_ptr<AppCore>*>(data);
  AppHandle handle(core);
  Result<void> result = ok();
  if (core->setup) {
    auto setup = std::move(core->setup);
    core->setup = nullptr;
    try {
      result = setup(handle);
    } catch (const std::exception& e) {
      result = make_error(e.what());
    } catch (...) {
      result = make_error("unknown failure");
    }
  }
  core->setup_done = true;
  if (!result) {
    std::fprintf(stderr, "error while running the setup routine: %s\n", result.error().c_str());
    std::fflush(stderr);
    core->exit_requested = true;
    core->exit_code = 101;
    g_main_loop_quit(core->loop);
  } else if (core->exit_requested) {
    g_main_loop_quit(core->loop);
  }
  return G_SOURCE_REMOVE;
}
}  // namespace

int run_event_loop(const std::shared_ptr<AppCore>& core) {
  if (core->loop_state != AppCore::LoopState::NotStarted)
    fatal("the event loop of an application can run only once");
  core->main_thread.bind_to_current();
  core->loop_state = AppCore::LoopState::Running;
  g_idle_add_full(G_PRIORITY_HIGH, run_setup, new std::shared_ptr<AppCore>(core),
                  [](void* data) { delete static_cast<std::shared_ptr<AppCore>*>(data); });
  g_main_loop_run(core->loop);
  core->loop_state = AppCore::LoopState::Ended;
  core->main_thread.close();
  core->shut_down();
  return core->exit_code;
}

// ---- public API ----

const Context& AppHandle::context() const { return core_->context; }

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(core_->state_mu);
  return core_->state.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(core_->state_mu);
  auto it = core_->state.find(type);
  return it == core_->state.end() ? nullptr : it->second;
}

Result<WebviewWindow> AppHandle::create_window(WindowSettings settings) const {
  if (core_->loop_state == AppCore::LoopState::Ended) return make_error(kLoopEnded);
  std::optional<Result<std::shared_ptr<WindowCore>>> made;
  auto core = core_;
  auto delivered = core_->main_thread.run([&] {
    if (core->loop_state == AppCore::LoopState::Ended)
      made.emplace(make_error(kLoopEnded));
    else
      made.emplace(make_window(core, settings));
  });
  if (!delivered) return make_error(delivered.error());
  if (!*made) return make_error(made->error());
  return WebviewWindow(made->value());
}

std::optional<WebviewWindow> AppHandle::get_window(const std::string& label) const {
  if (auto w = core_->find_window(label)) return WebviewWindow(w);
  return std::nullopt;
}

std::vector<WebviewWindow> AppHandle::windows() const {
  std::vector<WebviewWindow> out;
  std::lock_guard lock(core_->windows_mu);
  for (const auto& w : core_->windows)
    if (!w->gone) out.emplace_back(w);
  return out;
}

Result<void> AppHandle::exit(int code) const {
  if (core_->loop_state == AppCore::LoopState::Ended) return make_error(kLoopEnded);
  core_->request_exit(code);
  return ok();
}

void AppHandle::cleanup_before_exit() const {
  // Web views hold storage that their processes write out when the view goes away.
  if (core_->main_thread.is_current() && core_->loop_state != AppCore::LoopState::Running) {
    std::vector<std::shared_ptr<WindowCore>> open;
    {
      std::lock_guard lock(core_->windows_mu);
      open = core_->windows;
    }
    for (const auto& w : open)
      if (!w->destroyed && w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
  }
  std::fflush(stdout);
  std::fflush(stderr);
}

Result<void> AppHandle::run_on_main_thread(std::function<void()> fn) const {
  if (core_->main_thread.is_current()) {
    fn();
    return ok();
  }
  return core_->main_thread.run(std::move(fn));
}

[[noreturn]] void App::run() {
  int code = run_event_loop(core_);
  AppHandle(core_).cleanup_before_exit();
  // Worker threads may still hold tasks; end the process without running their destructors.
  std::_Exit(code);
}

Builder Builder::with_defaults() { return Builder(); }

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupRoutine routine) {
  setup_ = std::move(routine);
  return *this;
}

Result<App> Builder::build(Context context) {
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  auto core = std::make_shared<AppCore>(std::move(context));
  core->handler = handler_;
  core->setup = setup_;
  core->loop = g_main_loop_new(nullptr, FALSE);
  core->main_thread.bind_to_current();
  if (auto made = init_web_context(*core); !made) return make_error(made.error());
  return App(core);
}

}  // namespace brenk::platform
