#include "brenk/signin/session_url.h"

#include <gtest/gtest.h>

namespace brenk::signin {
namespace {

TEST(NextPath, KeepsOnlyThePathQueryAndFragment) {
  struct Case {
    const char* text;
    const char* path;
  };
  const Case cases[] = {
      {"https://" BRENK_SERVICE_HOST "/app/qev?standalone=1&sv=2.1.0.3",
       "/app/qev?standalone=1&sv=2.1.0.3"},
      {"https://" BRENK_SERVICE_HOST, "/"},
      {"https://" BRENK_SERVICE_HOST "?x=1", "/?x=1"},
      {"https://" BRENK_SERVICE_HOST "#top", "/#top"},
      {"https://user:pw@" BRENK_SERVICE_HOST ":8443/a?b#c", "/a?b#c"},
      {"https://" BRENK_SERVICE_HOST "////x/y", "/x/y"},
      {"//x/y", "/x/y"},
      {"///", "/"},
      {"  /app/qev \t\n", "/app/qev"},
      {"\xE3\x80\x80/app\xC2\xA0", "/app"},  // Unicode white space at both ends
      {"", "/"},
      {"   ", "/"},
      {"qev", "/"},
      {"app/qev", "/qev"},
      {"mailto:x", "/"},
      {"https://" BRENK_SERVICE_HOST "/a://b", "/a://b"},
      {"?q", "/?q"},
      {"/a b/%zz", "/a b/%zz"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_next_path(c.text), c.path) << c.text;
}

TEST(PercentEncode, OnlyUnreservedBytesStay) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"/app/qev?standalone=1&sv=2.1.0.3", "%2Fapp%2Fqev%3Fstandalone%3D1%26sv%3D2.1.0.3"},
      {" ", "%20"},
      {"\xC3\xA9", "%C3%A9"},
      {"/", "%2F"},
      {"-._~", "-._~"},
      {"AZaz09", "AZaz09"},
      {"+%#\x01\x7f\xff", "%2B%25%23%01%7F%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_component(c.text), c.encoded) << c.text;
}

TEST(SessionUrl, CarriesTheTicketAndTheNextPathEncoded) {
  EXPECT_EQ(session_url("t/k+1", "/app/qev?standalone=1&sv=2.1.0.3"),
            "https://" BRENK_SERVICE_HOST
            "/api/sso/session?ticket=t%2Fk%2B1&next=%2Fapp%2Fqev%3Fstandalone%3D1%26sv%3D2.1.0.3");
  EXPECT_EQ(session_url("", "//not normalised"),
            "https://" BRENK_SERVICE_HOST "/api/sso/session?ticket=&next=%2F%2Fnot%20normalised");
}

}  // namespace
}  // namespace brenk::signin
