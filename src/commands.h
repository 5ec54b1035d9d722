#pragma once
// The program's own native commands: one handler for every call the access list lets through.
#include <brenk/platform/invoke.h>
#include <brenk/platform/result.h>
#include <brenk/platform/window.h>

#include <nlohmann/json.hpp>

namespace brenk::shell {

// A JSON value for the page's promise, or a plain error text that rejects it.
using CommandResult = brenk::Result<platform::Json>;

// True when `inv.name` is one of the program's commands (it is then answered, now or by its
// task); false leaves the answer to the platform's command-not-found.
bool handle_native_command(platform::Invocation& inv);

// True only for the application's own page: the window labelled "main" showing https on the
// panel's host.
bool is_own_page(const platform::WebviewWindow& window);

CommandResult brenk_app_ready(const platform::Invocation& inv);
// brenk_gate_open and brenk_gate_show share this body.
CommandResult brenk_gate_show(const platform::Invocation& inv);
CommandResult brenk_open_app_window(const platform::Invocation& inv);

}  // namespace brenk::shell
