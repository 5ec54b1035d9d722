#include <brenk/platform/context.h>
#include <gtest/gtest.h>

namespace brenk::platform {
namespace {

TEST(WildcardPattern, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  } cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"private-*", "private-", true},
      {"private-*", "private-x", true},
      {"private-*", "private", false},
      {"private-*", "Private-x", false},
      {"*", "", true},
      {"*", "anything", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*-x", "brenk-x-x", true},
      {"a**b", "ab", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WildcardPattern(c.pattern).matches(c.label), c.matches)
        << c.pattern << " vs " << c.label;
}

GrantContext remote(const char* pattern) {
  auto compiled = url::Pattern::compile(pattern);
  EXPECT_TRUE(compiled) << pattern;
  return {false, pattern, std::make_shared<const url::Pattern>(std::move(*compiled))};
}

GrantEntry entry(GrantContext context, std::vector<std::string> windows,
                 std::vector<std::string> webviews = {}) {
  GrantEntry e{std::move(context), {}, {}, {}};
  for (auto& w : windows) e.window_labels.emplace_back(w);
  for (auto& w : webviews) e.webview_labels.emplace_back(w);
  return e;
}

const CallOrigin kLocal{true, ""};
CallOrigin at(const char* address) { return {false, address}; }

TEST(IsCallAllowed, ContextDecidesBeforeLabels) {
  GrantMap grants;
  grants["local_only"].push_back(entry({true, {}, nullptr}, {"main"}));
  grants["remote_only"].push_back(entry(remote("https://app.brenk.example"), {"main"}));
  const GrantMap none;

  EXPECT_TRUE(is_call_allowed(grants, none, "local_only", "main", "main", kLocal));
  // An address never matches a Local context, even the program's own-looking one.
  EXPECT_FALSE(is_call_allowed(grants, none, "local_only", "main", "main",
                               at("https://app.brenk.example/")));
  EXPECT_TRUE(is_call_allowed(grants, none, "remote_only", "main", "main",
                              at("https://app.brenk.example/deep/path?q=1#f")));
  EXPECT_FALSE(is_call_allowed(grants, none, "remote_only", "main", "main", kLocal));
  EXPECT_FALSE(is_call_allowed(grants, none, "remote_only", "main", "main",
                               at("http://app.brenk.example/")));
  EXPECT_FALSE(is_call_allowed(grants, none, "remote_only", "other", "other",
                               at("https://app.brenk.example/")));
  EXPECT_FALSE(is_call_allowed(grants, none, "unknown", "main", "main", kLocal));
  // Exact names only.
  EXPECT_FALSE(is_call_allowed(grants, none, "Local_only", "main", "main", kLocal));
  EXPECT_FALSE(is_call_allowed(grants, none, "local-only", "main", "main", kLocal));
}

TEST(IsCallAllowed, DenyWinsWhereItsContextMatches) {
  GrantMap grants, denied;
  grants["cmd"].push_back(entry({true, {}, nullptr}, {"*"}));
  grants["cmd"].push_back(entry(remote("https://*.brenk.example"), {"*"}));
  denied["cmd"].push_back(entry(remote("https://app.brenk.example"), {"*"}));

  EXPECT_FALSE(is_call_allowed(grants, denied, "cmd", "w", "w", at("https://app.brenk.example/")));
  EXPECT_TRUE(is_call_allowed(grants, denied, "cmd", "w", "w", at("https://www.brenk.example/")));
  EXPECT_TRUE(is_call_allowed(grants, denied, "cmd", "w", "w", kLocal));
}

TEST(IsCallAllowed, WebviewPatternsOrWindowPatterns) {
  GrantMap grants;
  grants["cmd"].push_back(entry({true, {}, nullptr}, {"main"}, {"inner-*"}));
  const GrantMap none;
  EXPECT_TRUE(is_call_allowed(grants, none, "cmd", "other", "inner-1", kLocal));
  EXPECT_TRUE(is_call_allowed(grants, none, "cmd", "main", "x", kLocal));
  EXPECT_FALSE(is_call_allowed(grants, none, "cmd", "other", "x", kLocal));
}

}  // namespace
}  // namespace brenk::platform
