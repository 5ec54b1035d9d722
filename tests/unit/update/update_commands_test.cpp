// The three update commands run as the handler runs them, against a real temporary directory,
// installers signed at test time, and fake "cmd" and "xdg-open" programs on PATH.
#include "app_core.h"
#include "update.h"
#include "update_trust.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using brenk::platform::Json;

namespace {
fs::path g_trust;
}

// This test executable's own publisher identity.
std::filesystem::path brenk::shell::update_trust_dir() { return g_trust; }

namespace brenk::shell {
namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string b64(std::string_view bytes) {
  gchar* enc = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(enc);
  g_free(enc);
  return out;
}

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

class UpdateCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/brenk-update-cmd-XXXXXX";
    fixtures_ = new fs::path(mkdtemp(tmpl));
    g_trust = *fixtures_ / "trust";
    std::string tool = std::string("python3 ") + BRENK_TEST_SUPPORT_DIR + "/installers.py";
    auto sh = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    sh(tool + " trust " + g_trust.string());
    for (const char* kind : {"exe", "msi", "appimage", "deb"})
      sh(tool + " make " + kind + " " + (*fixtures_ / (std::string("good.") + kind)).string() +
         " " + g_trust.string());
    sh("cp " + (*fixtures_ / "good.exe").string() + " " + (*fixtures_ / "tampered.exe").string());
    sh(tool + " tamper " + (*fixtures_ / "tampered.exe").string());
  }
  static void TearDownTestSuite() {
    fs::remove_all(*fixtures_);
    delete fixtures_;
  }

  void SetUp() override {
    char tmpl[] = "/tmp/brenk-update-run-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directory(root_ / "tmp");
    fs::create_directory(root_ / "bin");
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((root_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    for (const char* tool : {"cmd", "xdg-open"}) {
      fs::path p = root_ / "bin" / tool;
      std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \""
                       << (root_ / tool).string() << ".args\"\n";
      fs::permissions(p, fs::perms::owner_all);
    }
    setenv("INSTALLER_MARKER", (root_ / "appimage-ran").c_str(), 1);

    core_ = std::make_shared<platform::AppCore>(platform::Context{});
    app_ = std::make_shared<platform::AppHandle>(core_);
    slot_ = std::make_shared<UpdateSlot>();
    app_->manage(slot_);
    app_->listen(std::string(UPDATE_PROGRESS_EVENT), [this](const Json& p) {
      std::lock_guard lock(events_mu_);
      events_.push_back(p);
    });
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("TMPDIR");
    fs::remove_all(root_);
  }

  CommandResult call(const std::string& name, Json args = Json::object()) {
    platform::Invocation inv{name, platform::Args(name, std::move(args)), {}, app_, {}};
    if (name == "brenk_update_begin") return brenk_update_begin(inv);
    if (name == "brenk_update_chunk") return brenk_update_chunk(inv);
    return brenk_update_install(inv);
  }
  std::string begin(const std::string& file, std::optional<std::uint64_t> total = {}) {
    Json args = {{"filename", file}};
    if (total) args["total"] = *total;
    auto r = call("brenk_update_begin", args);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r->get<std::string>() : "";
  }
  void send_file(const fs::path& installer, std::size_t chunk = 4096) {
    std::string bytes = slurp(installer);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      auto r = call("brenk_update_chunk", {{"data", b64(bytes.substr(at, chunk))}});
      ASSERT_TRUE(r.ok()) << r.error();
    }
  }
  std::string error_of(const CommandResult& r) { return r.ok() ? "<ok>" : r.error(); }

  static fs::path* fixtures_;
  fs::path root_;
  std::string saved_path_;
  std::shared_ptr<platform::AppCore> core_;
  std::shared_ptr<platform::AppHandle> app_;
  std::shared_ptr<UpdateSlot> slot_;
  std::mutex events_mu_;
  std::vector<Json> events_;
};
fs::path* UpdateCommands::fixtures_ = nullptr;

TEST_F(UpdateCommands, NothingBeforeBegin) {
  EXPECT_EQ(error_of(call("brenk_update_chunk", {{"data", "QUJD"}})), "no download in progress");
  EXPECT_EQ(error_of(call("brenk_update_install")), "no download in progress");
  EXPECT_EQ(error_of(call("brenk_update_begin", {{"filename", "dir/"}})), "bad installer name");
  EXPECT_EQ(error_of(call("brenk_update_begin", {{"filename", "..exe"}})),
            "unsupported installer kind");
  EXPECT_FALSE(fs::exists(root_ / "tmp" / "brenk-update"));
}

