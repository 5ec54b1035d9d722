#include <brenk/manifest/context.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace brenk::manifest {
namespace {

TEST(SemVer, Parse) {
  struct Case {
    const char* text;
    bool parses;
    std::uint64_t major = 0, minor = 0, patch = 0;
    const char* pre = "";
    const char* build = "";
  } cases[] = {
      {"2.1.0", true, 2, 1, 0},
      {"0.0.0", true, 0, 0, 0},
      {"10.20.30", true, 10, 20, 30},
      {"1.0.0-alpha.1", true, 1, 0, 0, "alpha.1"},
      {"1.0.0-x-y-z.0", true, 1, 0, 0, "x-y-z.0"},
      {"1.0.0+build.5", true, 1, 0, 0, "", "build.5"},
      {"1.0.0-rc.1+exp.sha.5114f85", true, 1, 0, 0, "rc.1", "exp.sha.5114f85"},
      {"1.0.0+001", true, 1, 0, 0, "", "001"},  // build metadata may lead with zeros
      {"18446744073709551615.0.0", true, 18446744073709551615ull, 0, 0},
      {"2.1.0.3", false},  // the start address's four-part value is no semantic version
      {"2.1", false},
      {"2", false},
      {"", false},
      {"01.1.0", false},
      {"1.01.0", false},
      {"v2.1.0", false},
      {"2.1.0-", false},
      {"2.1.0+", false},
      {"2.1.0-01", false},
      {"2.1.0-a..b", false},
      {"2.1.0-a_b", false},
      {"2.1.-0", false},
      {"2..0", false},
      {"18446744073709551616.0.0", false},
      {" 2.1.0", false},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_EQ(v.ok(), c.parses) << '"' << c.text << '"';
    if (!c.parses) continue;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(to_string(*v), c.text);
  }
}

TEST(ProductConfig, Values) {
  auto c = product_config();
  EXPECT_EQ(c.product_name, "Brenk-qev");
  EXPECT_EQ(c.version, "2.1.0");
  EXPECT_EQ(c.identifier, "io.brenk.desktop.qev");
  EXPECT_FALSE(c.publisher);
  EXPECT_TRUE(c.windows.empty());
  EXPECT_FALSE(c.csp);
  EXPECT_TRUE(c.global_page_api);
  EXPECT_EQ(c.frontend_dist, "../dist-stub");
  EXPECT_FALSE(c.dev_url);

  const char* names[] = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"};
  ASSERT_EQ(c.bundle_icons.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    std::filesystem::path p(c.bundle_icons[i]);
    EXPECT_TRUE(p.is_absolute()) << p;
    EXPECT_EQ(p.filename(), names[i]);
    EXPECT_EQ(p.parent_path().filename(), "desktop-icons");
    EXPECT_TRUE(std::filesystem::is_regular_file(p)) << p;
  }
}

TEST(PackageDescription, Values) {
  auto p = package_description();
  EXPECT_EQ(p.name, "Brenk-qev");
  EXPECT_EQ(p.version.major, 2u);
  EXPECT_EQ(p.version.minor, 1u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_TRUE(p.version.pre.empty());
  EXPECT_TRUE(p.version.build.empty());
  EXPECT_EQ(p.authors, "Brenk");
  EXPECT_EQ(p.description, "Brenk desktop standalone \xE2\x80\x94 qev");  // em dash
  EXPECT_EQ(p.build_name, "brenk_qev");
}

TEST(GenerateContext, HoldsEveryPart) {
  auto ctx = generate_context(EMBEDDED_ASSETS);
  EXPECT_EQ(ctx.config.identifier, "io.brenk.desktop.qev");
  EXPECT_EQ(ctx.package.name, "Brenk-qev");
  EXPECT_EQ(ctx.acl.size(), 11u);
  EXPECT_EQ(ctx.grants.size(), 112u);
  EXPECT_TRUE(ctx.denied.empty());
  ASSERT_EQ(ctx.assets.size(), 1u);
  EXPECT_EQ(ctx.assets[0].path, "/index.html");
  EXPECT_EQ(ctx.default_window_icon.width, 16u);
  EXPECT_EQ(ctx.default_window_icon.rgba, DEFAULT_WINDOW_ICON.rgba);
  ASSERT_EQ(ctx.page_api_scripts.size(), 1u);
  EXPECT_NE(ctx.page_api_scripts[0].find("__SHELL__"), std::string::npos);
}

}  // namespace
}  // namespace brenk::manifest
