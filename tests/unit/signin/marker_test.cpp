#include "brenk/signin/marker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "brenk/signin/clock.h"
#include "test_dirs.h"

namespace brenk::signin {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

class MarkerTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  SharedSigninDir dir{scratch.path() / "brenk-signin-test"};
  std::filesystem::path marker() const { return dir.path / "signed-out-at"; }
  void put(const std::string& text) {
    std::filesystem::create_directories(dir.path);
    write_file(marker(), text);
  }
};

TEST_F(MarkerTest, ReadsOnlyASignedDecimalBetweenWhiteSpace) {
  struct Case {
    const char* text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"42\n", 42},
      {" +42 ", 42},
      {"-7", -7},
      {"\xC2\xA0"
       "42\xE3\x80\x80",
       42},  // no-break space and ideographic space are white space
      {"9223372036854775807\n", kMax},
      {"-9223372036854775808", kMin},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"12a", 0},
      {"4 2", 0},
      {"0x10", 0},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"\xFF"
       "42",
       0},  // not UTF-8
  };
  for (const auto& c : cases) {
    put(c.text);
    EXPECT_EQ(read_signed_out_at(dir), c.value) << '"' << c.text << '"';
  }
  std::filesystem::remove(marker());
  EXPECT_EQ(read_signed_out_at(dir), 0) << "missing";
  std::filesystem::remove_all(dir.path);
  EXPECT_EQ(read_signed_out_at(dir), 0) << "no directory";
  EXPECT_FALSE(std::filesystem::exists(dir.path)) << "reading creates nothing";
}

TEST_F(MarkerTest, MarkerOfAnotherUserOrALinkReadsZeroAndIsNotWritten) {
  const auto elsewhere = scratch.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  write_file(elsewhere / "signed-out-at", "42\n");

  std::filesystem::create_directory_symlink(elsewhere, dir.path);
  EXPECT_EQ(read_signed_out_at(dir), 0) << "directory is a link";
  advance_signed_out_at(dir, 1000);
  EXPECT_EQ(read_file(elsewhere / "signed-out-at"), "42\n");
  std::filesystem::remove(dir.path);

  std::filesystem::create_directory(dir.path);
  std::filesystem::create_symlink(elsewhere / "signed-out-at", marker());
  EXPECT_EQ(read_signed_out_at(dir), 0) << "marker is a link";
  advance_signed_out_at(dir, 1000);
  EXPECT_EQ(read_file(elsewhere / "signed-out-at"), "42\n");
  std::filesystem::remove(marker());

  if (auto uid = testing::other_uid()) {
    put("42\n");
    ASSERT_EQ(::chown(marker().c_str(), *uid, *uid), 0);
    EXPECT_EQ(read_signed_out_at(dir), 0) << "marker of another user";
    advance_signed_out_at(dir, 1000);
    EXPECT_EQ(read_file(marker()), "42\n");
    ASSERT_EQ(::chown(marker().c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(dir.path.c_str(), *uid, *uid), 0);
    EXPECT_EQ(read_signed_out_at(dir), 0) << "directory of another user";
  }
}

TEST(MarkerRule, NextValueIsStrictlyGreaterThanTheStoredOne) {
  struct Case {
    std::int64_t stored, now, next;
  };
  const Case cases[] = {
      {0, 1000, 1000},     // no marker yet
      {1005, 1000, 1006},  // ahead of the clock
      {1000, 1000, 1001},  // same millisecond
      {kMax, 1000, 1000},  // the top wraps and gives way to the clock
      {-7, 1000, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_signed_out_at(c.stored, c.now), c.next) << c.stored << " at " << c.now;
  }
}

TEST_F(MarkerTest, AdvanceWritesTheNextValueWithALineFeed) {
  const std::int64_t t = 1'700'000'000'000;
  EXPECT_EQ(advance_signed_out_at(dir, t), t);
  EXPECT_EQ(read_file(marker()), std::to_string(t) + "\n");
  struct stat st;
  ASSERT_EQ(::stat(dir.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(advance_signed_out_at(dir, t), t + 1) << "two sign-outs in one millisecond";
  EXPECT_EQ(read_file(marker()), std::to_string(t + 1) + "\n");

  put(std::to_string(t + 5) + "\n");
  EXPECT_EQ(advance_signed_out_at(dir, t), t + 6);
  EXPECT_EQ(read_file(marker()), std::to_string(t + 6) + "\n");

  put("9223372036854775807\n");
  EXPECT_EQ(advance_signed_out_at(dir, t), t);
  EXPECT_EQ(read_file(marker()), std::to_string(t) + "\n");

  put("-9223372036854775808\n");
  EXPECT_EQ(advance_signed_out_at(dir, kMin), kMin + 1);
  EXPECT_EQ(read_file(marker()), "-9223372036854775807\n");

  const std::int64_t before = now_unix_ms();
  std::filesystem::remove(marker());
  const std::int64_t written = advance_signed_out_at(dir);
  EXPECT_GE(written, before);
  EXPECT_LE(written, now_unix_ms());
  EXPECT_EQ(read_signed_out_at(dir), written);
}

}  // namespace
}  // namespace brenk::signin
