#include "brenk/signin/operations.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "brenk/signin/context.h"
#include "brenk/signin/device_lock.h"
#include "brenk/signin/record.h"
#include "brenk/signin/signout.h"
#include "brenk/signin/text.h"
#include "brenk/signin/vault.h"

namespace brenk::signin {

namespace {

void log_line(std::string_view operation, std::string_view outcome) {
  std::string line = "[brenk-signin] ";
  line.append(operation).append(": ").append(outcome).push_back('\n');
  // One write, so that lines of concurrent operations do not mix.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Redeems `ticket` and stores the record it yields. Runs under the device lock.
std::optional<SigninError> redeem_and_store(const SigninContext& context, std::string_view ticket) {
  auto session = redeem_ticket(*context.client, ticket);
  if (!session) return signin_error_from(session.error());
  // The session's access token is not kept.
  auto record = new_shared_record(std::move(session->user_id), std::move(session->refresh_token));
  if (!record) return SigninError::no_vault();
  if (!store_shared_record(context, shared_record_to_json(*record))) {
    return SigninError::no_vault();
  }
  return std::nullopt;
}

enum class Kind { Mint, Adopt };

OperationResult mint_or_adopt(Kind kind, SharedSigninDir dir, std::string secret,
                              const HttpTarget& target) {
  const std::string_view word = kind == Kind::Mint ? "mint" : "adopt";
  std::optional<SigninError> failure;
  {
    SigninContext context = make_signin_context(std::move(dir), signin_http_client(target));
    failure = [&]() -> std::optional<SigninError> {
      // Trimmed only to see whether anything is there; the text goes out as given.
      if (trim_white_space(secret).empty()) {
        return SigninError::text(kind == Kind::Mint ? SigninStatus::BadToken
                                                    : SigninStatus::BadTicket);
      }
      auto lock = acquire_device_lock(context.dir, context.lock_wait);
      if (!lock) return SigninError::busy();
      if (kind == Kind::Adopt) return redeem_and_store(context, secret);
      auto ticket = mint_ticket(*context.client, secret);
      if (!ticket) return signin_error_from(ticket.error());
      return redeem_and_store(context, ticket.value());
    }();
  }  // the lock went with the lambda, the context and client here
  if (failure) {
    log_line(word, failure->word());
    return std::string(failure->word());
  }
  log_line(word, "shared record written");
  return true;
}

}  // namespace

SigninError signin_error_from(NetError error) {
  switch (error) {
    case NetError::Refused:
      return SigninError::refused();
    case NetError::Unavailable:
      return SigninError::text(SigninStatus::Unavailable);
    case NetError::BadReply:
      break;
  }
  return SigninError::text(SigninStatus::BadReply);
}

OperationResult mint_shared_record(SharedSigninDir dir, std::string access_token,
                                   const HttpTarget& target) {
  return mint_or_adopt(Kind::Mint, std::move(dir), std::move(access_token), target);
}

OperationResult adopt_shared_record(SharedSigninDir dir, std::string ticket,
                                    const HttpTarget& target) {
  return mint_or_adopt(Kind::Adopt, std::move(dir), std::move(ticket), target);
}

OperationResult forget_shared_record(SharedSigninDir dir, const HttpTarget& target) {
  Expected<bool, SigninError> outcome = SigninError::busy();
  {
    SigninContext context = make_signin_context(std::move(dir), signin_http_client(target));
    outcome = sign_out_everywhere(context);
  }
  if (!outcome) {
    log_line("forget", outcome.error().word());
    return std::string(outcome.error().word());
  }
  log_line("forget", outcome.value() ? "record removed" : "no record");
  return outcome.value();
}

OperationResult mint_shared_record(SharedSigninDir dir, std::string access_token) {
  return mint_shared_record(std::move(dir), std::move(access_token), HttpTarget{});
}

OperationResult adopt_shared_record(SharedSigninDir dir, std::string ticket) {
  return adopt_shared_record(std::move(dir), std::move(ticket), HttpTarget{});
}

OperationResult forget_shared_record(SharedSigninDir dir) {
  return forget_shared_record(std::move(dir), HttpTarget{});
}

}  // namespace brenk::signin
