#include "brenk/signin/context.h"

namespace brenk::signin {

std::pair<std::string, std::string> vault_entry_names() {
  return {"io.brenk.desktop.signin", "shared"};
}

SigninContext make_signin_context(SharedSigninDir dir, std::shared_ptr<SigninHttpClient> client) {
  auto [service, user] = vault_entry_names();
  return SigninContext{std::move(service), std::move(user), std::move(dir), kLockWait,
                       std::move(client)};
}

}  // namespace brenk::signin
