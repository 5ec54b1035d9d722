#include "ui_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "constants.h"

namespace brenk::shell {
namespace {

TEST(UiLanguage, PanelTitleFollowsTheLocale) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::string_view title;
  };
  const auto fa = PANEL_TITLE_PERSIAN;
  const auto en = PANEL_TITLE_ENGLISH;
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "fa_IR.UTF-8", fa},
      {nullptr, nullptr, nullptr, "fa", fa},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", en},
      {nullptr, nullptr, nullptr, "ar", en},
      {nullptr, nullptr, nullptr, "ar_EG.UTF-8", en},
      {nullptr, nullptr, nullptr, nullptr, en},
      {nullptr, nullptr, nullptr, "C", en},
      {nullptr, "fa_IR.UTF-8", nullptr, "en_US.UTF-8", fa},
      {nullptr, "", "fa_IR", "en_US", fa},  // an empty variable does not count
      {"en_US:fa", nullptr, nullptr, "fa_IR.UTF-8", en},
      {"fa:en", "en_US.UTF-8", nullptr, nullptr, fa},
  };
  for (const Case& c : cases) {
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    const char* values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
    for (int i = 0; i < 4; ++i) {
      if (values[i])
        setenv(names[i], values[i], 1);
      else
        unsetenv(names[i]);
    }
    EXPECT_EQ(panel_title_for_ui_language(), c.title)
        << (c.language ? c.language : "-") << " " << (c.lc_all ? c.lc_all : "-") << " "
        << (c.lc_messages ? c.lc_messages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(UiLanguage, PersianIdCarriesPrimaryLanguage0x29) {
  EXPECT_EQ(language_id_for_locale("fa_IR.UTF-8"), 0x0429);
  EXPECT_EQ(language_id_for_locale("fa") & 0x3FF, 0x29);
  EXPECT_EQ(language_id_for_locale("en_US"), 0x0409);
}

}  // namespace
}  // namespace brenk::shell
