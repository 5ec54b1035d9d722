// The core groups that need no display: path, app, image, resources and menu.
#include "core_commands.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "app_core.h"

namespace brenk::platform {
namespace {

struct Answer {
  bool handled = false;
  bool ok = false;
  Json value;
  std::string error() const { return value.is_string() ? value.get<std::string>() : ""; }
};

class CoreCommands : public ::testing::Test {
 protected:
  CoreCommands() {
    Context ctx;
    ctx.config.identifier = "io.example.test";
    ctx.package.name = "Test-app";
    ctx.package.version = SemVer{3, 4, 5, "rc.1", ""};
    app_ = std::make_shared<AppHandle>(std::make_shared<AppCore>(std::move(ctx)));
  }

  Answer call(const std::string& name, Json args = Json::object()) {
    auto answer = std::make_shared<Answer>();
    {
      Invocation inv{name, Args(name, std::move(args)), WebviewWindow(), app_,
                     Responder([answer](bool ok, Json v) {
                       answer->ok = ok;
                       answer->value = std::move(v);
                     })};
      answer->handled = handle_core_command(inv);
      if (!answer->handled) return *answer;
    }
    return *answer;
  }

  Json ok(const std::string& name, Json args = Json::object()) {
    auto a = call(name, std::move(args));
    EXPECT_TRUE(a.handled) << name;
    EXPECT_TRUE(a.ok) << name << ": " << a.value.dump();
    return a.value;
  }

  std::string fails(const std::string& name, Json args = Json::object()) {
    auto a = call(name, std::move(args));
    EXPECT_TRUE(a.handled) << name;
    EXPECT_FALSE(a.ok) << name << " answered " << a.value.dump();
    return a.error();
  }

  std::shared_ptr<AppHandle> app_;
};

TEST_F(CoreCommands, NamesOutsideTheseGroupsAreLeftToTheCaller) {
  for (const char* name :
       {"plugin:event|listen", "plugin:tray|new", "plugin:app|app_hide", "plugin:window|close",
        "plugin:path", "path|join", "brenk_app_ready", "plugin:path|Join"})
    EXPECT_FALSE(call(name).handled) << name;
}

TEST_F(CoreCommands, AppAnswersFromTheContext) {
  EXPECT_EQ(ok("plugin:app|name"), "Test-app");
  EXPECT_EQ(ok("plugin:app|version"), "3.4.5-rc.1");
  EXPECT_EQ(ok("plugin:app|identifier"), "io.example.test");
  EXPECT_TRUE(ok("plugin:app|platform_version").is_string());
  EXPECT_EQ(ok("plugin:app|supports_multiple_windows"), true);
  EXPECT_TRUE(ok("plugin:app|bundle_type").is_null());

  Json l = {{"event", "back"}, {"handler", 7}};
  EXPECT_TRUE(ok("plugin:app|register_listener", l).is_null());
  EXPECT_TRUE(ok("plugin:app|remove_listener", l).is_null());
  EXPECT_NE(fails("plugin:app|remove_listener", l).find("no listener 7"), std::string::npos);
  EXPECT_EQ(fails("plugin:app|register_listener", {{"event", "back"}}),
            "invalid args `handler` for command `plugin:app|register_listener`: missing "
            "required key");
}

TEST_F(CoreCommands, PathOperations) {
  struct Case {
    const char* command;
    Json args;
    Json expected;  // a string error prefix when `fails`
    bool fails = false;
  } cases[] = {
      {"basename", {{"path", "/a/b/file.txt"}}, "file.txt"},
      {"basename", {{"path", "/a/b/file.txt"}, {"ext", ".txt"}}, "file"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"basename", {{"path", "/"}}, "plugin:path|basename: the path has no file name", true},
      {"dirname", {{"path", "/a/b/file.txt"}}, "/a/b"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"dirname", {{"path", "file"}}, "."},
      {"dirname", {{"path", "/"}}, "plugin:path|dirname: the path has no parent", true},
      {"extname", {{"path", "x/archive.tar.gz"}}, "gz"},
      {"extname", {{"path", "x/.hidden"}}, "plugin:path|extname: the path has no extension", true},
      {"is_absolute", {{"path", "/etc"}}, true},
      {"is_absolute", {{"path", "etc"}}, false},
      {"join", {{"paths", {"a", "b/../c", "", "d/"}}}, "a/c/d"},
      {"join", {{"paths", {"/a", "/b"}}}, "/a/b"},
      {"normalize", {{"path", "/a//b/./c/../d"}}, "/a/b/d"},
      {"normalize", {{"path", "../x/../../y"}}, "../../y"},
      {"normalize", {{"path", "/../x"}}, "/x"},
      {"normalize", {{"path", ""}}, "."},
      {"resolve", {{"paths", {"/tmp", "a", "/srv", "b/./c"}}}, "/srv/b/c"},
      {"join", {{"paths", "a"}}, "invalid args `paths` for command `plugin:path|join`", true},
      {"basename", {{"path", 3}}, "invalid args `path` for command `plugin:path|basename`", true},
  };
  for (const auto& c : cases) {
    std::string name = std::string("plugin:path|") + c.command;
    if (c.fails)
      EXPECT_TRUE(fails(name, c.args).starts_with(c.expected.get<std::string>()))
          << name << " " << c.args.dump();
    else
      EXPECT_EQ(ok(name, c.args), c.expected) << name << " " << c.args.dump();
  }
}

TEST_F(CoreCommands, ResolveDirectory) {
  setenv("XDG_CACHE_HOME", "/tmp/brenk-test-cache", 1);
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "Temp"}}), g_get_tmp_dir());
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "Home"}, {"path", "a/../b"}}),
            std::string(g_get_home_dir()) + "/b");
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "AppConfig"}}),
            std::string(g_get_user_config_dir()) + "/io.example.test");
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", 12}}), g_get_tmp_dir());  // Temp
  EXPECT_NE(fails("plugin:path|resolve_directory", {{"directory", "Nowhere"}}).find("Nowhere"),
            std::string::npos);
  EXPECT_NE(fails("plugin:path|resolve_directory", {{"directory", 99}}).find("99"),
            std::string::npos);
}

