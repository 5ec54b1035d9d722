#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "brenk/url.h"
#include "wpt_data.h"

namespace {

using brenk::url::Pattern;

// Whether a constructor string uses syntax beyond fixed text and "*": named groups, regular
// expressions, "{...}" groups or modifiers. Written apart from the compiler on purpose.
bool uses_unsupported_syntax(const std::string& p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    char next = i + 1 < p.size() ? p[i + 1] : '\0';
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '(' || c == ')' || c == '{' || c == '}') return true;
    if (c == ':' && (std::isalpha(static_cast<unsigned char>(next)) || next == '_' || next == '$' ||
                     static_cast<unsigned char>(next) >= 0x80)) {
      return true;
    }
    if (c == '*' && (next == '?' || next == '+' || next == '*')) return true;
  }
  return false;
}

TEST(PatternConformance, UrlPatternTestDataInsideTheSubset) {
  static const char* const kNames[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};
  const nlohmann::json cases = load_wpt_json("urlpatterntestdata.json");
  int inside = 0, agreed_errors = 0, refused = 0;
  for (const nlohmann::json& c : cases) {
    const nlohmann::json& args = c["pattern"];
    // Object input, a base URL and options are outside the constructor-string subset.
    if (args.size() != 1 || !args[0].is_string()) continue;
    const std::string source = args[0];
    SCOPED_TRACE("pattern: \"" + source + "\"");
    const bool standard_error = c["expected_obj"].is_string() && c["expected_obj"] == "error";
    std::string error;
    std::optional<Pattern> pattern = Pattern::compile_standard(source, &error);
    if (!pattern) {
      EXPECT_FALSE(error.empty());
      if (standard_error) {
        ++agreed_errors;
      } else {
        EXPECT_TRUE(uses_unsupported_syntax(source)) << "refused inside the subset: " << error;
        ++refused;
      }
      continue;
    }
    ++inside;
    EXPECT_FALSE(standard_error) << "compiled a pattern that the standard refuses";
    if (standard_error) continue;
    for (int k = 0; k < 8; ++k) {
      std::string expected = "*";
      if (c["expected_obj"].contains(kNames[k])) {
        expected = c["expected_obj"][kNames[k]];
      } else if (c.contains("exactly_empty_components")) {
        for (const auto& name : c["exactly_empty_components"]) {
          if (name == kNames[k]) expected = "";
        }
      }
      EXPECT_EQ(pattern->component(static_cast<Pattern::Component>(k)), expected) << kNames[k];
    }
    if (!c.contains("inputs")) continue;
    const nlohmann::json& inputs = c["inputs"];
    bool strings = !inputs.empty() && inputs.size() <= 2;
    for (const auto& in : inputs) strings = strings && in.is_string();
    if (!strings) continue;
    std::optional<brenk::url::Url> base;
    if (inputs.size() == 2) base = brenk::url::parse(inputs[1].get<std::string>());
    std::optional<brenk::url::Url> url =
        brenk::url::parse(inputs[0].get<std::string>(), base ? &*base : nullptr);
    const bool expected_match = !c["expected_match"].is_null();
    EXPECT_EQ(url && pattern->matches(*url), expected_match) << "input " << inputs[0];
  }
  // The subset covers a fair share of the string cases; this catches a compiler that refuses all.
  EXPECT_GE(inside, 25);
  EXPECT_GE(agreed_errors, 5);
  std::printf("constructor-string cases: %d inside the subset, %d errors agreed, %d refused\n",
              inside, agreed_errors, refused);
}

struct OriginCase {
  std::string address;
  bool service, maker, subdomains;
};

TEST(CapabilityOrigins, MatchExactlyTheirHosts) {
  const std::string service = BRENK_SERVICE_HOST;
  const std::string maker = BRENK_MAKER_HOST;
  const std::string domain = BRENK_SERVICE_DOMAIN;
  std::string upper = service;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string error;
  std::optional<Pattern> patterns[] = {Pattern::compile("https://" + service, &error),
                                       Pattern::compile("https://" + maker, &error),
                                       Pattern::compile("https://*." + domain, &error)};
  for (const auto& p : patterns) ASSERT_TRUE(p.has_value()) << error;

  const OriginCase cases[] = {
      {"https://" + service + "/app/qev?standalone=1&sv=2.1.0.3", true, false, true},
      {"https://" + service, true, false, true},
      {"https://" + upper + "/", true, false, true},
      {"https://" + service + ":443/x#y", true, false, true},
      {"https://" + service + ":8443/", false, false, false},
      {"http://" + service + "/", false, false, false},
      {"wss://" + service + "/", false, false, false},
      {"https://" + maker + "/any/path?q=1", false, true, true},
      {"https://" + domain + "/", false, false, false},
      {"https://a.b.c." + domain + "/deep/path?x#f", false, false, true},
      {"https://evil" + domain + "/", false, false, false},
      {"https://" + service + ".attacker.example/", false, false, false},
      {"https://" + service + "./", false, false, false},
      {"https://user:secret@" + service + "/", true, false, true},
      {"not a url", false, false, false},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(patterns[0]->matches(c.address), c.service);
    EXPECT_EQ(patterns[1]->matches(c.address), c.maker);
    EXPECT_EQ(patterns[2]->matches(c.address), c.subdomains);
  }
}

TEST(CapabilityOrigins, GivenPathQueryAndFragmentWidenOnlyWhenEmpty) {
  std::optional<Pattern> root = Pattern::compile("https://a.example/?#");
  std::optional<Pattern> standard = Pattern::compile_standard("https://a.example/?#");
  std::optional<Pattern> path = Pattern::compile("https://a.example/app/*");
  ASSERT_TRUE(root && standard && path);
  EXPECT_TRUE(root->matches("https://a.example/x/y?q=1#f"));
  EXPECT_FALSE(standard->matches("https://a.example/x/y?q=1#f"));
  EXPECT_TRUE(standard->matches("https://a.example/"));
  EXPECT_TRUE(path->matches("https://a.example/app/qev?x"));
  EXPECT_FALSE(path->matches("https://a.example/application"));
  EXPECT_EQ(root->source(), "https://a.example/?#");
}

TEST(CapabilityOrigins, RefusesWhatItCannotMatchExactly) {
  const std::pair<const char*, const char*> refused[] = {
      {"https://:sub.brenk.example", "named group"},
      {"https://(.*).brenk.example", "regular expression"},
      {"https://{www.}?brenk.example", "group"},
      {"https://*?.brenk.example", "modifier"},
      {"https://brenk.example/**", "modifier"},
      {"/app/*", "relative"},
      {"https://exa mple.com", "hostname"},
      {"https://brenk.example:99999", "port"},
      {"ht%tp://brenk.example", "protocol"},
  };
  for (const auto& [source, reason] : refused) {
    SCOPED_TRACE(source);
    std::string error;
    EXPECT_FALSE(Pattern::compile(source, &error).has_value());
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

}  // namespace
