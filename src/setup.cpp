#include "setup.h"

#include <gio/gio.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "constants.h"
#include "offline_page.h"
#include "page_scripts.h"
#include "panel_host.h"
#include "signin/enabled.h"
#include "signin/startup.h"
#include "signin/watch.h"
#include "ui_language.h"
#include "update.h"

namespace brenk::shell {

namespace {

constexpr std::string_view kRegistryTool = "reg";
constexpr std::string_view kInstallerLanguageValue = "Installer Language";

bool begins_with_http(std::string_view address) { return address.substr(0, 4) == "http"; }

// Optional "+", then decimal digits only, at most 2^32 - 1.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Runs the registry tool for one key; nothing when it cannot be started or read.
std::optional<std::string> query_installer_language(const std::string& key) {
  const std::string tool(kRegistryTool);
  // Looked up on PATH as the spawn would: where it is absent, as on most systems, this spares
  // forking the whole process only to see the exec fail.
  gchar* found = g_find_program_in_path(tool.c_str());
  if (found == nullptr) return std::nullopt;
  g_free(found);
  const std::string value_name(kInstallerLanguageValue);
  const char* argv[] = {tool.c_str(), "query", key.c_str(), "/v", value_name.c_str(), nullptr};
  GError* error = nullptr;
  // An empty standard input: the pipe is closed once the empty input below is written.
  GSubprocess* process = g_subprocess_newv(
      argv,
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  if (process == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GBytes* empty = g_bytes_new(nullptr, 0);
  GBytes* out = nullptr;
  GBytes* err = nullptr;
  const bool read = g_subprocess_communicate(process, empty, nullptr, &out, &err, &error);
  g_bytes_unref(empty);
  std::optional<std::string> output;
  if (read && out != nullptr) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
    output.emplace(data != nullptr ? data : "", size);
  }
  g_clear_error(&error);
  if (out != nullptr) g_bytes_unref(out);
  if (err != nullptr) g_bytes_unref(err);
  g_object_unref(process);
  return output;
}

}  // namespace

std::string choose_start_address(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::string(PANEL_START_URL);
  auto parsed = parse_address(args[1]);
  if (parsed.ok() && is_https_on_panel_host(*parsed)) return args[1];
  return std::string(PANEL_START_URL);
}

Result<platform::WebviewUrl> webview_url_for(std::string_view first_address) {
  if (!begins_with_http(first_address)) return platform::WebviewUrl::local("index.html");
  auto parsed = parse_address(first_address);
  if (!parsed.ok()) return make_error("invalid start address: " + parsed.error());
  return platform::WebviewUrl::remote(parsed->href);
}

std::vector<std::string> manufacturer_candidates(const platform::ProductConfig& config) {
  std::vector<std::string> candidates;
  if (config.publisher) candidates.push_back(*config.publisher);
  const std::string& id = config.identifier;
  if (auto first = id.find('.'); first != std::string::npos) {
    auto second = id.find('.', first + 1);
    candidates.push_back(
        id.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
  }
  return candidates;
}

std::optional<std::string> boot_language_from_tool_output(std::string_view output) {
  // The last piece between White_Space characters; invalid UTF-8 counts as U+FFFD, which is
  // not white space and so only ever spoils a piece.
  const auto* s = reinterpret_cast<const std::uint8_t*>(output.data());
  const auto length = static_cast<std::int32_t>(output.size());
  std::int32_t i = 0, piece_start = -1, piece_end = -1, current = -1;
  bool piece_valid = true, current_valid = true;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (current >= 0) {
        piece_start = current, piece_end = at, piece_valid = current_valid;
        current = -1;
      }
      continue;
    }
    if (current < 0) current = at, current_valid = true;
    if (c < 0) current_valid = false;
  }
  if (current >= 0) piece_start = current, piece_end = length, piece_valid = current_valid;
  if (piece_start < 0 || !piece_valid) return std::nullopt;

  auto number = parse_u32(output.substr(piece_start, piece_end - piece_start));
  if (!number) return std::nullopt;
  switch (*number & 0x3FF) {
    case 0x29:
      return "fa";
    case 0x09:
      return "en";
    case 0x01:
      return "ar";
    default:
      return std::string();
  }
}

std::string read_boot_language(const platform::ProductConfig& config) {
  const std::string& product = config.product_name;
  for (const std::string& manufacturer : manufacturer_candidates(config)) {
    const std::string key = "HKCU\\Software\\" + manufacturer + "\\" + product;
    auto output = query_installer_language(key);
    if (!output) continue;
    if (auto language = boot_language_from_tool_output(*output)) return *language;
  }
  return std::string();
}

platform::WindowSettings main_window_settings(const std::string& panel_title,
                                              platform::WebviewUrl url, std::string init_script) {
  platform::WindowSettings settings;
  settings.label = std::string(MAIN_WINDOW_LABEL);
  settings.url = std::move(url);
  settings.title = panel_title;
  settings.inner_size = {1280, 800};
  settings.min_inner_size = platform::LogicalSize{480, 360};
  settings.maximized = true;
  settings.visible = true;
  // Files dropped on the window are the page's to handle.
  settings.drag_drop_handler = false;
  settings.init_scripts = {std::move(init_script)};
  return settings;
}

Result<void> shell_setup(platform::AppHandle& app, SetupInput input) {
  const std::string& start = input.start_address;

  // 1. The download slot exists before any page can ask for it.
  (void)app.manage(std::make_shared<UpdateSlot>());

  // 2. The first address: a session hand-off when the shared sign-in yields one.
  const std::string first_address = first_address_for(shared_signin_start(start), start);

  // 3. The web view address; a start address that begins with "http" always parses.
  auto url = webview_url_for(first_address);
  if (!url.ok()) fatal(url.error());

  // 4 and 5. The boot language and the main window's script.
  const std::string boot_language = read_boot_language(app.config());
  std::string script = main_window_init_script(start, boot_language);

  // 6. The main window.
  auto created = app.create_window(
      main_window_settings(input.panel_title, std::move(url).value(), std::move(script)));
  if (!created.ok()) return make_error(created.error());
  platform::WebviewWindow main = std::move(created).value();

  // 7. The offline page, only for a remote start address.
  if (begins_with_http(start)) {
    OfflinePageContext offline{panel_title_for_ui_language(), start};
    (void)main.with_webview([main, offline = std::move(offline)](WebKitWebView*, GtkWindow*) {
      install_offline_page_handler(main, offline);
    });
  }

  // 8. The signed-out-elsewhere watch: the focus check, then the watcher thread.
  if (shared_signin_enabled()) {
    (void)main.on_window_event(on_window_focus_signin_check(WatchContext{main, start}));
    try {
      std::thread(signin_watch_loop, WatchContext{main, start}).detach();
    } catch (const std::system_error& e) {
      fatal(std::string("unable to start the sign-in watcher: ") + e.what());
    }
  }
  return ok();
}

}  // namespace brenk::shell