std::vector<unsigned char> png_of(int w, int h) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  gdk_pixbuf_fill(pb, 0x11223344);
  gchar* buf = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &size, "png", nullptr, nullptr));
  std::vector<unsigned char> out(buf, buf + size);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

TEST_F(CoreCommands, ImagesLiveInTheResourceTableUntilClosed) {
  Json rid =
      ok("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(ok("plugin:image|size", {{"rid", rid}}), (Json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(ok("plugin:image|rgba", {{"rid", rid}}), (Json{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(ok("plugin:resources|close", {{"rid", rid}}).is_null());
  EXPECT_NE(fails("plugin:image|size", {{"rid", rid}}).find("no image"), std::string::npos);
  EXPECT_NE(fails("plugin:resources|close", {{"rid", rid}}).find("not found"), std::string::npos);

  EXPECT_NE(fails("plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 1}})
                .find("does not fit"),
            std::string::npos);
  EXPECT_TRUE(fails("plugin:image|new", {{"rgba", {1, 2, 300, 4}}, {"width", 1}, {"height", 1}})
                  .starts_with("invalid args `rgba`"));

  Json decoded = ok("plugin:image|from_bytes", {{"bytes", png_of(3, 2)}});
  EXPECT_EQ(ok("plugin:image|size", {{"rid", decoded}}), (Json{{"width", 3}, {"height", 2}}));
  Json px = ok("plugin:image|rgba", {{"rid", decoded}});
  ASSERT_EQ(px.size(), 24u);
  EXPECT_EQ(px[0], 0x11);
  EXPECT_EQ(px[3], 0x44);  // straight alpha kept
  EXPECT_FALSE(call("plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}).ok);
  EXPECT_FALSE(call("plugin:image|from_path", {{"path", "/no/such/image.png"}}).ok);
}

TEST_F(CoreCommands, MenuModel) {
  Json menu = ok("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"id", "root"}}}});
  ASSERT_EQ(menu[1], "root");
  Json a = ok("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "A"}}}});
  Json b =
      ok("plugin:menu|new", {{"kind", "Check"}, {"options", {{"id", "b"}, {"checked", true}}}});
  Json sub = ok("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "More"}}}});
  const Json m = menu[0];

  ok("plugin:menu|append", {{"rid", m}, {"kind", "Menu"}, {"items", {{a[0], "MenuItem"}}}});
  ok("plugin:menu|prepend", {{"rid", m}, {"kind", "Menu"}, {"items", {sub[0], "Submenu"}}});
  ok("plugin:menu|insert",
     {{"rid", m}, {"kind", "Menu"}, {"items", {{b[0], "Check"}}}, {"position", 1}});
  Json items = ok("plugin:menu|items", {{"rid", m}, {"kind", "Menu"}});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0][0], sub[0]);
  EXPECT_EQ(items[1], (Json{b[0], "Check", "b"}));
  EXPECT_EQ(items[2][0], a[0]);

  EXPECT_EQ(ok("plugin:menu|get", {{"rid", m}, {"kind", "Menu"}, {"id", "b"}})[0], b[0]);
  EXPECT_TRUE(ok("plugin:menu|get", {{"rid", m}, {"kind", "Menu"}, {"id", "zz"}}).is_null());
  EXPECT_EQ(ok("plugin:menu|text", {{"rid", a[0]}, {"kind", "MenuItem"}}), "A");
  ok("plugin:menu|set_text", {{"rid", a[0]}, {"kind", "MenuItem"}, {"text", "A2"}});
  EXPECT_EQ(ok("plugin:menu|text", {{"rid", a[0]}, {"kind", "MenuItem"}}), "A2");
  EXPECT_EQ(ok("plugin:menu|is_checked", {{"rid", b[0]}, {"kind", "Check"}}), true);
  ok("plugin:menu|set_checked", {{"rid", b[0]}, {"kind", "Check"}, {"checked", false}});
  EXPECT_EQ(ok("plugin:menu|is_checked", {{"rid", b[0]}, {"kind", "Check"}}), false);
  EXPECT_NE(fails("plugin:menu|is_checked", {{"rid", a[0]}, {"kind", "MenuItem"}})
                .find("not a check item"),
            std::string::npos);
  ok("plugin:menu|set_enabled", {{"rid", a[0]}, {"kind", "MenuItem"}, {"enabled", false}});
  EXPECT_EQ(ok("plugin:menu|is_enabled", {{"rid", a[0]}, {"kind", "MenuItem"}}), false);

  EXPECT_EQ(ok("plugin:menu|remove_at", {{"rid", m}, {"kind", "Menu"}, {"position", 1}}),
            (Json{b[0], "Check", "b"}));
  EXPECT_TRUE(
      ok("plugin:menu|remove_at", {{"rid", m}, {"kind", "Menu"}, {"position", 9}}).is_null());
  ok("plugin:menu|remove", {{"rid", m}, {"kind", "Menu"}, {"item", {a[0], "MenuItem"}}});
  EXPECT_EQ(ok("plugin:menu|items", {{"rid", m}, {"kind", "Menu"}}).size(), 1u);

  // A menu cannot end up inside itself, and plain items hold nothing.
  ok("plugin:menu|append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {a[0], "MenuItem"}}});
  EXPECT_NE(
      fails("plugin:menu|append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {m, "Menu"}}})
          .find("itself"),
      std::string::npos);
  EXPECT_NE(
      fails("plugin:menu|append", {{"rid", a[0]}, {"kind", "MenuItem"}, {"items", {b[0], "Check"}}})
          .find("holds no items"),
      std::string::npos);
  EXPECT_EQ(ok("plugin:menu|get", {{"rid", m}, {"kind", "Menu"}, {"id", a[1]}})[0], a[0]);

  Json def = ok("plugin:menu|create_default");
  EXPECT_EQ(ok("plugin:menu|items", {{"rid", def[0]}, {"kind", "Menu"}}).size(), 1u);

  for (const char* name : {"popup", "set_as_app_menu", "set_as_window_menu",
                           "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
    std::string full = std::string("plugin:menu|") + name;
    EXPECT_EQ(fails(full, {{"rid", m}, {"kind", "Menu"}}),
              full + " is not available in this shell");
  }
}

}  // namespace
}  // namespace brenk::platform
