// Every case of the web-platform-tests URL data, failures included.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "brenk/url.h"
#include "wpt_data.h"

namespace {

using brenk::url::parse;
using brenk::url::Url;

std::string field(const nlohmann::json& c, const char* name) {
  return c.contains(name) ? c[name].get<std::string>() : std::string();
}

TEST(UrlConformance, EveryUrlTestDataCase) {
  const nlohmann::json cases = load_wpt_json("urltestdata.json");
  int total = 0, failed = 0;
  for (const nlohmann::json& c : cases) {
    if (!c.is_object()) continue;  // comments
    ++total;
    const std::string input = c["input"];
    std::string trace = "input: \"" + input + "\"";
    std::optional<Url> base;
    bool base_ok = true;
    if (c.contains("base") && !c["base"].is_null()) {
      trace += " base: \"" + c["base"].get<std::string>() + "\"";
      base = parse(c["base"].get<std::string>());
      base_ok = base.has_value();
    }
    SCOPED_TRACE(trace);
    std::optional<Url> url;
    if (base_ok) url = parse(input, base ? &*base : nullptr);
    bool ok = true;
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << "parsed to " << url->href();
      ok = !url.has_value();
    } else if (!url) {
      ADD_FAILURE() << "did not parse";
      ok = false;
    } else {
      auto check = [&](const char* name, std::string_view actual) {
        if (!c.contains(name)) return;
        EXPECT_EQ(actual, field(c, name)) << name;
        ok = ok && actual == field(c, name);
      };
      check("href", url->href());
      check("protocol", url->protocol());
      check("username", url->username());
      check("password", url->password());
      check("host", url->host());
      check("hostname", url->hostname());
      check("port", url->port());
      check("pathname", url->pathname());
      check("search", url->search());
      check("hash", url->hash());
      check("origin", url->origin());
    }
    if (!ok) ++failed;
  }
  EXPECT_EQ(total, 891);
  EXPECT_EQ(failed, 0) << failed << " of " << total << " cases failed";
}

}  // namespace
