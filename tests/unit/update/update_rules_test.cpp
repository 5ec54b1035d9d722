#include "update.h"
#include "update_verify.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace brenk::shell;

namespace {

TEST(InstallerName, SanitisesLikeTheTable) {
  struct Case {
    std::string sent;
    std::optional<std::string> name;
    bool accepted;
  } cases[] = {
      {"../../Setup-2.0.EXE", "Setup-2.0.EXE", true},
      {"my setup (1).exe", "mysetup1.exe", true},
      {"..exe", "exe", false},
      {"setup.exe...", "setup.exe", true},
      {"dir/", std::nullopt, false},
      {"C:\\Downloads\\brenk.msi", "brenk.msi", true},
      {"x.AppImage", "x.AppImage", true},
      {"pkg.deb", "pkg.deb", true},
      {"notes.txt", "notes.txt", false},
      {std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe", true},
      {std::string(125, 'a') + ".exe", std::nullopt, false},
      {"...", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    auto name = sanitize_installer_name(c.sent);
    EXPECT_EQ(name, c.name);
    if (name) {
      EXPECT_EQ(has_installer_extension(*name), c.accepted);
    }
  }
}

TEST(Base64, DecodesByTheChunkRules) {
  struct Case {
    std::string data;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"QUJD", true, "ABC"},
      {"QUJDRA==", true, "ABCD"},
      {"QQ==QUJD", true, "A"},
      {"QUJDR", true, "ABC"},
      {"Q\nU\r\nJ\tD ", true, "ABC"},
      {"QU-D", false, ""},
      {"QU_D", false, ""},
      {"QUJD=-_!", true, "ABC"},
      {"", true, ""},
      {" \n", true, ""},
      {"QUJDREVGR0g=", true, "ABCDEFGH"},
      {"QUJDREVGR0hJ", true, "ABCDEFGHI"},
      {"QUJD\xff", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    std::vector<unsigned char> out;
    EXPECT_EQ(decode_base64(c.data, out), c.ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
  }
}

TEST(Base64, LongInputMatchesAByteAtATimeDecode) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
  gchar* enc = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(enc);
  g_free(enc);
  // Line breaks every 76 characters, as many encoders write them.
  std::string wrapped;
  for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
  for (const auto& input : {text, wrapped}) {
    std::vector<unsigned char> out;
    ASSERT_TRUE(decode_base64(input, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes);
  }
}

TEST(Progress, PercentRule) {
  EXPECT_EQ(progress_percent(150, 100), 100);
  EXPECT_EQ(progress_percent(1, 3), 33);
  EXPECT_EQ(progress_percent(2, 3), 67);
  EXPECT_EQ(progress_percent(1, 200), 1);
  EXPECT_EQ(progress_percent(0, 200), 0);
  EXPECT_EQ(progress_percent(5, 0), -1);
  EXPECT_EQ(progress_percent(UINT64_MAX, 1), 100);
}

TEST(InstallerKind, CommandLines) {
  using V = std::vector<std::string>;
  EXPECT_EQ(installer_command_line("/t/brenk-update/Setup.EXE"),
            (V{"cmd", "/C", "start", "", "/t/brenk-update/Setup.EXE", "/S", "/UPDATE", "/R"}));
  EXPECT_EQ(installer_command_line("/t/brenk-update/x.msi"),
            (V{"cmd", "/C", "start", "", "/t/brenk-update/x.msi", "/S", "/UPDATE", "/R"}));
  EXPECT_EQ(installer_command_line("/t/brenk-update/x.AppImage"), (V{"/t/brenk-update/x.AppImage"}));
  EXPECT_EQ(installer_command_line("/t/brenk-update/x.deb"), (V{"xdg-open", "/t/brenk-update/x.deb"}));
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brenk-update-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    old_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    if (old_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_.c_str(), 1);
    fs::remove_all(root_);
  }
  fs::path root_;
  std::string old_;
};

TEST_F(TempDirTest, UpdateDirectoryIsOwnerOnlyAndRefusesPlantedOnes) {
  auto dir = update_directory();
  ASSERT_TRUE(dir.ok()) << dir.error();
  struct stat st {};
  ASSERT_EQ(stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(update_directory().ok());  // an existing one of ours is fine

  fs::remove(*dir);
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", *dir);
  EXPECT_FALSE(update_directory().ok());

  fs::remove(*dir);
  fs::create_directory(*dir);
  chmod(dir->c_str(), 0777);
  EXPECT_FALSE(update_directory().ok());

  if (geteuid() == 0) {
    chmod(dir->c_str(), 0700);
    ASSERT_EQ(chown(dir->c_str(), 12345, 12345), 0);
    EXPECT_FALSE(update_directory().ok());
  }
}

// Installers of each kind made with keys of the moment, by the test support script.
class Verification : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/brenk-verify-test-XXXXXX";
    dir_ = new fs::path(mkdtemp(tmpl));
    std::string tool = std::string("python3 ") + BRENK_TEST_SUPPORT_DIR + "/installers.py";
    auto sh = [&](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    sh(tool + " trust " + (*dir_ / "trust").string());
    sh(tool + " trust " + (*dir_ / "other").string() + " 'Other Publisher'");
    for (const char* kind : {"exe", "msi", "appimage", "deb"}) {
      std::string k = kind;
      sh(tool + " make " + k + " " + file("good", k) + " " + (*dir_ / "trust").string());
      sh(tool + " make " + k + " " + file("foreign", k) + " " + (*dir_ / "other").string());
      sh(tool + " unsigned " + k + " " + file("unsigned", k));
      sh("cp " + file("good", k) + " " + file("tampered", k));
      sh(tool + " tamper " + file("tampered", k));
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static std::string file(const std::string& what, const std::string& kind) {
    return (*dir_ / (what + "." + kind)).string();
  }
  static fs::path* dir_;
};
fs::path* Verification::dir_ = nullptr;

TEST_F(Verification, OnlyTheConfiguredPublishersIntactInstallersPass) {
  for (const char* kind : {"exe", "msi", "appimage", "deb"}) {
    SCOPED_TRACE(kind);
    auto trust = *dir_ / "trust";
    auto good = verify_installer(file("good", kind), trust);
    EXPECT_TRUE(good.ok()) << good.error();
    for (const char* bad : {"foreign", "unsigned", "tampered"}) {
      SCOPED_TRACE(bad);
      auto r = verify_installer(file(bad, kind), trust);
      EXPECT_FALSE(r.ok());
    }
    // Without the configured identity nothing of the kind verifies.
    EXPECT_FALSE(verify_installer(file("good", kind), *dir_ / "missing").ok());
  }
}

}  // namespace
