#pragma once
// The signed-out-elsewhere watch: when the signed-out marker moves past the value this process
// last took note of, the main window's browsing data is cleared and the window goes back to
// its start address. Checked by a watcher thread every 1.5 s and whenever the window gains
// focus.
#include <brenk/platform/window.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace brenk::shell {

// The marker value (ms since the Unix epoch) this process last took note of. Written only by
// atomic exchange: the start-up hand-off, the forget-here follow-up and a check that acted.
extern std::atomic<std::int64_t> LAST_SIGNED_OUT_AT;

inline constexpr std::chrono::nanoseconds kSigninWatchInterval =
    std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);

// What each trigger holds as its own copy: the main window and the start address setup was
// given (never the hand-off address the window may have opened first).
struct WatchContext {
  platform::WebviewWindow window;
  std::string start_address;
};

// One check; true means keep watching. Callable from any thread, the UI thread included.
bool check_signed_out_elsewhere(const platform::WebviewWindow& window,
                                const std::string& start_address);

// The watcher thread's body: a check every 1.5 s, the first 1.5 s after the start, until a
// check answers false.
void signin_watch_loop(WatchContext context);

// The main window's event handler: a check on every focus gain, nothing on other events.
platform::WindowEventHandler on_window_focus_signin_check(WatchContext context);

}  // namespace brenk::shell
