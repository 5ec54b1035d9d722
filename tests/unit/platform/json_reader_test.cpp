// The bridge's JSON reader against nlohmann's parser: the same value, down to each number's
// type and each object's key order, or the same refusal.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json_reader.h"

namespace {

using brenk::platform::Json;
using brenk::platform::read_json;

// Equal values of equal types all the way down (nlohmann's == takes 0 == 0u and ignores the
// difference between 4 and 4.0 only at the top, so it is not enough here).
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !same(*x, *y)) return false;
    return true;
  }
  return a.dump() == b.dump();
}

// Checks one input; answers whether nlohmann took it, for the cases that state it.
bool agrees(const std::string& text) {
  Json expected = Json::parse(text, nullptr, false);
  Json got;
  bool read = read_json(text, got);
  EXPECT_EQ(read, !expected.is_discarded()) << "input: " << testing::PrintToString(text);
  if (read && !expected.is_discarded()) {
    EXPECT_TRUE(same(got, expected))
        << "input: " << testing::PrintToString(text) << "\n got: " << got.dump()
        << "\n want: " << expected.dump();
  }
  return !expected.is_discarded();
}

struct Case {
  std::string text;
  bool valid;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // literals and whitespace
      {"null", true}, {"true", true}, {"false", true}, {" \t\r\n true \n", true},
      {"tru", false}, {"truex", false}, {"nul", false}, {"NULL", false}, {"", false},
      {"   ", false}, {"\v1", false}, {"\xEF\xBB\xBF{}", true}, {"\xEF\xBB{}", false},
      {"1 2", false}, {"[1]x", false}, {"{}}", false}, {"[]]", false},
      // numbers: types, ranges, grammar
      {"0", true}, {"-0", true}, {"4", true}, {"4.0", true}, {"-4.0", true}, {"-0.0", true},
      {"1e2", true}, {"1E+2", true}, {"1e-2", true}, {"-1.5e-3", true}, {"0.1", true},
      {"18446744073709551615", true}, {"18446744073709551616", true},
      {"9223372036854775807", true}, {"9223372036854775808", true},
      {"-9223372036854775808", true}, {"-9223372036854775809", true},
      {"-18446744073709551616", true}, {"123456789012345678901234567890", true},
      {"00000000000000000000001", false}, {"1e308", true}, {"1e309", false},
      {"-1e400", false}, {"1e-400", true}, {"2.2250738585072011e-308", true},
      {"4.9e-324", true}, {"1.7976931348623157e308", true}, {"01", false}, {"-01", false},
      {"00", false}, {"-", false}, {"+1", false}, {"1.", false}, {"1.e3", false},
      {".5", false}, {"1e", false}, {"1e+", false}, {"0x10", false}, {"Infinity", false},
      {"NaN", false}, {"-Infinity", false}, {"[-]", false}, {"[1.5,-2,3e0]", true},
      // strings: escapes, surrogates, control characters, UTF-8
      {R"("")", true}, {R"("a\"b\\c\/d\b\f\n\r\t")", true},
      {R"("\u0041\u00e9\u20AC\uD83D\uDE00\ud83d\ude00")", true}, {R"("\u0000")", true},
      {R"("\uD83D")", false}, {R"("\uDE00")", false}, {R"("\uD83D\u0041")", false},
      {R"("\uD83Dx")", false}, {R"("\uD83D\")", false}, {R"("\uDBFF\uDFFF")", true},
      {R"("\u12")", false}, {R"("\u00G0")", false}, {R"("\x")", false}, {R"("\')", false},
      {"\"a\tb\"", false}, {"\"a\nb\"", false}, {"\"\x01\"", false}, {"\"\x1f\"", false},
      {"\"\x7f\"", true}, {"\"a", false}, {"\"\\", false},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", true}, {"\"\xC2\x80\xDF\xBF\"", true},
      {"\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"", true}, {"\"\xC0\xAF\"", false},
      {"\"\xC1\xBF\"", false}, {"\"\xE0\x80\xAF\"", false}, {"\"\xE0\xA0\x80\"", true},
      {"\"\xED\x9F\xBF\"", true}, {"\"\xED\xA0\x80\"", false}, {"\"\xF0\x8F\xBF\xBF\"", false},
      {"\"\xF0\x90\x80\x80\"", true}, {"\"\xF4\x90\x80\x80\"", false},
      {"\"\xF5\x80\x80\x80\"", false}, {"\"\xE2\x82\"", false}, {"\"\x80\"", false},
      {"\"\xFF\"", false}, {"\"\xC3\"", false}, {"\xC3\xA9", false},
      // runs longer than a 16-byte block, with the stop at and around the block edges
      {R"("0123456789abcde\n")", true}, {R"("0123456789abcdef\n0123456789abcdef")", true},
      {"\"0123456789abcdef\"", true}, {"\"0123456789abcde\xC3\xA9z\"", true},
      {"\"0123456789abcdefghijklmnopqrstu\x02\"", false},
      {"\"0123456789abcdefghijklmnopqrst\xC3\"", false},
      {"\"0123456789abcdefghijklmnopqrstuvwxyz", false},
      // arrays and objects
      {"[]", true}, {"{}", true}, {"[[[]],{},{\"\":null}]", true},
      {" [ 1 , { \"a\" : [ ] } ] ", true}, {R"({"b":1,"a":2,"c":{"z":0,"y":1}})", true},
      {R"({"a":1,"b":2,"a":3})", true}, {R"({"a":{"x":1},"b":0,"a":[2]})", true},
      {R"({"a":[1],"a":{}})", true}, {R"({"k\u00e9y":"v","k\u00e9y":"w"})", true},
      {"{,}", false}, {R"({"a"})", false}, {R"({"a":})", false}, {R"({"a":1,})", false},
      {"[1,]", false}, {"[,1]", false}, {"[1 2]", false}, {R"({"a" 1})", false},
      {"{1:2}", false}, {"{'a':1}", false}, {"[", false}, {"]", false}, {"{", false},
      {"}", false}, {R"({"a":1)", false}, {"[1}", false}, {R"({"a":1])", false},
      {R"({"cmd":"brenk_update_chunk","args":{"data":"QUJDRA=="},"body":"json"})", true},
  };
  return table;
}

