// Page arguments read by key, with the platform's argument errors.
#include <brenk/platform/invoke.h>

#include <cmath>

#include "core_groups.h"

namespace brenk::platform {

Error argument_error(const std::string& command, std::string_view key, std::string_view what) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + command +
                    "`: " + std::string(what));
}

namespace {

Error arg_error(const std::string& command, std::string_view key, std::string_view what) {
  return argument_error(command, key, what);
}

// The member under `key`, or nullptr when absent; the arguments themselves must be an object
// (a call that carries a raw byte body has none to read).
Result<const Json*> member(const std::string& command, const Json& obj, std::string_view key) {
  if (!obj.is_object()) return arg_error(command, key, "the arguments are not a JSON object");
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> Args::required_string(std::string_view key) const {
  auto m = member(command_, obj_, key);
  if (!m) return Error{m.error()};
  if (*m == nullptr) return arg_error(command_, key, "missing required key");
  if ((*m)->is_null()) return arg_error(command_, key, "a required value is null");
  if (!(*m)->is_string()) return arg_error(command_, key, "expected a string");
  return (*m)->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  auto m = member(command_, obj_, key);
  if (!m) return Error{m.error()};
  if (*m == nullptr || (*m)->is_null()) return std::optional<std::string>();
  if (!(*m)->is_string()) return arg_error(command_, key, "expected a string");
  return std::optional<std::string>((*m)->get<std::string>());
}

Result<std::optional<double>> Args::optional_number(std::string_view key) const {
  auto m = member(command_, obj_, key);
  if (!m) return Error{m.error()};
  if (*m == nullptr || (*m)->is_null()) return std::optional<double>();
  if (!(*m)->is_number()) return arg_error(command_, key, "expected a number");
  return std::optional<double>((*m)->get<double>());
}

Result<std::optional<std::uint64_t>> Args::optional_u64(std::string_view key) const {
  auto m = member(command_, obj_, key);
  if (!m) return Error{m.error()};
  const Json* v = *m;
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>();
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>(v->get<std::uint64_t>());
  if (v->is_number_integer()) {  // signed storage: only negatives land here
    auto i = v->get<std::int64_t>();
    if (i >= 0) return std::optional<std::uint64_t>(static_cast<std::uint64_t>(i));
  } else if (v->is_number_float()) {
    // Pages have one number type: 3.0 is the integer 3, 3.5 is not an integer.
    double d = v->get<double>();
    if (std::isfinite(d) && d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d)
      return std::optional<std::uint64_t>(static_cast<std::uint64_t>(d));
  }
  return arg_error(command_, key, "expected a non-negative integer of at most 64 bits");
}

// Readers for the core groups, on the same rules.

namespace {

// The member under a required key: missing and null are errors.
Result<const Json*> required_member(const Invocation& inv, std::string_view key) {
  auto m = member(inv.name, inv.args.raw(), key);
  if (!m) return Error{m.error()};
  if (*m == nullptr) return arg_error(inv.name, key, "missing required key");
  if ((*m)->is_null()) return arg_error(inv.name, key, "a required value is null");
  return *m;
}

}  // namespace

Result<std::uint64_t> required_u64(const Invocation& inv, std::string_view key) {
  auto m = required_member(inv, key);
  if (!m) return Error{m.error()};
  auto v = inv.args.optional_u64(key);
  if (!v) return Error{v.error()};
  return **v;
}

Result<double> required_number(const Invocation& inv, std::string_view key) {
  auto m = required_member(inv, key);
  if (!m) return Error{m.error()};
  if (!(*m)->is_number()) return arg_error(inv.name, key, "expected a number");
  return (*m)->get<double>();
}

Result<bool> required_bool(const Invocation& inv, std::string_view key) {
  auto m = required_member(inv, key);
  if (!m) return Error{m.error()};
  if (!(*m)->is_boolean()) return arg_error(inv.name, key, "expected a boolean");
  return (*m)->get<bool>();
}

Result<std::optional<bool>> optional_bool(const Invocation& inv, std::string_view key) {
  auto m = member(inv.name, inv.args.raw(), key);
  if (!m) return Error{m.error()};
  if (*m == nullptr || (*m)->is_null()) return std::optional<bool>();
  if (!(*m)->is_boolean()) return arg_error(inv.name, key, "expected a boolean");
  return std::optional<bool>((*m)->get<bool>());
}

Result<std::vector<unsigned char>> required_bytes(const Invocation& inv, std::string_view key) {
  auto m = required_member(inv, key);
  if (!m) return Error{m.error()};
  if (!(*m)->is_array()) return arg_error(inv.name, key, "expected an array of bytes");
  std::vector<unsigned char> bytes;
  bytes.reserve((*m)->size());
  for (const auto& b : **m) {
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return arg_error(inv.name, key, "expected an array of bytes");
    bytes.push_back(static_cast<unsigned char>(b.get<std::int64_t>()));
  }
  return bytes;
}

Result<std::vector<std::string>> required_strings(const Invocation& inv, std::string_view key) {
  auto m = required_member(inv, key);
  if (!m) return Error{m.error()};
  if (!(*m)->is_array()) return arg_error(inv.name, key, "expected an array of strings");
  std::vector<std::string> out;
  for (const auto& s : **m) {
    if (!s.is_string()) return arg_error(inv.name, key, "expected an array of strings");
    out.push_back(s.get<std::string>());
  }
  return out;
}

}  // namespace brenk::platform
