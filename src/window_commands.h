#pragma once
// The page's window commands: change the calling window, or open a further panel window on the
// panel's host. Both run as tasks on the runtime and answer through the invocation.
#include <brenk/platform/invoke.h>

#include <optional>
#include <string>
#include <string_view>

#include "commands.h"

namespace brenk::shell {

// One side of a window size: the value taken when the page gives none, and the inclusive range
// a given value is clamped to.
struct SizeBounds {
  double absent;
  double low;
  double high;
};

// brenk_window_ctl "size": inner logical size.
inline constexpr SizeBounds kCtlWidth{1280, 320, 7680};
inline constexpr SizeBounds kCtlHeight{800, 240, 4320};
// A new window of brenk_open_window: inner logical size.
inline constexpr SizeBounds kOpenWidth{1280, 480, 7680};
inline constexpr SizeBounds kOpenHeight{800, 360, 4320};

double clamp_window_side(std::optional<double> value, SizeBounds bounds);

inline constexpr std::size_t kMaxWindowLabel = 48;
inline constexpr std::string_view kDefaultWindowLabel = "brenk-game";

// The label a new window gets: only A-Z, a-z, 0-9, "_" and "-" of `label`, in order, at most
// 48 of them; "brenk-game" when nothing (or no label) is left.
std::string sanitize_window_label(const std::optional<std::string>& label);

// The bodies, on the calling thread: what the page's promise receives.
CommandResult window_ctl(const platform::Invocation& inv);
CommandResult open_window(const platform::Invocation& inv);

// The task commands: run the body and answer the invocation.
void brenk_window_ctl(platform::Invocation inv);
void brenk_open_window(platform::Invocation inv);

}  // namespace brenk::shell
