#include "brenk/signin/signout.h"

#include <cstdio>
#include <cstdlib>

#include "brenk/signin/device_lock.h"
#include "brenk/signin/http_client.h"
#include "brenk/signin/marker.h"
#include "brenk/signin/vault.h"

namespace brenk::signin {

Expected<bool, SigninError> sign_out_everywhere(const SigninContext& context) {
  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return SigninError::busy();

  // The guard releases the lock on every return below.
  bool had_record = false;
  LoadOutcome loaded = load_shared_record(context);
  switch (loaded.kind()) {
    case LoadOutcome::Kind::Failure:
      return SigninError::no_vault();
    case LoadOutcome::Kind::NoRecord:
      break;
    case LoadOutcome::Kind::Record:
      had_record = true;
      if (!context.client) {
        std::fputs("sign_out_everywhere: context without an HTTP client\n", stderr);
        std::abort();
      }
      logout_everywhere(*context.client, loaded.record().refresh_token);
      break;
  }

  // Also when nothing valid was found: an unreadable entry goes too.
  if (!delete_shared_record(context)) return SigninError::no_vault();
  advance_signed_out_at(context.dir);
  return had_record;
}

}  // namespace brenk::signin
