#pragma once
// What every shared sign-in operation is given. Built in place for one operation and dropped
// when it ends.
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "brenk/signin/dir.h"

namespace brenk::signin {

class SigninHttpClient;

inline constexpr std::chrono::milliseconds kLockWait{3000};

// The credential entry's service and user names, service first.
std::pair<std::string, std::string> vault_entry_names();

struct SigninContext {
  std::string service;
  std::string user;
  SharedSigninDir dir;
  std::chrono::milliseconds lock_wait = kLockWait;
  std::shared_ptr<SigninHttpClient> client;
};

// The context of one operation: the entry's names, `dir`, the 3 s lock wait and `client`.
SigninContext make_signin_context(SharedSigninDir dir, std::shared_ptr<SigninHttpClient> client);

}  // namespace brenk::signin
