// The boot language through a fake registry tool on PATH that records its arguments.
#include <brenk/manifest/context.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "setup.h"

namespace brenk::shell {
namespace {

namespace fs = std::filesystem;

class FakeRegistryTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/shell-reg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "bin");
    fs::create_directory(dir_ / "empty");
    std::ofstream(dir_ / "bin" / "reg") << "#!/bin/sh\n"
                                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> "
                                           "\"$REG_LOG\"\n"
                                           "printf '%s\\n' '--' >> \"$REG_LOG\"\n"
                                           "printf 'noise on stderr\\n' >&2\n"
                                           "exec cat \"$REG_OUTPUT\"\n";
    fs::permissions(dir_ / "bin" / "reg", fs::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("REG_LOG", (dir_ / "log").c_str(), 1);
    setenv("REG_OUTPUT", (dir_ / "output").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  void answer(const std::string& output) {
    std::ofstream(dir_ / "output", std::ios::binary) << output;
    fs::remove(dir_ / "log");
  }
  void remove_tool() { setenv("PATH", (dir_ / "empty").c_str(), 1); }

  // One argument list per run of the tool.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> runs;
    std::ifstream log(dir_ / "log");
    std::vector<std::string> current;
    for (std::string line; std::getline(log, line);) {
      if (line == "--") {
        runs.push_back(current);
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return runs;
  }

  fs::path dir_;
  std::string old_path_;
};

std::vector<std::string> query(const std::string& key) {
  return {"query", key, "/v", "Installer Language"};
}

TEST_F(FakeRegistryTool, ProductKeyIsQueriedWithTheFourArguments) {
  answer(
      "\r\nHKEY_CURRENT_USER\\Software\\brenk\\Brenk-qev\r\n"
      "    Installer Language    REG_SZ    1065\r\n\r\n");
  EXPECT_EQ(read_boot_language(manifest::product_config()), "fa");
  const auto runs = calls();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], query("HKCU\\Software\\brenk\\Brenk-qev"));
}

TEST_F(FakeRegistryTool, OutputDecidesTheLanguageOrMovesToTheNextCandidate) {
  platform::ProductConfig config;
  config.product_name = "Brenk-qev";
  config.publisher = "Maker";
  config.identifier = "io.brenk.desktop.qev";
  struct Case {
    std::string output;
    std::string expected;
    std::size_t runs;  // 1: the first candidate's answer was final; 2: both were asked
  };
  const Case cases[] = {
      {"    Installer Language    REG_SZ    1065\r\n", "fa", 1},
      {"1033\n", "en", 1},
      {"1025", "ar", 1},
      {"+1065", "fa", 1},
      {"0001033", "en", 1},
      {"REG_SZ\xC2\xA0"
       "1065",
       "fa", 1},  // no-break space is white space
      {"REG_SZ\xE3\x80\x80"
       "1025\xE2\x80\xA8",
       "ar", 1},              // ideographic space, line separator
      {"2052\n", "", 1},      // another language ends the search
      {"4294967295", "", 1},  // low 10 bits 0x3FF: another language
      {"0x429", "", 2},
      {"", "", 2},
      {" \r\n\t  \r\n", "", 2},
      {"+", "", 2},
      {"-5", "", 2},
      {"4294967296", "", 2},
      {"1065 REG_SZ", "", 2},  // only the last piece counts
      {"\xFF"
       "1065",
       "", 2},  // invalid UTF-8 spoils the piece
  };
  for (const Case& c : cases) {
    answer(c.output);
    EXPECT_EQ(read_boot_language(config), c.expected) << c.output;
    const auto runs = calls();
    ASSERT_EQ(runs.size(), c.runs) << c.output;
    EXPECT_EQ(runs[0], query("HKCU\\Software\\Maker\\Brenk-qev"));
    if (c.runs == 2) {
      EXPECT_EQ(runs[1], query("HKCU\\Software\\brenk\\Brenk-qev"));
    }
  }
}

TEST_F(FakeRegistryTool, MissingToolGivesNoLanguage) {
  answer("1065");
  remove_tool();
  EXPECT_EQ(read_boot_language(manifest::product_config()), "");
  EXPECT_TRUE(calls().empty());
}

TEST(BootLanguage, ManufacturerCandidates) {
  struct Case {
    std::optional<std::string> publisher;
    std::string identifier;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, "io.brenk.desktop.qev", {"brenk"}},
      {std::nullopt, "io.brenk", {"brenk"}},
      {std::nullopt, "brenk", {}},
      {"Maker", "io.brenk.desktop.qev", {"Maker", "brenk"}},
  };
  for (const Case& c : cases) {
    platform::ProductConfig config;
    config.publisher = c.publisher;
    config.identifier = c.identifier;
    EXPECT_EQ(manufacturer_candidates(config), c.expected) << c.identifier;
  }
}

}  // namespace
}  // namespace brenk::shell
