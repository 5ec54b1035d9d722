#include "commands.h"

#include <brenk/platform/app.h>
#include <brenk/platform/runtime.h>
#include <gio/gio.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "constants.h"
#include "panel_host.h"
#include "signin/commands.h"
#include "speech.h"
#include "update.h"
#include "window_commands.h"

namespace brenk::shell {

namespace {

using platform::Invocation;

// Runs a command on the calling thread and answers with its result.
template <CommandResult (*Body)(const Invocation&)>
void inline_row(Invocation& inv) {
  platform::answer(inv, Body(inv));
}

// Starts a task command on the runtime with its own copy of the whole invocation; the task
// answers when it ends.
template <void (*Task)(Invocation)>
void task_row(Invocation& inv) {
  platform::TaskRuntime::shared().spawn([inv]() mutable { Task(std::move(inv)); });
}

struct Row {
  std::string_view name;
  void (*run)(Invocation&);
};

const std::array<Row, 17> kCommands = {{
    {"tts_stop", inline_row<tts_stop>},
    {"tts_speak", inline_row<tts_speak>},
    {"tts_available", inline_row<tts_available>},
    {"brenk_app_ready", inline_row<brenk_app_ready>},
    {"brenk_gate_open", inline_row<brenk_gate_show>},
    {"brenk_gate_show", inline_row<brenk_gate_show>},
    {"brenk_window_ctl", task_row<brenk_window_ctl>},
    {"brenk_open_window", task_row<brenk_open_window>},
    {"brenk_signin_mint", task_row<brenk_signin_mint>},
    {"brenk_signin_share", task_row<brenk_signin_share>},
    {"brenk_signin_state", inline_row<brenk_signin_state>},
    {"brenk_signin_forget", task_row<brenk_signin_forget>},
    {"brenk_signin_forget_here", task_row<brenk_signin_forget_here>},
    {"brenk_update_begin", inline_row<brenk_update_begin>},
    {"brenk_update_chunk", inline_row<brenk_update_chunk>},
    {"brenk_update_install", inline_row<brenk_update_install>},
    {"brenk_open_app_window", inline_row<brenk_open_app_window>},
}};

std::string system_error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

bool handle_native_command(platform::Invocation& inv) {
  for (const Row& row : kCommands) {
    if (row.name == inv.name) {
      row.run(inv);
      return true;
    }
  }
  return false;
}

bool is_own_page(const platform::WebviewWindow& window) {
  static const bool panel_parses = parse_address(PANEL_START_URL).ok();
  if (!panel_parses) return false;
  auto current = window.url();
  if (!current.ok()) return false;
  // The answer for the last address this thread asked about: calls come from one page at a
  // time, and parsing its address on every call is most of this check's cost.
  thread_local std::string last_address;
  thread_local bool last_on_panel_host = false, known = false;
  if (!known || *current != last_address) {
    auto address = parse_address(*current);
    last_on_panel_host = address.ok() && is_https_on_panel_host(*address);
    last_address = std::move(*current);
    known = true;
  }
  return last_on_panel_host && window.label() == MAIN_WINDOW_LABEL;
}

CommandResult brenk_app_ready(const platform::Invocation& inv) {
  if (!is_own_page(inv.window)) return make_error("ready: not the application's own page");
  return platform::Json(nullptr);
}

CommandResult brenk_gate_show(const platform::Invocation& inv) {
  if (!is_own_page(inv.window)) return make_error("gate: not the application's own page");
  if (auto shown = inv.window.show(); !shown.ok()) return make_error(shown.error());
  return platform::Json(nullptr);
}

CommandResult brenk_open_app_window(const platform::Invocation& inv) {
  auto requested = inv.args.required_string("url");
  if (!requested.ok()) return make_error(requested.error());
  if (!parse_address(PANEL_START_URL).ok())
    return make_error("brenk_open_app_window: no panel address");
  auto address = parse_address(*requested);
  if (!address.ok()) return make_error("bad address");
  if (!is_https_on_panel_host(*address)) return make_error("foreign host refused");

  GError* error = nullptr;
  gchar* executable = g_file_read_link("/proc/self/exe", &error);
  if (executable == nullptr) return make_error(system_error_text(error));
  const char* argv[] = {executable, address->href.c_str(), nullptr};
  // A second instance of the program: it inherits the standard streams and is not waited for.
  GSubprocess* process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDIN_INHERIT, &error);
  g_free(executable);
  if (process == nullptr) return make_error(system_error_text(error));
  g_object_unref(process);
  return platform::Json(nullptr);
}

}  // namespace brenk::shell
