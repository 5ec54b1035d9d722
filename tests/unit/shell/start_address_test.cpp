#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "constants.h"
#include "setup.h"

namespace brenk::shell {
namespace {

const std::string kHost = BRENK_SERVICE_HOST;
const std::string kPanel(PANEL_START_URL);

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

TEST(StartAddress, FirstArgumentReplacesThePanelAddressOnlyWhenHttpsOnItsHost) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::string other_path = "https://" + kHost + "/app/other?x=1&y=%20#frag";
  const std::string shouted = upper("https://" + kHost) + "/app/qev?standalone=1";
  const std::string with_port = "https://" + kHost + ":8443/app/qev";
  const Case cases[] = {
      {"no argument", {"brenk_qev"}, kPanel},
      {"other path and query", {"brenk_qev", other_path}, other_path},
      {"upper-case scheme and host", {"brenk_qev", shouted}, shouted},
      {"explicit port", {"brenk_qev", with_port}, with_port},
      {"user information",
       {"brenk_qev", "https://u:p@" + kHost + "/"},
       "https://u:p@" + kHost + "/"},
      {"http", {"brenk_qev", "http://" + kHost + "/app/qev"}, kPanel},
      {"other host", {"brenk_qev", "https://other.example/app/qev"}, kPanel},
      {"subdomain", {"brenk_qev", "https://sub." + kHost + "/app/qev"}, kPanel},
      {"host as suffix", {"brenk_qev", "https://evil" + kHost + "/"}, kPanel},
      {"option word", {"brenk_qev", "--verbose"}, kPanel},
      {"file path", {"brenk_qev", "/home/user/panel.html"}, kPanel},
      {"relative address", {"brenk_qev", "//" + kHost + "/app/qev"}, kPanel},
      {"empty argument", {"brenk_qev", ""}, kPanel},
      {"matching address second", {"brenk_qev", "--x", "https://" + kHost + "/app/y"}, kPanel},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_start_address(c.args), c.expected) << c.what;
}

TEST(StartAddress, WebviewOpensRemoteOnlyForLowerCaseHttpPrefix) {
  using Kind = platform::WebviewUrl::Kind;
  struct Case {
    std::string first_address;
    bool ok;
    Kind kind;
    std::string value;  // the address, the local page, or the error's beginning
  };
  const std::string hand_off = "https://" + kHost + "/api/sso/session?ticket=t1&next=%2Fapp%2Fqev";
  const Case cases[] = {
      {kPanel, true, Kind::Remote, kPanel},
      {hand_off, true, Kind::Remote, hand_off},
      {"https://" + upper(kHost), true, Kind::Remote, "https://" + kHost + "/"},
      {upper("https://" + kHost) + "/app/qev", true, Kind::Local, "index.html"},
      {"", true, Kind::Local, "index.html"},
      {"htt", true, Kind::Local, "index.html"},
      {"httpnot a url", false, Kind::Local, "invalid start address"},
  };
  for (const Case& c : cases) {
    auto url = webview_url_for(c.first_address);
    ASSERT_EQ(url.ok(), c.ok) << c.first_address;
    if (!c.ok) {
      EXPECT_EQ(url.error().rfind(c.value, 0), 0u) << url.error();
      EXPECT_GT(url.error().size(), c.value.size()) << "the parser's error follows";
      continue;
    }
    EXPECT_EQ(url->kind, c.kind) << c.first_address;
    EXPECT_EQ(url->value, c.value) << c.first_address;
  }
}

}  // namespace
}  // namespace brenk::shell
