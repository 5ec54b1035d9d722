#include <brenk/manifest/context.h>
#include <gtest/gtest.h>

#include <set>

namespace brenk::manifest {
namespace {

using platform::CallOrigin;

// The 92 core names the nine default sets grant, beside the 20 own commands.
const std::vector<std::string> kCore = {"plugin:app|bundle_type",
                                        "plugin:app|identifier",
                                        "plugin:app|name",
                                        "plugin:app|platform_version",
                                        "plugin:app|register_listener",
                                        "plugin:app|remove_listener",
                                        "plugin:app|supports_multiple_windows",
                                        "plugin:app|version",
                                        "plugin:event|emit",
                                        "plugin:event|emit_to",
                                        "plugin:event|listen",
                                        "plugin:event|unlisten",
                                        "plugin:image|from_bytes",
                                        "plugin:image|from_path",
                                        "plugin:image|new",
                                        "plugin:image|rgba",
                                        "plugin:image|size",
                                        "plugin:menu|append",
                                        "plugin:menu|create_default",
                                        "plugin:menu|get",
                                        "plugin:menu|insert",
                                        "plugin:menu|is_checked",
                                        "plugin:menu|is_enabled",
                                        "plugin:menu|items",
                                        "plugin:menu|new",
                                        "plugin:menu|popup",
                                        "plugin:menu|prepend",
                                        "plugin:menu|remove",
                                        "plugin:menu|remove_at",
                                        "plugin:menu|set_accelerator",
                                        "plugin:menu|set_as_app_menu",
                                        "plugin:menu|set_as_help_menu_for_nsapp",
                                        "plugin:menu|set_as_window_menu",
                                        "plugin:menu|set_as_windows_menu_for_nsapp",
                                        "plugin:menu|set_checked",
                                        "plugin:menu|set_enabled",
                                        "plugin:menu|set_icon",
                                        "plugin:menu|set_text",
                                        "plugin:menu|text",
                                        "plugin:path|basename",
                                        "plugin:path|dirname",
                                        "plugin:path|extname",
                                        "plugin:path|is_absolute",
                                        "plugin:path|join",
                                        "plugin:path|normalize",
                                        "plugin:path|resolve",
                                        "plugin:path|resolve_directory",
                                        "plugin:resources|close",
                                        "plugin:tray|get_by_id",
                                        "plugin:tray|new",
                                        "plugin:tray|remove_by_id",
                                        "plugin:tray|set_icon",
                                        "plugin:tray|set_icon_as_template",
                                        "plugin:tray|set_icon_with_as_template",
                                        "plugin:tray|set_menu",
                                        "plugin:tray|set_show_menu_on_left_click",
                                        "plugin:tray|set_temp_dir_path",
                                        "plugin:tray|set_title",
                                        "plugin:tray|set_tooltip",
                                        "plugin:tray|set_visible",
                                        "plugin:webview|get_all_webviews",
                                        "plugin:webview|internal_toggle_devtools",
                                        "plugin:webview|webview_position",
                                        "plugin:webview|webview_size",
                                        "plugin:window|activity_name",
                                        "plugin:window|available_monitors",
                                        "plugin:window|current_monitor",
                                        "plugin:window|cursor_position",
                                        "plugin:window|get_all_windows",
                                        "plugin:window|inner_position",
                                        "plugin:window|inner_size",
                                        "plugin:window|internal_toggle_maximize",
                                        "plugin:window|is_always_on_top",
                                        "plugin:window|is_closable",
                                        "plugin:window|is_decorated",
                                        "plugin:window|is_enabled",
                                        "plugin:window|is_focused",
                                        "plugin:window|is_fullscreen",
                                        "plugin:window|is_maximizable",
                                        "plugin:window|is_maximized",
                                        "plugin:window|is_minimizable",
                                        "plugin:window|is_minimized",
                                        "plugin:window|is_resizable",
                                        "plugin:window|is_visible",
                                        "plugin:window|monitor_from_point",
                                        "plugin:window|outer_position",
                                        "plugin:window|outer_size",
                                        "plugin:window|primary_monitor",
                                        "plugin:window|scale_factor",
                                        "plugin:window|scene_identifier",
                                        "plugin:window|theme",
                                        "plugin:window|title"};

class GrantMap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { map_ = new platform::GrantMap(build_grant_map()); }
  static void TearDownTestSuite() { delete map_; }
  static bool allowed(std::string_view command, std::string_view label, const CallOrigin& o) {
    static const platform::GrantMap kNone;
    return platform::is_call_allowed(*map_, kNone, command, label, label, o);
  }
  static platform::GrantMap* map_;
};
platform::GrantMap* GrantMap::map_ = nullptr;

TEST_F(GrantMap, NamesAreTheOwnAndTheCoreCommandsInByteOrder) {
  std::vector<std::string> expected(own_commands().begin(), own_commands().end());
  expected.insert(expected.end(), kCore.begin(), kCore.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(expected.size(), 112u);
  std::vector<std::string> names;
  for (const auto& [name, entries] : *map_) names.push_back(name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(std::vector<std::string>(granted_commands().begin(), granted_commands().end()),
            expected);
}

TEST_F(GrantMap, FourEntriesEachWithItsOwnCompiledPatterns) {
  const std::vector<std::string> origins = {"https://" BRENK_SERVICE_HOST,
                                            "https://" BRENK_MAKER_HOST,
                                            "https://*." BRENK_SERVICE_DOMAIN};
  EXPECT_EQ(std::vector<std::string>(CAPABILITY_ORIGINS.begin(), CAPABILITY_ORIGINS.end()),
            origins);
  std::size_t window_patterns = 0;
  std::set<const url::Pattern*> compiled;
  for (const auto& [name, entries] : *map_) {
    ASSERT_EQ(entries.size(), 4u) << name;
    EXPECT_TRUE(entries[0].context.local) << name;
    EXPECT_EQ(entries[0].context.origin, nullptr);
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& e = entries[i];
      if (i > 0) {
        EXPECT_FALSE(e.context.local);
        EXPECT_EQ(e.context.origin_source, origins[i - 1]) << name;
        ASSERT_NE(e.context.origin, nullptr);
        compiled.insert(e.context.origin.get());
      }
      ASSERT_EQ(e.window_labels.size(), 3u);
      for (std::size_t j = 0; j < 3; ++j)
        EXPECT_EQ(e.window_labels[j].source(), CAPABILITY_WINDOW_PATTERNS[j]);
      window_patterns += e.window_labels.size();
      EXPECT_TRUE(e.webview_labels.empty());
      EXPECT_FALSE(e.scope);
    }
  }
  EXPECT_EQ(window_patterns, 1344u);
  EXPECT_EQ(compiled.size(), 336u);  // no entry shares another's compiled origin
}

TEST_F(GrantMap, DecisionByWindowLabelAndOrigin) {
  const CallOrigin local{true, ""};
  struct Origin {
    const char* what;
    CallOrigin origin;
    bool granted;
  } origins[] = {
      {"local content", local, true},
      {"service host", {false, "https://" BRENK_SERVICE_HOST "/app/qev?standalone=1"}, true},
      {"maker host", {false, "https://" BRENK_MAKER_HOST "/"}, true},
      {"deep subdomain", {false, "https://a.b.c." BRENK_SERVICE_DOMAIN "/x/y?z=1#f"}, true},
      {"http on the service host", {false, "http://" BRENK_SERVICE_HOST "/app/qev"}, false},
      {"bare domain", {false, "https://" BRENK_SERVICE_DOMAIN "/"}, false},
      {"look-alike host", {false, "https://evil" BRENK_SERVICE_DOMAIN "/"}, false},
      {"other host", {false, "https://example.org/"}, false},
      {"not an address", {false, "not a url"}, false},
  };
  struct Label {
    const char* label;
    bool granted;
  } labels[] = {{"main", true},          {"Main", false},        {"main-x", false},
                {"private-", true},      {"private-7", true},    {"private", false},
                {"brenk-skirv-x", true}, {"brenk-skirv", false}, {"brenk-game", false}};
  for (const char* command : {"brenk_app_ready", "plugin:app|version", "yorra_devtools"})
    for (const auto& o : origins)
      for (const auto& l : labels)
        EXPECT_EQ(allowed(command, l.label, o.origin), o.granted && l.granted)
            << command << " from " << l.label << " on " << o.what;
}

TEST_F(GrantMap, EveryNameOpenToTheStubPageInMainAndClosedToOtherWindows) {
  const CallOrigin local{true, ""};
  const CallOrigin service{false, "https://" BRENK_SERVICE_HOST "/"};
  for (const auto& [name, entries] : *map_) {
    EXPECT_TRUE(allowed(name, "main", local)) << name;
    EXPECT_FALSE(allowed(name, "brenk-game", local)) << name;
    EXPECT_FALSE(allowed(name, "brenk-game", service)) << name;
  }
}

TEST_F(GrantMap, OnlyExactCommandNamesAreGranted) {
  const CallOrigin local{true, ""};
  for (const char* name :
       {"BRENK_APP_READY", "Brenk_app_ready", "brenk-app-ready", "brenk_app_ready ",
        "brenk_app_read", "allow-brenk-app-ready", "deny-brenk-app-ready", "plugin:app|Version",
        "plugin:window|close", "plugin:window|set_size", "plugin:app|app_hide", ""})
    EXPECT_FALSE(allowed(name, "main", local)) << '"' << name << '"';
}

}  // namespace
}  // namespace brenk::manifest