TEST_F(UpdateCommands, ChunksAppendAndReportProgress) {
  std::string path = begin("../../Setup-2.0.EXE", 6);
  EXPECT_EQ(path, (root_ / "tmp" / "brenk-update" / "Setup-2.0.EXE").string());
  EXPECT_EQ(*call("brenk_update_chunk", {{"data", "QUJD"}}), Json(3));
  EXPECT_EQ(error_of(call("brenk_update_chunk", {{"data", "QU-D"}})), "bad base64");
  EXPECT_EQ(*call("brenk_update_chunk", {{"data", " \n"}}), Json(3));
  EXPECT_EQ(*call("brenk_update_chunk", {{"data", "REVG"}}), Json(6));
  EXPECT_EQ(slurp(path), "ABCDEF");
  std::lock_guard lock(events_mu_);
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0].dump(), R"({"received":3,"total":6,"percent":50})");
  EXPECT_EQ(events_[2].dump(), R"({"received":6,"total":6,"percent":100})");
}

TEST_F(UpdateCommands, WithoutTotalPercentIsMinusOne) {
  begin("a.deb");
  ASSERT_TRUE(call("brenk_update_chunk", {{"data", "QUJD"}}).ok());
  std::lock_guard lock(events_mu_);
  EXPECT_EQ(events_.at(0).dump(), R"({"received":3,"total":0,"percent":-1})");
}

TEST_F(UpdateCommands, BeginReplacesTheDownloadAndKeepsTheOldFile) {
  std::string first = begin("one.exe");
  ASSERT_TRUE(call("brenk_update_chunk", {{"data", "QUJD"}}).ok());
  std::string second = begin("two.exe");
  ASSERT_TRUE(call("brenk_update_chunk", {{"data", "REVG"}}).ok());
  EXPECT_EQ(slurp(first), "ABC");
  EXPECT_EQ(slurp(second), "DEF");
}

TEST_F(UpdateCommands, InstallChecksSizes) {
  std::string path = begin("x.exe", 10);
  ASSERT_TRUE(call("brenk_update_chunk", {{"data", "QUJD"}}).ok());
  EXPECT_EQ(error_of(call("brenk_update_install")), "size mismatch");
  // Bytes that reached the file but were not counted, as a write that failed part-way leaves.
  std::ofstream(path, std::ios::app) << "zz";
  EXPECT_EQ(error_of(call("brenk_update_install")), "incomplete download");
  begin("empty.exe");
  EXPECT_EQ(error_of(call("brenk_update_install")), "incomplete download");
}

TEST_F(UpdateCommands, PoisonedSlotAnswersEveryCommand) {
  begin("x.exe");
  slot_->poison_for_test();
  EXPECT_EQ(error_of(call("brenk_update_chunk", {{"data", "QUJD"}})), "state poisoned");
  EXPECT_EQ(error_of(call("brenk_update_install")), "state poisoned");
  EXPECT_EQ(error_of(call("brenk_update_begin", {{"filename", "y.exe"}})), "state poisoned");
}

TEST_F(UpdateCommands, PlantedDirectoryIsRefused) {
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "tmp" / "brenk-update");
  EXPECT_NE(error_of(call("brenk_update_begin", {{"filename", "x.exe"}})), "<ok>");
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(UpdateCommands, EachKindStartsItsWayAndTheLoopIsAskedToExit) {
  struct Case {
    const char* file;
    const char* fixture;
    std::string expect_args_file;
    std::string expect_args;
  } cases[] = {
      {"Setup.EXE", "good.exe", "cmd.args", "[/C][start][][@][/S][/UPDATE][/R]"},
      {"setup.msi", "good.msi", "cmd.args", "[/C][start][][@][/S][/UPDATE][/R]"},
      {"brenk.deb", "good.deb", "xdg-open.args", "[@]"},
      {"Brenk.AppImage", "good.appimage", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    core_->exit_requested = false;
    std::string path = begin(c.file);
    send_file(*fixtures_ / c.fixture);
    auto r = call("brenk_update_install");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, Json(path));
    if (c.expect_args_file.empty()) {
      EXPECT_TRUE(wait_for([&] { return fs::exists(root_ / "appimage-ran"); },
                           std::chrono::seconds(5)));
      EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    } else {
      std::string expected = c.expect_args;
      expected.replace(expected.find('@'), 1, path);
      fs::path args = root_ / c.expect_args_file;
      EXPECT_TRUE(wait_for([&] { return fs::exists(args); }, std::chrono::seconds(5)));
      EXPECT_EQ(slurp(args), expected);
      fs::remove(args);
    }
    EXPECT_FALSE(core_->exit_requested.load());  // not before 0.9 s
    EXPECT_TRUE(wait_for([&] { return core_->exit_requested.load(); }, std::chrono::seconds(3)));
    EXPECT_EQ(core_->exit_code.load(), 0);
  }
}

TEST_F(UpdateCommands, AnInstallerThatFailsVerificationStartsNothing) {
  begin("Setup.exe");
  send_file(*fixtures_ / "tampered.exe");
  std::string err = error_of(call("brenk_update_install"));
  EXPECT_EQ(err.rfind("installer failed verification: ", 0), 0u) << err;
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_FALSE(fs::exists(root_ / "cmd.args"));
  EXPECT_FALSE(core_->exit_requested.load());
}

}  // namespace
}  // namespace brenk::shell
