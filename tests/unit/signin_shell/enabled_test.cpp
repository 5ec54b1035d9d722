#include "signin/enabled.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace brenk::shell {
namespace {

struct SwitchCase {
  const char* name;
  std::optional<std::string> value;  // nothing: unset
  bool enabled;
};

class SharedSigninSwitch : public ::testing::TestWithParam<SwitchCase> {
 protected:
  void TearDown() override { unsetenv("BRENK_SHARED_SIGNIN"); }
};

TEST_P(SharedSigninSwitch, IsReadFromTheEnvironmentAtEachCall) {
  const SwitchCase& c = GetParam();
  if (c.value)
    ASSERT_EQ(setenv("BRENK_SHARED_SIGNIN", c.value->c_str(), 1), 0);
  else
    unsetenv("BRENK_SHARED_SIGNIN");
  EXPECT_EQ(shared_signin_enabled(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SharedSigninSwitch,
    ::testing::Values(
        SwitchCase{"unset", std::nullopt, true}, SwitchCase{"zero", "0", false},
        SwitchCase{"zero_in_blanks", " 0 ", false}, SwitchCase{"zero_tab_newline", "\t0\n", false},
        // White_Space beyond ASCII: no-break space, ideographic space, line separator.
        SwitchCase{"zero_in_unicode_space", "\u00a00\u3000\u2028", false},
        SwitchCase{"double_zero", "00", true}, SwitchCase{"false_word", "false", true},
        SwitchCase{"empty", "", true}, SwitchCase{"blanks_only", "  ", true},
        SwitchCase{"zero_with_inner_blank", "0 0", true},
        // A zero-width space is not White_Space, so it is not trimmed.
        SwitchCase{"zero_width_space", "\u200b0", true}, SwitchCase{"one", "1", true},
        // Not valid UTF-8: the switch stays on even though "0" is in it.
        SwitchCase{"invalid_utf8", "0\xff", true}, SwitchCase{"lone_continuation", "\x80 0", true},
        SwitchCase{"overlong_zero", "\xc0\xb0", true}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(SharedSigninSwitchChanges, AreSeenWithoutRestart) {
  ASSERT_EQ(setenv("BRENK_SHARED_SIGNIN", "0", 1), 0);
  EXPECT_FALSE(shared_signin_enabled());
  ASSERT_EQ(setenv("BRENK_SHARED_SIGNIN", "yes", 1), 0);
  EXPECT_TRUE(shared_signin_enabled());
  unsetenv("BRENK_SHARED_SIGNIN");
  EXPECT_TRUE(shared_signin_enabled());
}

}  // namespace
}  // namespace brenk::shell
