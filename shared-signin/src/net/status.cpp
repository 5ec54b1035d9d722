#include "brenk/signin/status.h"

#include <cstdio>
#include <cstdlib>

namespace brenk::signin {

std::string_view status_word(SigninStatus status) {
  switch (status) {
    case SigninStatus::NoRecord:
      return "no-record";
    case SigninStatus::Refused:
      return "refused";
    case SigninStatus::Offline:
      return "offline";
    case SigninStatus::Busy:
      return "busy";
    case SigninStatus::NoVault:
      return "no-vault";
    case SigninStatus::BadToken:
      return "bad-token";
    case SigninStatus::BadTicket:
      return "bad-ticket";
    case SigninStatus::Unavailable:
      return "unavailable";
    case SigninStatus::BadReply:
      return "bad-reply";
  }
  std::fputs("brenk::signin: a status outside its vocabulary\n", stderr);
  std::abort();
}

SigninError SigninError::text(SigninStatus word) {
  switch (word) {
    case SigninStatus::BadToken:
    case SigninStatus::BadTicket:
    case SigninStatus::Unavailable:
    case SigninStatus::BadReply:
      return SigninError(Class::Text, word);
    default:
      std::fputs("brenk::signin: a text failure must carry one of its four words\n", stderr);
      std::abort();
  }
}

}  // namespace brenk::signin
