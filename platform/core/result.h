#pragma once
// Errors travel as values at the edges (files, network, command line, a request's fields): a
// Result holds either the value or the error, by default a message fit for a log line and a
// kind that callers test to decide what to do (never the message's words). The
// game, the server and the tools share this one (header-only, the standard library only, so
// the server and the tools take it as the CMake target ak_result).
//
//   Result<Form, Reply> OpenForm(const Request& req);
//   Reply Answer(const Request& req) {
//     AK_TRY(form, OpenForm(req));  // a failure returns its error from here
//     ...
//   }
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace ak {

// What went wrong, as far as a caller may act on it. Set where the error arises; a caller
// that adds where it happened (Error::Within) keeps it.
enum class ErrorKind : uint8_t {
  kFailed,       // nothing finer is known
  kNotFound,     // what was asked for is not there: a file, a resource, a row, a scene
  kDamaged,      // it is there but unreadable: malformed, cut short, of another format
  kInvalid,      // a value the caller gave breaks its rule: an option, a setting, a field
  kRefused,      // the other side answered no (HTTP 4xx) and would again
  kLimit,        // a bound or a quota was passed: too big, too many, too often (HTTP 429)
  kUnavailable,  // the other side could not answer now: no connection, a time-out, HTTP 5xx,
                 // the database failing
  kIo,           // this device's files could not be written or read: a read-only or full folder
};

// The kind as a log line names it: "not found", "damaged", ...
constexpr std::string_view ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kFailed:
      return "failed";
    case ErrorKind::kNotFound:
      return "not found";
    case ErrorKind::kDamaged:
      return "damaged";
    case ErrorKind::kInvalid:
      return "invalid";
    case ErrorKind::kRefused:
      return "refused";
    case ErrorKind::kLimit:
      return "limit";
    case ErrorKind::kUnavailable:
      return "unavailable";
    case ErrorKind::kIo:
      return "io";
  }
  return "failed";
}

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::kFailed;

  bool Is(ErrorKind k) const { return kind == k; }
  // The same error with where it happened put before its message ("rig.json: " + message).
  Error Within(std::string_view context) const& { return {std::string(context) + message, kind}; }
  Error Within(std::string_view context) && {
    message.insert(0, context);
    return std::move(*this);
  }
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
// AK_TRY_VOID(expr) returns the error of a Result `expr` that failed, where no value is wanted.
#define AK_TRY(name, expr)                                     \
  auto name##_tried_ = (expr);                                 \
  if (!name##_tried_) return std::move(name##_tried_).error(); \
  auto name = std::move(name##_tried_).value()

#define AK_TRY_VOID(expr)                                                \
  do {                                                                   \
    if (auto tried_ = (expr); !tried_) return std::move(tried_).error(); \
  } while (false)
