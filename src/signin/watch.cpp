#include "signin/watch.h"

#include <brenk/signin/dir.h>
#include <brenk/signin/marker.h>

#include <thread>
#include <utility>

#include "panel_host.h"
#include "signin/log.h"
#include "signin/wipe.h"

namespace brenk::shell {

std::atomic<std::int64_t> LAST_SIGNED_OUT_AT{0};

bool check_signed_out_elsewhere(const platform::WebviewWindow& window,
                                const std::string& start_address) {
  const std::int64_t marker = signin::read_signed_out_at(signin::shared_signin_dir());
  if (marker > LAST_SIGNED_OUT_AT.load()) {
    LAST_SIGNED_OUT_AT.exchange(marker);
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    if (auto start = parse_address(start_address); start.ok())
      return clear_browsing_data_then_navigate(window, start->href);
    (void)window.clear_all_browsing_data();
  }
  // Only whether the web view still answers matters here.
  return window.url().ok();
}

void signin_watch_loop(WatchContext context) {
  do {
    std::this_thread::sleep_for(kSigninWatchInterval);
  } while (check_signed_out_elsewhere(context.window, context.start_address));
}

platform::WindowEventHandler on_window_focus_signin_check(WatchContext context) {
  return [context = std::move(context)](const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEvent::Kind::Focused && event.focused)
      (void)check_signed_out_elsewhere(context.window, context.start_address);
  };
}

}  // namespace brenk::shell
