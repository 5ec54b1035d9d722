#include "ui_language.h"

#include <unicode/uloc.h>

#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "constants.h"

namespace brenk::shell {

namespace {

constexpr std::uint16_t kPrimaryPersian = 0x29;
constexpr std::uint16_t kEnglishUnitedStates = 0x0409;

const char* first_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::uint16_t language_id_for_locale(const std::string& locale) {
  // POSIX names carry a codeset and a modifier ICU does not want: "fa_IR.UTF-8@x".
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty()) return 0;
  // The portable locale stands for the system's default language, which is English.
  if (name == "C" || name == "POSIX") return kEnglishUnitedStates;
  return static_cast<std::uint16_t>(uloc_getLCID(name.c_str()) & 0xFFFF);
}

std::uint16_t user_ui_language_id() {
  if (const char* language = first_set("LANGUAGE")) {
    std::string_view list(language);
    std::string first(list.substr(0, list.find(':')));
    if (!first.empty()) return language_id_for_locale(first);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = first_set(name)) return language_id_for_locale(value);
  }
  return 0;
}

std::string panel_title_for_ui_language() {
  if ((user_ui_language_id() & 0x3FF) == kPrimaryPersian) return std::string(PANEL_TITLE_PERSIAN);
  return std::string(PANEL_TITLE_ENGLISH);
}

}  // namespace brenk::shell
