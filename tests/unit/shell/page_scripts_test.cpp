#include "page_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "constants.h"

namespace brenk::shell {
namespace {

using namespace std::string_literals;

TEST(PageScripts, QuotingRule) {
  struct Case {
    std::string value;
    std::string literal;
  };
  const Case cases[] = {
      {"", R"("")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\b)", R"("a\\b")"},
      {"a\tb", R"("a\tb")"},
      {"a\rb", R"("a\rb")"},
      {"a\nb", R"("a\nb")"},
      {"a\0b"s, R"("a\0b")"},
      {"a\0"s
       "7",
       R"("a\u{0}7")"},  // "\07" would be an octal escape of another value
      {"it's", R"("it's")"},
      {"مخزن کد", R"("مخزن کد")"},
      {"مخزنِ", R"("مخزن\u{650}")"},  // kasra extends the grapheme
      {"e\u0301", R"("e\u{301}")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"a\u0085b", R"("a\u{85}b")"},  // C1 control
      {"a\u2028b", R"("a\u{2028}b")"},
      {"\U0001F600", "\"\U0001F600\""},
      {"https://h/p?q=1&r=<x>", R"("https://h/p?q=1&r=<x>")"},
      {"a\xFF", "\"a\uFFFD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(js_string_literal(c.value), c.literal) << c.literal;
}

TEST(PageScripts, InitScriptsSetTheGlobalsThenRunTheBridge) {
  const std::string bridge(DESKTOP_BRIDGE_SCRIPT);
  EXPECT_EQ(
      main_window_init_script("https://h/a\"b", "fa"),
      "window.__VQ_PANEL_URL=\"https://h/a\\\"b\";\nwindow.__VQ_BOOT_LANG=\"fa\";\n" + bridge);
  EXPECT_EQ(main_window_init_script("x", ""),
            "window.__VQ_PANEL_URL=\"x\";\nwindow.__VQ_BOOT_LANG=\"\";\n" + bridge);
  EXPECT_EQ(open_window_init_script(),
            "window.__VQ_PANEL_URL=\"" + std::string(PANEL_START_URL) + "\";\n" + bridge);
}

TEST(PageScripts, BridgeIsTheEmbeddedFileUnchanged) {
  std::ifstream file(BRIDGE_SCRIPT_FILE, std::ios::binary);
  ASSERT_TRUE(file) << BRIDGE_SCRIPT_FILE;
  std::ostringstream content;
  content << file.rdbuf();
  EXPECT_EQ(std::string(DESKTOP_BRIDGE_SCRIPT), content.str());
}

}  // namespace
}  // namespace brenk::shell
