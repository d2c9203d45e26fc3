#pragma once
// Errors travel as values at the edges (files, network, command line, a request's fields): a
// Result holds either the value or the error, by default a message fit for a log line. The
// game, the server and the tools share this one (header-only, the standard library only, so
// the server and the tools take it as the CMake target ak_result).
//
//   Result<Form, Reply> OpenForm(const Request& req);
//   Reply Answer(const Request& req) {
//     AK_TRY(form, OpenForm(req));  // a failure returns its error from here
//     ...
//   }
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ak {

struct Error {
  std::string message;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "a value and an error of one type could not be told apart");

 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Success with nothing to carry.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return *error_; }
  E&& error() && { return *std::move(error_); }

 private:
  std::optional<E> error_;
};

}  // namespace ak

// Early returns. In a function that returns a Result, or the error type itself:
// AK_TRY(name, expr) declares `name` as the value of the Result `expr`, or returns its error;
// AK_TRY_VOID(expr) returns the error of a Result<void> `expr` that failed.
#define AK_TRY(name, expr)                                     \
  auto name##_tried_ = (expr);                                 \
  if (!name##_tried_) return std::move(name##_tried_).error(); \
  auto name = std::move(name##_tried_).value()

#define AK_TRY_VOID(expr)                                                \
  do {                                                                   \
    if (auto tried_ = (expr); !tried_) return std::move(tried_).error(); \
  } while (false)
