#include "brenk/signin/record.h"

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "brenk/signin/clock.h"

namespace brenk::signin {
namespace {

bool is_user_id_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_token_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("+-./=_~", c) != nullptr;
}

bool valid_user_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id) {
    if (!is_user_id_byte(c)) return false;
  }
  return true;
}

bool valid_refresh_token(std::string_view token) {
  return token.size() >= 16 && token.size() <= 4096 && !check_token_chars(token);
}

// Reads the stored text with the record's own rules, which a plain JSON parse would not keep:
// integers only (no fraction or exponent), no repeated field, and a fixed set of shapes.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum Field { kV, kUserId, kRefreshToken, kUpdatedAt, kSkip };

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t n) override {
    if (depth_ != 1) return true;
    const Field f = current();
    if (f == kSkip) return true;
    if (f == kV) return n >= 0 && n <= 255 && set_v(static_cast<std::uint8_t>(n));
    if (f == kUpdatedAt) return set_updated_at(n);
    return false;
  }
  bool number_unsigned(number_unsigned_t n) override {
    if (depth_ != 1) return true;
    const Field f = current();
    if (f == kSkip) return true;
    if (f == kV) return n <= 255 && set_v(static_cast<std::uint8_t>(n));
    if (f == kUpdatedAt) {
      return n <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()) &&
             set_updated_at(static_cast<std::int64_t>(n));
    }
    return false;
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& s) override {
    if (depth_ != 1) return true;
    const Field f = current();
    if (f == kSkip) return true;
    if (f == kUserId) return seen(kUserId) && (record_.user_id = std::move(s), true);
    if (f == kRefreshToken)
      return seen(kRefreshToken) && (record_.refresh_token = std::move(s), true);
    return false;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    if (k == "v") {
      key_ = kV;
    } else if (k == "user_id") {
      key_ = kUserId;
    } else if (k == "refresh_token") {
      key_ = kRefreshToken;
    } else if (k == "updated_at") {
      key_ = kUpdatedAt;
    } else {
      key_ = kSkip;
      return true;
    }
    // A field given twice makes the text unreadable, whatever the two values.
    return !(keys_ & (1u << key_)) && (keys_ |= 1u << key_, true);
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::optional<SharedRecord> result() const {
    const unsigned required = (1u << kV) | (1u << kUserId) | (1u << kRefreshToken);
    if ((seen_ & required) != required) return std::nullopt;
    if (!object_ && (elements_ < 3 || elements_ > 4)) return std::nullopt;
    return record_;
  }

 private:
  // The field the next value at the top level belongs to.
  Field current() {
    if (object_) return key_;
    return elements_ < 4 ? static_cast<Field>(elements_++) : (elements_++, kSkip);
  }
  bool scalar() {
    if (depth_ != 1) return depth_ > 1;
    const Field f = current();
    return f == kSkip && object_;
  }
  bool open(bool object) {
    if (depth_ == 0) {
      object_ = object;
      ++depth_;
      return true;
    }
    if (depth_ == 1) {
      // A container is a value only of a skipped key.
      if (current() != kSkip || !object_) return false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool seen(Field f) {
    if (seen_ & (1u << f)) return false;
    seen_ |= 1u << f;
    return true;
  }
  bool set_v(std::uint8_t v) { return seen(kV) && (record_.v = v, true); }
  bool set_updated_at(std::int64_t t) { return seen(kUpdatedAt) && (record_.updated_at = t, true); }

  SharedRecord record_{0, {}, {}, 0};
  int depth_ = 0;
  bool object_ = false;
  Field key_ = kSkip;
  unsigned keys_ = 0;
  unsigned seen_ = 0;
  std::size_t elements_ = 0;
};

}  // namespace

bool check_token_chars(std::string_view text) {
  for (unsigned char c : text) {
    if (!is_token_byte(c)) return true;
  }
  return false;
}

std::optional<SharedRecord> new_shared_record(std::string user_id, std::string refresh_token) {
  if (!valid_user_id(user_id) || !valid_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::move(user_id), std::move(refresh_token), now_unix_ms()};
}

std::string shared_record_to_json(const SharedRecord& record) {
  // A valid record's texts hold no byte that needs an escape.
  std::string out;
  out.reserve(64 + record.user_id.size() + record.refresh_token.size());
  out += R"({"v":)";
  out += std::to_string(record.v);
  out += R"(,"user_id":")";
  out += record.user_id;
  out += R"(","refresh_token":")";
  out += record.refresh_token;
  out += R"(","updated_at":)";
  out += std::to_string(record.updated_at);
  out += '}';
  return out;
}

std::optional<SharedRecord> shared_record_from_json(std::string_view text) {
  // The parser would pass over a byte-order mark; only JSON white space may lead the value.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  RecordReader reader;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
  } catch (...) {
    parsed = false;
  }
  if (!parsed) return std::nullopt;
  auto record = reader.result();
  if (!record || record->v != 1 || !valid_user_id(record->user_id) ||
      !valid_refresh_token(record->refresh_token)) {
    return std::nullopt;
  }
  return record;
}

}  // namespace brenk::signin
