#include <brenk/manifest/context.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace brenk::manifest {
namespace {

const char* const kOwn[] = {"brenk_app_ready",
                            "brenk_gate_open",
                            "brenk_gate_show",
                            "brenk_open_app_window",
                            "brenk_open_window",
                            "brenk_signin_forget",
                            "brenk_signin_forget_here",
                            "brenk_signin_mint",
                            "brenk_signin_share",
                            "brenk_signin_state",
                            "brenk_update_begin",
                            "brenk_update_chunk",
                            "brenk_update_install",
                            "brenk_window_ctl",
                            "tts_available",
                            "tts_speak",
                            "tts_stop",
                            "yorra_devtools",
                            "yorra_private_window",
                            "yorra_set_options"};

std::string kebab(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

TEST(AccessList, ElevenManifestsByName) {
  auto acl = access_list();
  std::vector<std::string> names;
  for (const auto& [name, m] : acl) {
    names.push_back(name);
    EXPECT_EQ(m.name, name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                       "core:path", "core:resources", "core:tray", "core:webview", "core:window"}));
}

TEST(AccessList, AppManifestHasFortyPermissionsInByteOrder) {
  auto acl = access_list();
  const auto& app = acl.at("__app-acl__");
  EXPECT_FALSE(app.default_set);

  // All "allow-" before all "deny-", each half in the commands' order.
  std::vector<std::string> expected;
  for (const char* c : kOwn) expected.push_back("allow-" + kebab(c));
  for (const char* c : kOwn) expected.push_back("deny-" + kebab(c));
  std::vector<std::string> ids;
  for (const auto& p : app.permissions) ids.push_back(p.identifier);
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

  for (std::size_t i = 0; i < 20; ++i) {
    const auto& allow = app.permissions[i];
    const auto& deny = app.permissions[20 + i];
    EXPECT_EQ(allow.allow, std::vector<std::string>{kOwn[i]});
    EXPECT_TRUE(allow.deny.empty());
    EXPECT_TRUE(deny.allow.empty());
    EXPECT_EQ(deny.deny, std::vector<std::string>{kOwn[i]});
  }
  EXPECT_EQ(app.permissions[0].identifier, "allow-brenk-app-ready");
  EXPECT_EQ(app.permissions[6].identifier, "allow-brenk-signin-forget-here");
  EXPECT_EQ(app.permissions[39].identifier, "deny-yorra-set-options");
}

TEST(AccessList, CoreDefaultSetListsTheNineGroupSets) {
  auto acl = access_list();
  const auto& core = acl.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.default_set);
  EXPECT_EQ(core.default_set->identifier, "default");
  EXPECT_EQ(core.default_set->permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST(AccessList, GroupManifestsPairAllowAndDenyAndNameTheirDefaults) {
  auto acl = access_list();
  for (const auto& [name, m] : acl) {
    if (name == "__app-acl__" || name == "core") continue;
    ASSERT_TRUE(m.default_set) << name;
    std::set<std::string> ids;
    for (const auto& p : m.permissions) {
      EXPECT_TRUE(ids.insert(p.identifier).second) << name << " " << p.identifier;
      EXPECT_EQ(p.allow.size() + p.deny.size(), 1u) << p.identifier;
    }
    EXPECT_TRUE(std::is_sorted(m.permissions.begin(), m.permissions.end(),
                               [](auto& a, auto& b) { return a.identifier < b.identifier; }));
    for (const auto& member : m.default_set->permissions) {
      EXPECT_TRUE(member.starts_with("allow-")) << member;
      EXPECT_TRUE(ids.count(member)) << name << " default names unknown " << member;
    }
  }
  // Identifiers are unique per manifest only.
  auto has = [&](const char* manifest, const char* id) {
    const auto& ps = acl.at(manifest).permissions;
    return std::any_of(ps.begin(), ps.end(), [&](auto& p) { return p.identifier == id; });
  };
  EXPECT_TRUE(has("core:resources", "allow-close"));
  EXPECT_TRUE(has("core:window", "allow-close"));
}

}  // namespace
}  // namespace brenk::manifest
