// What the web-platform-tests data does not cover: bytes that are not UTF-8, hostile sizes and
// the accessors this library adds to the standard's API.
#include "brenk/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using brenk::url::parse;

TEST(UrlParse, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  // A lone continuation byte, a truncated sequence and an overlong form, each one U+FFFD.
  std::optional<brenk::url::Url> url = parse(
      "https://h/a\x80"
      "b?\xe2\x82#\xc0\xaf");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://h/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD%EF%BF%BD");
  // In a host, U+FFFD is not allowed; raw or percent-encoded, the address is refused.
  EXPECT_FALSE(
      parse("https://ex\xff"
            "ample.com/"));
  EXPECT_FALSE(parse("https://ex%ffample.com/"));
  // Valid UTF-8 is kept as it is, percent-encoded.
  EXPECT_EQ(parse("https://h/\xc3\xa9")->pathname(), "/%C3%A9");
}

TEST(UrlParse, HostileInputStaysBounded) {
  const std::size_t n = 1 << 20;
  struct Case {
    std::string input;
    std::optional<bool> parses;  // nothing: either way, as long as it stays bounded
  };
  std::string many_dots = "https://h/";
  for (std::size_t i = 0; i < n / 3; ++i) many_dots += "../";
  std::string many_ats = "https://" + std::string(n, '@') + "h/";
  std::string invalid_path = "https://h/" + std::string(n, '\xff');
  std::string long_label = "https://" + std::string(n, 'a') + ".example/";
  std::string long_unicode_label = "https://";
  for (std::size_t i = 0; i < n / 3; ++i) long_unicode_label += "\xe4\xb8\x80";
  std::string long_port = "https://h:" + std::string(n, '9') + "/";
  std::string nested_ipv6 = "https://[" + std::string(n, ':') + "]/";
  const Case cases[] = {
      {many_dots, true},
      {many_ats, true},
      {invalid_path, true},
      {long_label, true},
      {long_unicode_label, std::nullopt},
      {long_port, false},
      {nested_ipv6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 24));
    std::optional<brenk::url::Url> url = parse(c.input);
    if (c.parses) {
      ASSERT_EQ(url.has_value(), *c.parses);
    }
    // Percent-encoding at most triples a byte, and an invalid byte becomes nine.
    if (url) {
      EXPECT_LE(url->href().size(), 9 * c.input.size());
    }
  }
  EXPECT_EQ(parse(many_dots)->href(), "https://h/");
}

TEST(UrlParse, RefusesAddressesPastTheSizeLimit) {
  std::string huge = "https://h/" + std::string(brenk::url::kMaxInputLength, 'a');
  EXPECT_FALSE(parse(huge));
}

TEST(UrlParse, AddedAccessors) {
  std::optional<brenk::url::Url> with_port = parse("https://a.example:8443/x");
  std::optional<brenk::url::Url> default_port = parse("https://a.example:443/x");
  std::optional<brenk::url::Url> mail = parse("mailto:someone@example.org");
  ASSERT_TRUE(with_port && default_port && mail);
  EXPECT_EQ(with_port->port_number(), 8443);
  EXPECT_EQ(default_port->port_number(), std::nullopt);
  EXPECT_EQ(with_port->scheme(), "https");
  EXPECT_TRUE(with_port->has_host() && with_port->is_special());
  EXPECT_FALSE(mail->has_host() || mail->is_special());
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_EQ(mail->pathname(), "someone@example.org");
  // A copy owns its own buffer: the original going away leaves it intact.
  std::optional<brenk::url::Url> copy;
  {
    std::optional<brenk::url::Url> original = parse("https://user:pw@h.example/p?q#f");
    copy = *original;
  }
  EXPECT_EQ(copy->password(), "pw");
  EXPECT_EQ(copy->hash(), "#f");
}

}  // namespace
