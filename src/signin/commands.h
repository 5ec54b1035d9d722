#pragma once
// The page's five sign-in commands. brenk_signin_state answers at once; the others run as
// tasks that do their slow work on the runtime's blocking pool and answer when it ends.
#include <brenk/platform/invoke.h>
#include <brenk/platform/result.h>

#include "../commands.h"

namespace brenk::shell {

// {"signed_in": bool}: whether the credential store holds a valid shared record. No lock.
CommandResult brenk_signin_state(const platform::Invocation& inv);
// `access`: the page's access token, made into the shared record.
void brenk_signin_mint(platform::Invocation inv);
// `ticket`: a hand-off ticket, made into the shared record.
void brenk_signin_share(platform::Invocation inv);
// Signs out everywhere; any page the access list admits may ask.
void brenk_signin_forget(platform::Invocation inv);
// Signs out everywhere, then clears the calling window's browsing data and sends it back to
// the panel's start address.
void brenk_signin_forget_here(platform::Invocation inv);

// The body of both forget commands, for a task on a runtime worker: false at once when the
// shared sign-in is off, else whether a record was removed, or the failure's word ("busy",
// "no-vault", or "worker" when the blocking job ended without a result).
Result<bool> forget_shared_signin();

}  // namespace brenk::shell
