#pragma once
// The shared sign-in record: the user's id and a refresh token of the service, shared by the
// platform's desktop programs through one credential-store entry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenk::signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;

  bool operator==(const SharedRecord&) const = default;
};

// True as soon as one byte of `text` lies outside A-Z a-z 0-9 + - . / = _ ~.
bool check_token_chars(std::string_view text);

// A record stamped now, or nothing when the id or the token breaks the record's rules.
std::optional<SharedRecord> new_shared_record(std::string user_id, std::string refresh_token);

// The stored text: {"v":..,"user_id":"..","refresh_token":"..","updated_at":..}, no spaces.
std::string shared_record_to_json(const SharedRecord& record);

// A stored text read back: an object with the four keys in any order (updated_at optional,
// other keys skipped), or an array of three or four values. Nothing when the text is not
// exactly one such value, a number is not a plain integer in range, a key repeats, or the
// record breaks a rule.
std::optional<SharedRecord> shared_record_from_json(std::string_view text);

}  // namespace brenk::signin
