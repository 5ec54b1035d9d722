#pragma once
// Sign-out everywhere: ends the shared sign-in on this machine and asks the service to end the
// user's sessions everywhere, so that every desktop program of the platform signs out too.
#include "brenk/signin/context.h"
#include "brenk/signin/expected.h"
#include "brenk/signin/status.h"

namespace brenk::signin {

// Under the device lock: loads the record, logs out at the service when there is one (every
// outcome ignored), deletes the entry (also an unreadable one), advances the signed-out marker.
// True when a valid record was removed, false when there was none. Busy when the lock was not
// taken; NoVault when the credential store failed, and then the marker is left as it was.
Expected<bool, SigninError> sign_out_everywhere(const SigninContext& context);

}  // namespace brenk::signin
