#pragma once
// The page scripts the shell injects before the page's own scripts.
#include <string>
#include <string_view>

namespace brenk::shell {

// The desktop bridge followed by the launcher scope guard: the text that ends the init script
// of every panel window.
extern const std::string_view DESKTOP_BRIDGE_SCRIPT;

// `value` as a double-quoted script string literal. Quote and backslash take a backslash;
// tab, CR, LF and NUL are \t, \r, \n and \0; any other control, unprintable or
// grapheme-extending character is \u{hex}; everything else stays as it is. Invalid UTF-8
// reads as U+FFFD.
std::string js_string_literal(std::string_view value);

// The main window's script: the panel address and boot language globals, then the bridge.
std::string main_window_init_script(std::string_view start_address, std::string_view boot_language);

// The script of every further panel window: the panel address global, then the bridge.
std::string open_window_init_script();

}  // namespace brenk::shell
