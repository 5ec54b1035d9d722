#pragma once
// The program's fixed texts. The service host is a build setting (brenk_settings).
#include <string_view>

namespace brenk::shell {

// The panel's built-in start address. The own-page check and the open-window commands use this
// constant even when a command-line address replaced it for the main window.
inline constexpr std::string_view PANEL_START_URL =
    "https://" BRENK_SERVICE_HOST "/app/qev?standalone=1&sv=2.1.0.3";

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The maker's name in Persian: the title of further panel windows.
inline constexpr std::string_view default_window_title = "برنک";

inline constexpr std::string_view PANEL_TITLE_PERSIAN = "مخزنِ کد";
inline constexpr std::string_view PANEL_TITLE_ENGLISH = "Code Repository";

}  // namespace brenk::shell
