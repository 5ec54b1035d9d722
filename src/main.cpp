// The process entry: sign-in switches, environment, start address, application context on a
// big stack, then the window event loop.
#include <brenk/manifest/context.h>
#include <brenk/platform/app.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "setup.h"
#include "signin/switches.h"
#include "ui_language.h"

namespace {

using namespace brenk;

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
constexpr int kStartupFailed = 101;

constexpr char kContextFailedLine[] = "failed to create the generated application context\n";

[[noreturn]] void fail_context_build() {
  // Also reached from a signal handler: write(2) only.
  ssize_t ignored = write(STDERR_FILENO, kContextFailedLine, sizeof kContextFailedLine - 1);
  (void)ignored;
  _exit(kStartupFailed);
}

// A broken invariant inside the context build aborts; the build's thread turns that into the
// start-up failure instead of a crash.
void on_abort_during_context_build(int) { fail_context_build(); }

struct ContextJob {
  std::vector<platform::EmbeddedAsset> assets;
  std::optional<platform::Context> context;
};

platform::Context build_context_on_big_stack(std::vector<platform::EmbeddedAsset> assets) {
  return manifest::generate_context(std::move(assets));
}

void* context_thread_body(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context.emplace(build_context_on_big_stack(std::move(job->assets)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fail_context_build();
  } catch (...) {
    fail_context_build();
  }
  return nullptr;
}

platform::Context build_context_on_its_own_thread(std::vector<platform::EmbeddedAsset> assets) {
  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kContextStackSize);
  struct sigaction previous {};
  struct sigaction on_abort {};
  on_abort.sa_handler = on_abort_during_context_build;
  sigemptyset(&on_abort.sa_mask);
  sigaction(SIGABRT, &on_abort, &previous);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(kStartupFailed);
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  sigaction(SIGABRT, &previous, nullptr);
  if (!job.context) fail_context_build();
  return std::move(*job.context);
}

void set_if_absent(const char* name) {
  if (std::getenv(name) != nullptr) return;
  if (setenv(name, "1", 0) != 0) {
    std::fprintf(stderr, "failed to set environment variable %s to \"1\": %s\n", name,
                 std::strerror(errno));
    std::exit(kStartupFailed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  if (std::optional<int> code = shell::handle_signin_switches(args)) std::exit(*code);

  set_if_absent("WEBKIT_DISABLE_DMABUF_RENDERER");
  set_if_absent("WEBKIT_DISABLE_COMPOSITING_MODE");

  shell::SetupInput input;
  input.start_address = shell::choose_start_address(args);
  input.panel_title = shell::panel_title_for_ui_language();

  platform::Builder builder = platform::Builder::with_defaults();
  builder.invoke_handler(shell::handle_native_command)
      .setup([input = std::move(input)](platform::AppHandle& app) mutable {
        return shell::shell_setup(app, std::move(input));
      });

  platform::Context context = build_context_on_its_own_thread(manifest::EMBEDDED_ASSETS);

  Result<platform::App> app = builder.build(std::move(context));
  if (!app.ok()) {
    std::fprintf(stderr, "error while running brenk desktop shell: %s\n", app.error().c_str());
    std::exit(kStartupFailed);
  }
  app->run();
}
