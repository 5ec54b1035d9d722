#pragma once
// The user's UI language, as the title of the main window needs it.
#include <cstdint>
#include <string>

namespace brenk::shell {

// A Windows-style language id (primary language in the low 10 bits, sublanguage above) for
// the user's locale: the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that
// is set and not empty. 0 (neutral) when none is set or the language is unknown.
std::uint16_t user_ui_language_id();

// The same for one locale name such as "fa_IR.UTF-8", "fa" or "C".
std::uint16_t language_id_for_locale(const std::string& locale);

// "مخزنِ کد" when the UI language is Persian (primary 0x29), any sublanguage; otherwise
// "Code Repository".
std::string panel_title_for_ui_language();

}  // namespace brenk::shell
