#include "brenk/signin/status.h"

#include <gtest/gtest.h>

#include <regex>

namespace brenk::signin {
namespace {

TEST(SigninWords, NineFixedWordsInTheirOrder) {
  const char* words[] = {"no-record", "refused",    "offline",     "busy",     "no-vault",
                         "bad-token", "bad-ticket", "unavailable", "bad-reply"};
  const std::regex shape("[a-z]+(-[a-z]+)?");
  for (int i = 0; i < 9; ++i) {
    const auto word = status_word(static_cast<SigninStatus>(i));
    EXPECT_EQ(word, words[i]) << i;
    EXPECT_TRUE(std::regex_match(std::string(word), shape)) << word;
  }
}

TEST(SigninWords, EachFailureClassShowsItsWord) {
  using C = SigninError::Class;
  struct Case {
    SigninError error;
    C cls;
    const char* word;
  };
  const Case cases[] = {
      {SigninError::busy(), C::Busy, "busy"},
      {SigninError::refused(), C::Refused, "refused"},
      {SigninError::no_vault(), C::NoVault, "no-vault"},
      {SigninError::text(SigninStatus::BadToken), C::Text, "bad-token"},
      {SigninError::text(SigninStatus::BadTicket), C::Text, "bad-ticket"},
      {SigninError::text(SigninStatus::Unavailable), C::Text, "unavailable"},
      {SigninError::text(SigninStatus::BadReply), C::Text, "bad-reply"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.error_class(), c.cls) << c.word;
    EXPECT_EQ(c.error.word(), c.word);
  }
}

TEST(SigninWordsDeathTest, TextCarriesOnlyItsFourWords) {
  EXPECT_DEATH((void)SigninError::text(SigninStatus::Busy), "four words");
  EXPECT_DEATH((void)SigninError::text(SigninStatus::NoRecord), "four words");
}

}  // namespace
}  // namespace brenk::signin
