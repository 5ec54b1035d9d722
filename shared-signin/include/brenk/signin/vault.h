#pragma once
// The credential entry that holds the shared record: one Secret Service item with the
// attributes service and username, whichever program wrote it; its secret is the record's
// JSON text, byte for byte. Every call is bounded (kVaultCallLimit): a store that does not
// answer in time, a locked item or collection, and a missing service are failures of the
// store, never a missing record.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "brenk/signin/context.h"
#include "brenk/signin/expected.h"
#include "brenk/signin/record.h"

namespace brenk::signin {

inline constexpr std::chrono::milliseconds kVaultCallLimit{5000};
// The largest secret, counted as UTF-16 code units: the same text must fit every program that
// shares the entry, and the smallest store among them takes 2,560 bytes of UTF-16.
inline constexpr std::size_t kMaxSecretUnits = 1280;

// A failure of the credential store; the text is for logs of a lower layer, never for a user.
struct VaultError {
  std::string message;
};

// The entry is not in the store.
struct NoEntry {};

// A handle on the entry named by a context. Opening it touches no stored data.
class VaultEntry {
 public:
  VaultEntry(std::string service, std::string user)
      : service_(std::move(service)), user_(std::move(user)) {}

  const std::string& service() const { return service_; }
  const std::string& user() const { return user_; }

  std::variant<std::string, NoEntry, VaultError> read_secret() const;
  // Replaces the secret of the entry, or creates the entry.
  Expected<void, VaultError> write_secret(std::string_view secret) const;
  // Deletes the entry; NoEntry when there was none.
  std::variant<std::monostate, NoEntry, VaultError> remove() const;

 private:
  std::string service_;
  std::string user_;
};

Expected<VaultEntry, VaultError> open_vault_entry(const SigninContext& context);

// What a load found: a valid record, no record (missing, unreadable or invalid), or a failure.
class LoadOutcome {
 public:
  enum class Kind { Record, NoRecord, Failure };

  static LoadOutcome found(SharedRecord r) { return LoadOutcome(std::move(r)); }
  static LoadOutcome no_record() { return LoadOutcome(std::monostate{}); }
  static LoadOutcome failure(VaultError e) { return LoadOutcome(std::move(e)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const SharedRecord& record() const { return std::get<0>(v_); }
  SharedRecord& record() { return std::get<0>(v_); }
  const VaultError& error() const { return std::get<2>(v_); }

 private:
  explicit LoadOutcome(std::variant<SharedRecord, std::monostate, VaultError> v)
      : v_(std::move(v)) {}
  std::variant<SharedRecord, std::monostate, VaultError> v_;
};

LoadOutcome load_shared_record(const SigninContext& context);
// `json` becomes the entry's secret; a text past kMaxSecretUnits is refused and nothing written.
Expected<void, VaultError> store_shared_record(const SigninContext& context, std::string_view json);
// A missing entry counts as deleted.
Expected<void, VaultError> delete_shared_record(const SigninContext& context);

}  // namespace brenk::signin
