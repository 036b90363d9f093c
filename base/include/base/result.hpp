/*
 * Result holds a T at variant index 0 or an E at index 1. Building it from a value gives success,
 * and building it from an Unexpected made by fail gives failure. The void specialization keeps
 * only an error and a flag. The accessors do not check the state, so value() on a failure throws
 * std::bad_variant_access from std::get.
 */
#pragma once
// A value or an error, the way failures travel up to a command boundary.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

// Turns fail("text") into Unexpected<std::string> rather than Unexpected<const char*>.
inline Unexpected<std::string> fail(const char* error) { return {std::string(error)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // Default construction is a success holding a default T.
  Result()
    requires std::is_default_constructible_v<T>
      : state_(std::in_place_index<0>) {}
  // Excluding Result itself keeps copies and moves on the implicit constructors instead of this
  // template.
  template <class U = T>
    requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  // Accepts any F that E can be built from; the error is moved into place.
  template <class F>
  Result(Unexpected<F> error) : state_(std::in_place_index<1>, std::move(error.error)) {}

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  // Called on an rvalue Result, this moves the value out.
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // A default-built Status is a success, and error() then returns a default E.
  Result() = default;
  template <class F>
  Result(Unexpected<F> error) : error_(std::move(error.error)), failed_(true) {}

  bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const {}
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace base
