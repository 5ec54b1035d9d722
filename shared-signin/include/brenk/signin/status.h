#pragma once
// The words in which every sign-in outcome leaves the shared sign-in.
#include <cstdint>
#include <string_view>

namespace brenk::signin {

enum class SigninStatus : std::uint8_t {
  NoRecord,
  Refused,
  Offline,
  Busy,
  NoVault,
  BadToken,
  BadTicket,
  Unavailable,
  BadReply,
};

// "no-record", "refused", "offline", "busy", "no-vault", "bad-token", "bad-ticket",
// "unavailable", "bad-reply".
std::string_view status_word(SigninStatus status);

// The failure of the blocking sign-in operations and of sign-out everywhere.
class SigninError {
 public:
  enum class Class : std::uint8_t { Busy, Refused, NoVault, Text };

  static SigninError busy() { return SigninError(Class::Busy, SigninStatus::Busy); }
  static SigninError refused() { return SigninError(Class::Refused, SigninStatus::Refused); }
  static SigninError no_vault() { return SigninError(Class::NoVault, SigninStatus::NoVault); }
  // One of BadToken, BadTicket, Unavailable or BadReply; any other is a broken invariant.
  static SigninError text(SigninStatus word);

  Class error_class() const { return class_; }
  SigninStatus status() const { return status_; }
  std::string_view word() const { return status_word(status_); }

  bool operator==(const SigninError&) const = default;

 private:
  SigninError(Class c, SigninStatus s) : class_(c), status_(s) {}
  Class class_;
  SigninStatus status_;
};

}  // namespace brenk::signin
