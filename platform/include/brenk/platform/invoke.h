#pragma once
// One page command call as the platform hands it to a handler.
#include <brenk/platform/result.h>
#include <brenk/platform/window.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brenk::platform {

// Insertion-ordered, so payloads keep the key order the program writes.
using Json = nlohmann::ordered_json;
class AppHandle;

// The answer channel: exactly one answer reaches the page; later ones are dropped. Any thread
// may answer.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(bool ok, Json value)> deliver);
  void resolve(Json value) const;
  void reject(std::string message) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Reads page arguments by key. Every reader answers the platform's argument error for a
// missing or null required value and for a value of the wrong type; absent or null optional
// values read as nothing.
class Args {
 public:
  Args(std::string command, Json object) : command_(std::move(command)), obj_(std::move(object)) {}

  Result<std::string> required_string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  const Json& raw() const { return obj_; }

 private:
  std::string command_;
  Json obj_;
};

struct Invocation {
  std::string name;
  Args args;
  WebviewWindow window;  // the calling web view's window
  std::shared_ptr<AppHandle> app;
  Responder responder;

  void resolve(Json value) const { responder.resolve(std::move(value)); }
  void reject(std::string message) const { responder.reject(std::move(message)); }
};

// Answers a Result<Json> through the responder.
inline void answer(const Invocation& inv, Result<Json> result) {
  if (result.ok())
    inv.resolve(std::move(result).value());
  else
    inv.reject(result.error());
}

}  // namespace brenk::platform
