#include "signin/wipe.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace brenk::shell {

namespace {

// The UI thread is the one running the default main loop.
bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

struct PendingNavigation {
  std::mutex mu;
  std::condition_variable settled;
  std::optional<bool> navigated;

  void settle(bool value) {
    {
      std::lock_guard lock(mu);
      navigated = value;
    }
    settled.notify_all();
  }
};

// How often a waiting thread looks whether the window is still there.
constexpr std::chrono::milliseconds kWindowPoll{200};

}  // namespace

bool clear_browsing_data_then_navigate(const platform::WebviewWindow& window,
                                       const std::string& address) {
  auto pending = std::make_shared<PendingNavigation>();
  auto asked = window.clear_all_browsing_data([window, address, pending](bool) {
    // Cleared or not, the window goes back now; this runs on the UI thread.
    pending->settle(window.navigate(address).ok());
  });
  if (!asked.ok()) return window.navigate(address).ok();
  if (on_ui_thread()) return true;

  std::unique_lock lock(pending->mu);
  while (!pending->settled.wait_for(lock, kWindowPoll,
                                    [&] { return pending->navigated.has_value(); })) {
    // A closed window or an ended loop never reports back.
    if (!window.url().ok()) return false;
  }
  return *pending->navigated;
}

}  // namespace brenk::shell
