#include <brenk/platform/invoke.h>
#include <gtest/gtest.h>

namespace brenk::platform {
namespace {

std::string prefix(const char* key, const char* command) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: ";
}

TEST(Args, RequiredString) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads "x"
  } cases[] = {
      {R"({"url":"x"})", nullptr},
      {R"({})", "missing required key"},
      {R"({"url":null})", "a required value is null"},
      {R"({"url":5})", "expected a string"},
      {R"({"url":["x"]})", "expected a string"},
      {R"(["x"])", "the arguments are not a JSON object"},
  };
  for (const auto& c : cases) {
    Args args("brenk_open_app_window", Json::parse(c.json));
    auto r = args.required_string("url");
    if (!c.error) {
      ASSERT_TRUE(r) << c.json << ": " << r.error();
      EXPECT_EQ(*r, "x");
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error(), prefix("url", "brenk_open_app_window") + c.error) << c.json;
    }
  }
}

TEST(Args, OptionalReaders) {
  Args args("brenk_window_ctl",
            Json::parse(R"({"op":"size","width":"wide","height":600.5,"label":null,"n":3})"));
  EXPECT_EQ(args.optional_number("width").error(),
            "invalid args `width` for command `brenk_window_ctl`: expected a number");
  EXPECT_EQ(*args.optional_number("height").value(), 600.5);
  EXPECT_FALSE(args.optional_number("missing").value().has_value());
  EXPECT_FALSE(args.optional_string("label").value().has_value());  // null reads as nothing
  EXPECT_EQ(*args.optional_string("op").value(), "size");
  EXPECT_EQ(args.optional_string("n").error(),
            "invalid args `n` for command `brenk_window_ctl`: expected a string");
}

TEST(Args, OptionalU64) {
  const std::string bad = "expected a non-negative integer of at most 64 bits";
  struct Case {
    const char* value;
    std::optional<std::uint64_t> expected;  // read value, when it reads
    bool reads;
  } cases[] = {
      {"0", 0, true},
      {"18446744073709551615", 18446744073709551615ull, true},
      {"4.0", 4, true},  // a page's numbers have no integer kind of their own
      {"null", std::nullopt, true},
      {"-1", std::nullopt, false},
      {"2.5", std::nullopt, false},
      {"18446744073709551616", std::nullopt, false},
      {"1e30", std::nullopt, false},
      {"\"7\"", std::nullopt, false},
      {"true", std::nullopt, false},
  };
  for (const auto& c : cases) {
    Args args("brenk_update_begin", Json::parse(std::string(R"({"total":)") + c.value + "}"));
    auto r = args.optional_u64("total");
    if (c.reads) {
      ASSERT_TRUE(r) << c.value << ": " << r.error();
      EXPECT_EQ(*r, c.expected) << c.value;
    } else {
      ASSERT_FALSE(r) << c.value;
      EXPECT_EQ(r.error(), prefix("total", "brenk_update_begin") + bad) << c.value;
    }
  }
  EXPECT_FALSE(Args("c", Json::object()).optional_u64("total").value().has_value());
}

}  // namespace
}  // namespace brenk::platform
