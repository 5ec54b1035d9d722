#pragma once
// The core command groups the builder brings by default: path, window, webview, app, resources,
// image and menu, each answering "plugin:<group>|<command>". The event group and the missing
// tray group are answered by the IPC layer itself.
#include <brenk/platform/invoke.h>

namespace brenk::platform {

// True when `inv.name` belongs to one of these groups; the call is then answered (or will be,
// by the command itself). False leaves the name to the caller.
bool handle_core_command(Invocation& inv);

}  // namespace brenk::platform
