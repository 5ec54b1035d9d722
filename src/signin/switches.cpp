#include "signin/switches.h"

#include <brenk/signin/context.h>
#include <brenk/signin/dir.h>
#include <brenk/signin/http_client.h>
#include <brenk/signin/signout.h>
#include <brenk/signin/vault.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace brenk::shell {

namespace {

bool has_element(const std::vector<std::string>& args, std::string_view wanted) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == wanted; });
}

// The caller's stream may be a closed pipe or missing: the line is then dropped and the exit
// code alone tells the outcome.
void print_line(std::FILE* stream, std::string line) {
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::optional<int> handle_signin_switches(const std::vector<std::string>& args) {
  const bool sign_out = has_element(args, "--brenk-signout");
  const bool state = has_element(args, "--brenk-signin-state");
  if (!sign_out && !state) return std::nullopt;

  // The process ends right after this; a reader that went away must not kill it first.
  signal(SIGPIPE, SIG_IGN);

  signin::SigninContext context =
      signin::make_signin_context(signin::shared_signin_dir(), signin::signin_http_client());
  if (state) {
    // No lock, no request, nothing changed. An unreadable store counts as signed out.
    bool signed_in =
        signin::load_shared_record(context).kind() == signin::LoadOutcome::Kind::Record;
    print_line(stdout, signed_in ? "shared sign-in: signed in" : "shared sign-in: signed out");
    return 0;
  }
  auto outcome = signin::sign_out_everywhere(context);
  if (!outcome) {
    print_line(stderr,
               "shared sign-in: sign-out failed (" + std::string(outcome.error().word()) + ")");
    return 2;
  }
  print_line(stdout, outcome.value() ? "shared sign-in: signed out (record removed)"
                                     : "shared sign-in: signed out (no record)");
  return 0;
}

}  // namespace brenk::shell
