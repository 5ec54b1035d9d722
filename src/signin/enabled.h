#pragma once
// The shared sign-in switch: BRENK_SHARED_SIGNIN, read afresh at every use.

namespace brenk::shell {

// False only when BRENK_SHARED_SIGNIN, as valid Unicode text trimmed of White_Space at both
// ends, is exactly "0". Unset, not valid UTF-8, empty or anything else: true.
bool shared_signin_enabled();

}  // namespace brenk::shell
