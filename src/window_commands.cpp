#include "window_commands.h"

#include <brenk/platform/app.h>
#include <brenk/platform/window.h>

#include <algorithm>
#include <utility>

#include "constants.h"
#include "page_scripts.h"
#include "panel_host.h"

namespace brenk::shell {

namespace {

using platform::Json;

CommandResult answered(const Result<void>& done) {
  if (!done.ok()) return make_error(done.error());
  return Json(nullptr);
}

bool is_label_character(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

double clamp_window_side(std::optional<double> value, SizeBounds bounds) {
  return std::clamp(value.value_or(bounds.absent), bounds.low, bounds.high);
}

std::string sanitize_window_label(const std::optional<std::string>& label) {
  std::string kept;
  if (label) {
    // Every byte of a non-ASCII character is 0x80 or above, so walking bytes drops such a
    // character whole.
    for (unsigned char c : *label) {
      if (!is_label_character(c)) continue;
      kept.push_back(static_cast<char>(c));
      if (kept.size() == kMaxWindowLabel) break;
    }
  }
  return kept.empty() ? std::string(kDefaultWindowLabel) : kept;
}

CommandResult window_ctl(const platform::Invocation& inv) {
  // Every key is read first: a key of the wrong type fails the call whatever the op.
  auto op = inv.args.required_string("op");
  if (!op.ok()) return make_error(op.error());
  auto width = inv.args.optional_number("width");
  if (!width.ok()) return make_error(width.error());
  auto height = inv.args.optional_number("height");
  if (!height.ok()) return make_error(height.error());

  const platform::WebviewWindow& window = inv.window;
  if (*op == "size") {
    // Only the resize answers; the window may have left fullscreen and maximized before a
    // failed resize, and that stays.
    (void)window.set_fullscreen(false);
    (void)window.unmaximize();
    auto resized = window.set_size(
        {clamp_window_side(*width, kCtlWidth), clamp_window_side(*height, kCtlHeight)});
    if (!resized.ok()) return make_error(resized.error());
    (void)window.center();
    return Json(nullptr);
  }
  if (*op == "close") return answered(window.close());
  if (*op == "front") {
    (void)window.show();
    return answered(window.set_focus());
  }
  if (*op == "framed") return answered(window.set_decorations(true));
  if (*op == "frameless") return answered(window.set_decorations(false));
  if (*op == "maximize") return answered(window.maximize());
  if (*op == "fullscreen") return answered(window.set_fullscreen(true));
  return make_error("brenk_window_ctl: unknown op");
}

CommandResult open_window(const platform::Invocation& inv) {
  auto url = inv.args.required_string("url");
  if (!url.ok()) return make_error(url.error());
  auto width = inv.args.optional_number("width");
  if (!width.ok()) return make_error(width.error());
  auto height = inv.args.optional_number("height");
  if (!height.ok()) return make_error(height.error());
  auto label = inv.args.optional_string("label");
  if (!label.ok()) return make_error(label.error());
  auto title = inv.args.optional_string("title");
  if (!title.ok()) return make_error(title.error());

  auto panel = parse_address(PANEL_START_URL);
  if (!panel.ok()) return make_error("brenk_open_window: no panel address");
  auto address = parse_address(*url);
  if (!address.ok()) return make_error("brenk_open_window: bad address");
  if (address->scheme != "https" || !address->host || !panel->host ||
      *address->host != *panel->host)
    return make_error("brenk_open_window: foreign host refused");

  const std::string wanted = sanitize_window_label(*label);
  if (!inv.app) return make_error("brenk_open_window: no application");
  // A window that already carries the label comes forward as it is: not navigated, resized
  // or retitled.
  if (auto existing = inv.app->get_window(wanted)) {
    (void)existing->show();
    (void)existing->set_focus();
    return Json(nullptr);
  }

  platform::WindowSettings settings;
  settings.label = wanted;
  settings.url = platform::WebviewUrl::remote(address->href);
  settings.title = title->has_value() ? **title : std::string(default_window_title);
  settings.inner_size = {clamp_window_side(*width, kOpenWidth),
                         clamp_window_side(*height, kOpenHeight)};
  settings.focused = true;
  settings.init_scripts = {open_window_init_script()};
  auto made = inv.app->create_window(std::move(settings));
  if (!made.ok()) return make_error(made.error());
  (void)made->set_focus();
  return Json(nullptr);
}

void brenk_window_ctl(platform::Invocation inv) { platform::answer(inv, window_ctl(inv)); }

void brenk_open_window(platform::Invocation inv) { platform::answer(inv, open_window(inv)); }

}  // namespace brenk::shell
