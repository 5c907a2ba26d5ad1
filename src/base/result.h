#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace oxa {

// Why something could not be built or decoded. Build-time only, so the
// message may allocate.
struct Error {
  std::string message;
};

// A value or the error that prevented it (C++20 has no std::expected). E is
// Error unless a layer needs structured failure details.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  // Anything else an E is made from, such as one alternative of a variant E.
  template <class U>
  requires(!std::is_convertible_v<U&&, T> && !std::is_same_v<std::remove_cvref_t<U>, E> &&
           std::is_constructible_v<E, U&&>) Result(U&& error)
      : state_(std::in_place_index<1>, std::forward<U>(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const { return error_; }

 private:
  E error_{};
  bool ok_ = true;
};

}  // namespace oxa

// Returns the error of `expr` (a Result) from the enclosing function.
#define OXA_TRY(expr)                                                                 \
  do {                                                                                \
    if (auto oxa_try_result = (expr); !oxa_try_result) return oxa_try_result.error(); \
  } while (0)
