#pragma once
// The setup routine the platform runs once when the event loop starts: it creates the main
// window and what hangs on it.
#include <brenk/platform/app.h>
#include <brenk/platform/context.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenk::shell {

struct SetupInput {
  std::string panel_title;
  std::string start_address;
};

Result<void> shell_setup(platform::AppHandle& app, SetupInput input);

// The start address: the first argument after the program's path when it is https on the
// panel's host (kept exactly as passed), otherwise PANEL_START_URL.
std::string choose_start_address(const std::vector<std::string>& args);

// The main window's web view address for its first address: remote when the address begins
// with "http" (and parses), the local stub page otherwise. An address that begins with "http"
// and does not parse is an error ("invalid start address: ...").
Result<platform::WebviewUrl> webview_url_for(std::string_view first_address);

// The installer's recorded UI language: "fa", "en", "ar", or empty when none was found.
std::string read_boot_language(const platform::ProductConfig& config);

// The manufacturers tried for the installer's key: the publisher, then the identifier's
// second dot-separated part, each when present.
std::vector<std::string> manufacturer_candidates(const platform::ProductConfig& config);

// Reads the registry tool's output. Nothing means "no number here, try the next candidate";
// a value is the final answer ("fa", "en", "ar" or empty for another language).
std::optional<std::string> boot_language_from_tool_output(std::string_view output);

platform::WindowSettings main_window_settings(const std::string& panel_title,
                                              platform::WebviewUrl url, std::string init_script);

}  // namespace brenk::shell