TEST(JsonReader, ReadsWhatNlohmannReads) {
  for (const auto& c : cases()) EXPECT_EQ(agrees(c.text), c.valid) << testing::PrintToString(c.text);
}

// Every prefix of every case, and each case with single bytes swapped for others that matter
// to the grammar: the places a reader most easily accepts too much or too little.
TEST(JsonReader, AgreesOnCutAndDamagedInputs) {
  const std::string swaps = "\"\\{}[],:0-1.eE+u \x01\x7f\xC3\xA9\xED\xF4";
  std::mt19937 random(20240607);
  for (const auto& c : cases()) {
    for (std::size_t n = 0; n < c.text.size(); ++n) agrees(c.text.substr(0, n));
    for (int i = 0; i < 40 && !c.text.empty(); ++i) {
      std::string damaged = c.text;
      damaged[random() % damaged.size()] = swaps[random() % swaps.size()];
      agrees(damaged);
    }
  }
}

TEST(JsonReader, ReadsLongAndDeepValues) {
  std::string chunk(3 << 20, 'A');
  for (std::size_t i = 0; i < chunk.size(); i += 77) chunk[i] = "+/=9z"[i % 5];
  agrees(R"({"cmd":"brenk_update_chunk","args":{"data":")" + chunk + R"("},"body":"json"})");
  std::string mixed;
  for (int i = 0; i < 5000; ++i) mixed += "ab\\n\xC3\xA9\\u20ac\\uD83D\\uDE00 0123456789abcdef";
  agrees("\"" + mixed + "\"");
  std::string deep = std::string(5000, '[') + "1" + std::string(5000, ']');
  EXPECT_TRUE(agrees(deep));
  agrees(std::string(5000, '[') + std::string(4999, ']'));
  std::string objects;
  for (int i = 0; i < 3000; ++i) objects += "{\"k" + std::to_string(i % 7) + "\":";
  objects += "null" + std::string(3000, '}');
  EXPECT_TRUE(agrees(objects));
}

}  // namespace
