#include "signin/startup.h"

#include <brenk/signin/context.h>
#include <brenk/signin/device_lock.h>
#include <brenk/signin/dir.h>
#include <brenk/signin/http_client.h>
#include <brenk/signin/marker.h>
#include <brenk/signin/record.h>
#include <brenk/signin/session_url.h>
#include <brenk/signin/vault.h>

#include <memory>
#include <optional>
#include <utility>

#include "signin/enabled.h"
#include "signin/log.h"
#include "signin/watch.h"

namespace brenk::shell {

namespace {

using signin::NetError;
using signin::SigninStatus;

SigninStartOutcome own_signin(SigninStatus reason) {
  return {SigninStartOutcome::Kind::OwnSignin, {}, reason};
}

SigninStatus reason_for(NetError error) {
  return error == NetError::Refused ? SigninStatus::Refused : SigninStatus::Offline;
}

// Everything done under the device lock, which is released when this returns: before the
// caller's log line and after any deletion.
SigninStartOutcome hand_off(const signin::SigninContext& context, std::string_view start_address) {
  auto lock = signin::acquire_device_lock(context.dir, context.lock_wait);
  if (!lock.ok()) return own_signin(SigninStatus::Busy);

  signin::LoadOutcome loaded = signin::load_shared_record(context);
  if (loaded.kind() == signin::LoadOutcome::Kind::Failure) return own_signin(SigninStatus::NoVault);
  if (loaded.kind() == signin::LoadOutcome::Kind::NoRecord)
    return own_signin(SigninStatus::NoRecord);
  const signin::SharedRecord& old_record = loaded.record();

  // Built only now: with no record to hand off, no HTTP call is made and the TLS stack is
  // never set up.
  const std::shared_ptr<signin::SigninHttpClient> client = signin::signin_http_client();
  auto refreshed = signin::refresh_session(*client, old_record.refresh_token);
  if (!refreshed.ok()) {
    // A refused refresh token is of no use to any program any more.
    if (refreshed.error() == NetError::Refused) (void)signin::delete_shared_record(context);
    return own_signin(reason_for(refreshed.error()));
  }

  std::optional<signin::SharedRecord> record =
      signin::new_shared_record(old_record.user_id, refreshed->refresh_token);
  if (!record) return own_signin(SigninStatus::NoVault);
  if (!signin::store_shared_record(context, signin::shared_record_to_json(*record)).ok())
    return own_signin(SigninStatus::NoVault);

  auto ticket = signin::mint_ticket(*client, refreshed->access_token);
  if (!ticket.ok()) {
    if (ticket.error() == NetError::Refused) (void)signin::delete_shared_record(context);
    return own_signin(reason_for(ticket.error()));
  }
  return {SigninStartOutcome::Kind::HandOff,
          signin::session_url(*ticket, signin::normalize_next_path(start_address)),
          SigninStatus::NoRecord};
}

}  // namespace

SigninStartOutcome shared_signin_start(std::string_view start_address) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return {};
  }
  // The hand-off builds its HTTP client once it has a record to refresh.
  signin::SigninContext context = signin::make_signin_context(signin::shared_signin_dir(), nullptr);
  // Before anything else: a sign-out older than this start must never trigger the watch.
  LAST_SIGNED_OUT_AT.exchange(signin::read_signed_out_at(context.dir));

  SigninStartOutcome outcome = hand_off(context, start_address);
  if (outcome.kind == SigninStartOutcome::Kind::HandOff)
    signin_log("start: shared session \u2192 ticket hand-off");
  else
    signin_log("start: own sign-in (" + std::string(signin::status_word(outcome.reason)) + ")");
  return outcome;
}

std::string first_address_for(const SigninStartOutcome& outcome, const std::string& start_address) {
  if (outcome.kind == SigninStartOutcome::Kind::HandOff) return outcome.address;
  return start_address;
}

}  // namespace brenk::shell
