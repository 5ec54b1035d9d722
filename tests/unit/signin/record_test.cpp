#include "brenk/signin/record.h"

#include <gtest/gtest.h>

#include "brenk/signin/clock.h"

namespace brenk::signin {
namespace {

const std::string kToken16 = "abcdefghijklmnop";

TEST(SharedRecordRules, NewRecordChecksIdAndToken) {
  struct Case {
    std::string user_id, refresh_token;
    bool valid;
  };
  const Case cases[] = {
      {std::string(64, 'a'), kToken16, true},
      {"A-z_09", "AZaz09+-./=_~" + std::string(3, 'x'), true},
      {"u", std::string(4096, 'T'), true},
      {std::string(65, 'a'), kToken16, false},
      {"", kToken16, false},
      {"u", kToken16.substr(0, 15), false},
      {"u", std::string(4097, 'T'), false},
      {"a.b", kToken16, false},
      {"a b", kToken16, false},
      {"u", kToken16 + " ", false},
      {"u", kToken16 + "%", false},
      {"u", kToken16 + "\xC3\xA9", false},  // é
      {"\xC3\xA9", kToken16, false},
  };
  for (const auto& c : cases) {
    const auto before = now_unix_ms();
    const auto record = new_shared_record(c.user_id, c.refresh_token);
    EXPECT_EQ(record.has_value(), c.valid) << c.user_id << " / " << c.refresh_token;
    if (record) {
      EXPECT_EQ(record->v, 1);
      EXPECT_EQ(record->user_id, c.user_id);
      EXPECT_EQ(record->refresh_token, c.refresh_token);
      EXPECT_GE(record->updated_at, before);
      EXPECT_LE(record->updated_at, now_unix_ms());
    }
  }
}

TEST(SharedRecordRules, TokenCharsFlagTheFirstByteOutsideTheSet) {
  EXPECT_FALSE(check_token_chars(""));
  EXPECT_FALSE(check_token_chars("AZaz09+-./=_~"));
  for (const char* bad : {" ", "a%", "a\n", "\x7f", "\xC3\xA9", "a,b", "a\"b"}) {
    EXPECT_TRUE(check_token_chars(bad)) << bad;
  }
}

TEST(SharedRecordJson, WritesTheFourKeysInOrderWithoutSpaces) {
  const SharedRecord record{1, "user-1", "tok.en/+=_~-0123456", -12};
  const std::string json = shared_record_to_json(record);
  EXPECT_EQ(json,
            R"({"v":1,"user_id":"user-1","refresh_token":"tok.en/+=_~-0123456","updated_at":-12})");
  EXPECT_EQ(shared_record_from_json(json), record);
  const SharedRecord now{1, std::string(64, 'u'), std::string(4096, 'T'), 1'700'000'000'123};
  EXPECT_EQ(shared_record_from_json(shared_record_to_json(now)), now);
}

TEST(SharedRecordJson, ReadsOnlyTheAcceptedShapes) {
  const std::string tok = kToken16;
  struct Case {
    std::string text;
    std::optional<std::int64_t> updated_at;  // none: no record
  };
  const Case cases[] = {
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"(","updated_at":5})", 5},
      {R"({"updated_at":5,"refresh_token":")" + tok + R"(","user_id":"u","v":1})", 5},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"("})", 0},
      {R"({"v":1,"note":"hi","user_id":"u","refresh_token":")" + tok + R"("})", 0},
      {R"({"v":1,"x":{"v":2,"a":[1,{"b":null}]},"user_id":"u","refresh_token":")" + tok +
           R"(","x":1.5})",
       0},
      {R"({"v":1,"user_id":"\u0075","refresh_token":")" + tok + R"("})", 0},  // escape decoded
      {" \t\r\n"
       R"([1,"u",")" +
           tok +
           R"("])"
           " \n",
       0},
      {R"([1,"u",")" + tok + R"(",-9223372036854775808])", INT64_MIN},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"(","updated_at":9223372036854775807})",
       INT64_MAX},
      // not a record
      {R"({"v":2,"user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":"1","user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":1.0,"user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":1e0,"user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":null,"user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":257,"user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":-1,"user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":true,"user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"(","updated_at":"5"})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"(","updated_at":1.5})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"(","updated_at":null})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"(","updated_at":9223372036854775808})",
       std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok +
           R"(","updated_at":-9223372036854775809})",
       std::nullopt},
      {R"({"v":1,"user_id":["u"],"refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","user_id":"u","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"(","updated_at":1,"updated_at":1})",
       std::nullopt},
      {R"({"v":1,"user_id":"u.x","refresh_token":")" + tok + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":"short"})", std::nullopt},
      {R"([1,"u"])", std::nullopt},
      {R"([1,"u",")" + tok + R"(",5,6])", std::nullopt},
      {R"([1,"u",")" + tok + R"(",[5]])", std::nullopt},
      {R"([1,"u",")" + tok + R"(",null])", std::nullopt},
      {R"(["1","u",")" + tok + R"("])", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"("}{"v":1})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"("} 1)", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok + R"("}x)", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok +
           R"("})"
           "\f",
       std::nullopt},
      {"\xEF\xBB\xBF"
       R"({"v":1,"user_id":"u","refresh_token":")" +
           tok + R"("})",
       std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + tok, std::nullopt},
      {"", std::nullopt},
      {"1", std::nullopt},
      {R"("u")", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto record = shared_record_from_json(c.text);
    ASSERT_EQ(record.has_value(), c.updated_at.has_value()) << c.text;
    if (record) {
      EXPECT_EQ(record->v, 1) << c.text;
      EXPECT_EQ(record->user_id, "u") << c.text;
      EXPECT_EQ(record->refresh_token, tok) << c.text;
      EXPECT_EQ(record->updated_at, *c.updated_at) << c.text;
    }
  }
}

}  // namespace
}  // namespace brenk::signin
