#pragma once
// A value or a failure of a given kind. Nothing in the shared sign-in throws across its
// boundary: every failure comes back as one of these.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>

namespace brenk::signin {

namespace detail {
[[noreturn]] inline void taken_from_failure() {
  std::fputs("brenk::signin::Expected: value taken from a failure\n", stderr);
  std::abort();
}
}  // namespace detail

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return check(), std::get<0>(v_); }
  const T& value() const& { return check(), std::get<0>(v_); }
  T&& value() && { return check(), std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const { return std::get<1>(v_); }

 private:
  void check() const {
    if (!ok()) detail::taken_from_failure();
  }
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(E error) : e_(std::move(error)) {}

  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return *e_; }

 private:
  std::optional<E> e_;
};

}  // namespace brenk::signin
