#include "window_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace brenk::shell {
namespace {

using platform::Json;

const std::string kHost = BRENK_SERVICE_HOST;

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// A call as the platform hands it over, with no window and no application behind it: any
// window operation it reaches fails with the platform's text for a missing window.
platform::Invocation call(const std::string& name, Json args) {
  return platform::Invocation{name, platform::Args(name, std::move(args)), {}, nullptr, {}};
}

// What the platform's reader says about `args[key]` read as an optional number or string.
std::string number_error(const std::string& name, const Json& args, const char* key) {
  return platform::Args(name, args).optional_number(key).error();
}
std::string string_error(const std::string& name, const Json& args, const char* key) {
  return platform::Args(name, args).optional_string(key).error();
}
std::string required_error(const std::string& name, const Json& args, const char* key) {
  return platform::Args(name, args).required_string(key).error();
}

std::string error_of(const CommandResult& r) {
  return r.ok() ? "<answered " + r->dump() + ">" : r.error();
}

TEST(WindowLabel, KeepsAsciiLettersDigitsUnderscoreAndHyphenUpTo48) {
  const std::string allowed60 = "abcdefghijKLMNOPQRST0123456789_-abcdefghijKLMNOPQRST01234567";
  ASSERT_EQ(allowed60.size(), 60u);
  const std::string allowed50 = allowed60.substr(10);
  struct Case {
    const char* what;
    std::optional<std::string> label;
    std::string expected;
  };
  const Case cases[] = {
      {"words, blanks and punctuation", "My Game 2!", "MyGame2"},
      {"Persian letters only", "\u0628\u0631\u0646\u06a9 \u0628\u0627\u0632\u06cc", "brenk-game"},
      {"Persian digits and Latin ones", "\u06f1\u06f2x-\u06f3_9", "x-_9"},
      {"accented letters are not ASCII", "caf\u00e9-\u00c9t\u00e9", "caf-t"},
      {"empty", "", "brenk-game"},
      {"absent", std::nullopt, "brenk-game"},
      {"only disallowed", "!@#$ %^&*.", "brenk-game"},
      {"60 allowed keep the first 48", allowed60, allowed60.substr(0, 48)},
      {"10 disallowed then 50 allowed", "!@#$%^&*( " + allowed50, allowed50.substr(0, 48)},
      {"exactly 48", allowed60.substr(0, 48), allowed60.substr(0, 48)},
      {"main stays main", "main", "main"},
      {"a capability pattern's prefix", "private-x", "private-x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_window_label(c.label), c.expected) << c.what;
  }
}

TEST(WindowSize, ClampsEachSideToItsCommandsRangeAndDefaults) {
  struct Case {
    const char* what;
    SizeBounds bounds;
    std::optional<double> value;
    double expected;
  };
  const Case cases[] = {
      {"size width absent", kCtlWidth, std::nullopt, 1280},
      {"size height absent", kCtlHeight, std::nullopt, 800},
      {"size width 100", kCtlWidth, 100, 320},
      {"size height 100", kCtlHeight, 100, 240},
      {"size width 99999", kCtlWidth, 99999, 7680},
      {"size height 99999", kCtlHeight, 99999, 4320},
      {"size width negative", kCtlWidth, -5, 320},
      {"size width at its bounds", kCtlWidth, 320, 320},
      {"size height at its upper bound", kCtlHeight, 4320, 4320},
      {"size width fractional", kCtlWidth, 640.5, 640.5},
      {"new width absent", kOpenWidth, std::nullopt, 1280},
      {"new height absent", kOpenHeight, std::nullopt, 800},
      {"new width 300", kOpenWidth, 300, 480},
      {"new height 200", kOpenHeight, 200, 360},
      {"new width 100 keeps the larger lower bound", kOpenWidth, 100, 480},
      {"new width 99999", kOpenWidth, 99999, 7680},
      {"new height 99999", kOpenHeight, 99999, 4320},
      {"new width in range", kOpenWidth, 1000, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_window_side(c.value, c.bounds), c.expected) << c.what;
  }
}

TEST(WindowCtl, ReadsEveryKeyBeforeTheOp) {
  const std::string name = "brenk_window_ctl";
  struct Case {
    const char* what;
    Json args;
    std::string expected;
  };
  const Json close_string_width = {{"op", "close"}, {"width", "800"}};
  const Json unknown_bad_height = {{"op", "nope"}, {"height", true}};
  const Json op_number = {{"op", 3}};
  const Json op_null = {{"op", nullptr}};
  const Case cases[] = {
      {"close with a string width", close_string_width,
       number_error(name, close_string_width, "width")},
      {"unknown op with a boolean height", unknown_bad_height,
       number_error(name, unknown_bad_height, "height")},
      {"no op", Json::object(), required_error(name, Json::object(), "op")},
      {"op of the wrong type", op_number, required_error(name, op_number, "op")},
      {"op null", op_null, required_error(name, op_null, "op")},
      {"arguments that are no object", Json::array({1}),
       required_error(name, Json::array({1}), "op")},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.expected.empty()) << c.what;
    EXPECT_EQ(error_of(window_ctl(call(name, c.args))), c.expected) << c.what;
  }
}

TEST(WindowCtl, OpIsComparedWholeAndCaseSensitively) {
  for (const char* op : {"SIZE", "Close", " size", "size ", "", "siz", "maximise", "unmaximize"}) {
    Json args = {{"op", op}, {"width", nullptr}};
    EXPECT_EQ(error_of(window_ctl(call("brenk_window_ctl", args))), "brenk_window_ctl: unknown op")
        << "op \"" << op << "\"";
  }
}

TEST(WindowCtl, EachOpAnswersThePlatformsFailureOfTheOperationItReports) {
  // With no window behind the call every operation fails; each op passes on the failure of
  // the one operation whose failure it answers.
  const std::string gone = platform::WebviewWindow().close().error();
  ASSERT_FALSE(gone.empty());
  for (const char* op :
       {"size", "close", "front", "framed", "frameless", "maximize", "fullscreen"}) {
    Json args = {{"op", op}, {"width", 100}, {"height", 100}};
    EXPECT_EQ(error_of(window_ctl(call("brenk_window_ctl", args))), gone) << op;
  }
}

TEST(OpenWindow, RefusesAddressesOffThePanelHost) {
  const std::string name = "brenk_open_window";
  struct Case {
    const char* what;
    Json args;
    std::string expected;
  };
  const std::string refused = "brenk_open_window: foreign host refused";
  const std::string bad = "brenk_open_window: bad address";
  const Json bad_title = {{"url", "https://" + kHost + "/app/x"}, {"title", 7}};
  const Json bad_label = {{"url", "http://" + kHost + "/"}, {"label", false}};
  const Json bad_width = {{"url", "/app/x"}, {"width", "800"}};
  const Json no_url = {{"label", "x"}};
  const Case cases[] = {
      {"http on the panel host", {{"url", "http://" + kHost + "/app/qev"}}, refused},
      {"another host", {{"url", "https://other.example/app/qev"}}, refused},
      {"a subdomain of the panel host", {{"url", "https://x." + kHost + "/"}}, refused},
      {"the panel host as a prefix", {{"url", "https://" + kHost + ".other.example/"}}, refused},
      {"no host", {{"url", "file:///app/qev"}}, refused},
      {"an opaque address", {{"url", "mailto:x@" + kHost}}, refused},
      {"a path only", {{"url", "/app/x"}}, bad},
      {"a relative path", {{"url", "app/x"}}, bad},
      {"empty", {{"url", ""}}, bad},
      {"a title of the wrong type", bad_title, string_error(name, bad_title, "title")},
      {"a label of the wrong type, before the scheme", bad_label,
       string_error(name, bad_label, "label")},
      {"a width of the wrong type, before the address", bad_width,
       number_error(name, bad_width, "width")},
      {"no url", no_url, required_error(name, no_url, "url")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(open_window(call(name, c.args))), c.expected) << c.what;
  }
}

TEST(OpenWindow, AcceptsThePanelHostWhateverItsCasePortPathOrQuery) {
  // Past the address checks the call needs the application, which this call does not carry.
  const std::string past_checks = "brenk_open_window: no application";
  for (const std::string& url :
       {"https://" + kHost + "/app/x?y=1#z", upper("https://" + kHost) + "/A",
        "https://" + kHost + ":8443/", "https://" + kHost}) {
    Json args = {{"url", url}, {"label", nullptr}, {"title", nullptr}, {"width", 1.5}};
    EXPECT_EQ(error_of(open_window(call("brenk_open_window", args))), past_checks) << url;
  }
}

}  // namespace
}  // namespace brenk::shell
