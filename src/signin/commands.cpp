#include "signin/commands.h"

#include <brenk/platform/runtime.h>
#include <brenk/signin/context.h>
#include <brenk/signin/dir.h>
#include <brenk/signin/http_client.h>
#include <brenk/signin/marker.h>
#include <brenk/signin/operations.h>
#include <brenk/signin/vault.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "constants.h"
#include "panel_host.h"
#include "signin/enabled.h"
#include "signin/log.h"
#include "signin/watch.h"
#include "signin/wipe.h"

namespace brenk::shell {

namespace {

using platform::Invocation;
using platform::Json;
using signin::OperationResult;

constexpr const char* kNotOwnPage = "no";
constexpr const char* kWorkerLost = "worker";

// Runs a blocking operation on the pool and waits for it; "worker" when it left no result.
Result<bool> on_blocking_pool(std::function<OperationResult()> operation) {
  std::optional<OperationResult> outcome =
      platform::TaskRuntime::shared().await_blocking<OperationResult>(std::move(operation));
  if (!outcome) return make_error(kWorkerLost);
  if (!outcome->ok()) return make_error(outcome->error());
  return outcome->value();
}

void answer(const Invocation& inv, const Result<bool>& result) {
  if (result.ok())
    inv.resolve(Json(*result));
  else
    inv.reject(result.error());
}

using Operation = OperationResult (*)(signin::SharedSigninDir, std::string);

// mint and share: the same steps around a different operation and argument key.
void make_shared_record(const Invocation& inv, const char* key, Operation operation) {
  auto argument = inv.args.required_string(key);
  if (!argument.ok()) return inv.reject(argument.error());
  if (!is_own_page(inv.window)) return inv.reject(kNotOwnPage);
  if (!shared_signin_enabled()) return inv.resolve(Json(false));
  answer(inv, on_blocking_pool([operation, dir = signin::shared_signin_dir(),
                                text = std::move(argument).value()]() mutable {
           return operation(std::move(dir), std::move(text));
         }));
}

}  // namespace

CommandResult brenk_signin_state(const Invocation& inv) {
  if (!is_own_page(inv.window)) return make_error(kNotOwnPage);
  bool signed_in = false;
  if (shared_signin_enabled()) {
    signin::SigninContext context =
        signin::make_signin_context(signin::shared_signin_dir(), signin::signin_http_client());
    signed_in = signin::load_shared_record(context).kind() == signin::LoadOutcome::Kind::Record;
  }
  return Json{{"signed_in", signed_in}};
}

void brenk_signin_mint(Invocation inv) {
  make_shared_record(inv, "access", [](signin::SharedSigninDir dir, std::string access) {
    return signin::mint_shared_record(std::move(dir), std::move(access));
  });
}

void brenk_signin_share(Invocation inv) {
  make_shared_record(inv, "ticket", [](signin::SharedSigninDir dir, std::string ticket) {
    return signin::adopt_shared_record(std::move(dir), std::move(ticket));
  });
}

Result<bool> forget_shared_signin() {
  if (!shared_signin_enabled()) return false;
  return on_blocking_pool([dir = signin::shared_signin_dir()]() mutable {
    return signin::forget_shared_record(std::move(dir));
  });
}

void brenk_signin_forget(Invocation inv) { answer(inv, forget_shared_signin()); }

void brenk_signin_forget_here(Invocation inv) {
  if (!is_own_page(inv.window)) return inv.reject(kNotOwnPage);
  Result<bool> forgot = forget_shared_signin();
  if (!forgot.ok()) return inv.reject(forgot.error());

  // Taking note of the marker now keeps the watch from signing this window out a second time.
  LAST_SIGNED_OUT_AT.exchange(signin::read_signed_out_at(signin::shared_signin_dir()));
  signin_log("forget: this app clears its cookies now");
  // Always the built-in start address, whatever address the window was started with.
  if (auto start = parse_address(PANEL_START_URL); start.ok())
    (void)clear_browsing_data_then_navigate(inv.window, start->href);
  else
    (void)inv.window.clear_all_browsing_data();
  answer(inv, forgot);
}

}  // namespace brenk::shell
