#pragma once
// The slow work behind the page's sign-in commands. Each call blocks on the credential store,
// the device lock and the service, so it runs only on a blocking worker. Each writes one log
// line, "[brenk-signin] " and its outcome, after the lock has been released.
#include <string>

#include "brenk/signin/dir.h"
#include "brenk/signin/expected.h"
#include "brenk/signin/http_client.h"
#include "brenk/signin/status.h"

namespace brenk::signin {

// true (forget: whether a record was there), or the failure's status word.
using OperationResult = Expected<bool, std::string>;

// Turns the page's access token into the shared record: ticket, then session, then store.
OperationResult mint_shared_record(SharedSigninDir dir, std::string access_token);
// Turns a hand-off ticket into the shared record.
OperationResult adopt_shared_record(SharedSigninDir dir, std::string ticket);
// Removes the shared sign-in everywhere.
OperationResult forget_shared_record(SharedSigninDir dir);

// The same, with the client sent to `target` (a test service) instead of SERVICE_ORIGIN.
OperationResult mint_shared_record(SharedSigninDir dir, std::string access_token,
                                   const HttpTarget& target);
OperationResult adopt_shared_record(SharedSigninDir dir, std::string ticket,
                                    const HttpTarget& target);
OperationResult forget_shared_record(SharedSigninDir dir, const HttpTarget& target);

// Refused -> Refused, Unavailable -> Text("unavailable"), BadReply -> Text("bad-reply").
SigninError signin_error_from(NetError error);

}  // namespace brenk::signin
