#pragma once
// The start-up session hand-off: a shared sign-in found on this machine becomes a ticket that
// the main window's first address turns into a web session.
#include <brenk/signin/status.h>

#include <string>
#include <string_view>

namespace brenk::shell {

struct SigninStartOutcome {
  enum class Kind {
    Off,        // the shared sign-in is switched off
    HandOff,    // `address` is the service's session page with a fresh ticket
    OwnSignin,  // `reason` (one of the first five status words) says why the page signs in
  };
  Kind kind = Kind::Off;
  std::string address;
  signin::SigninStatus reason = signin::SigninStatus::NoRecord;
};

// Runs once during setup, on the UI thread, before the main window exists. Refreshes the
// shared record, stores it and mints a ticket, all under the device lock; notes the
// signed-out marker in LAST_SIGNED_OUT_AT first. Logs one "start: ..." line. Never fails.
SigninStartOutcome shared_signin_start(std::string_view start_address);

// The address the main window opens first: the hand-off address, else the start address.
std::string first_address_for(const SigninStartOutcome& outcome, const std::string& start_address);

}  // namespace brenk::shell
