#pragma once
// Errors as values: an empty Error is success, a set one carries the text that gets printed.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zoze {

/// Marked [[nodiscard]]: a call that returns an Error must look at it, or say that it drops it on
/// purpose with `ignore(...)`.
class [[nodiscard]] Error {
 public:
  /// The empty error: success.
  Error() = default;
  /// An error with the given text.
  explicit Error(std::string message) : message_(std::move(message)), set_(true) {}
  /// An error with the given text and the system error number behind it.
  Error(std::string message, int code) : message_(std::move(message)), code_(code), set_(true) {}

  /// True when this holds an error.
  explicit operator bool() const { return set_; }
  /// The error's text; empty for success.
  const std::string& message() const { return message_; }
  /// The system error number behind the error (errno), or 0 when there is none.
  int code() const { return code_; }

 private:
  std::string message_;
  int code_ = 0;
  bool set_ = false;
};

/// The text of an errno value as the program prints it: the C library's description with its
/// first letter in lower case ("no such file or directory").
std::string errnoText(int errnum);

/// An error for a failed operation on a path: "OP PATH: errno text" ("open x: permission denied").
Error pathError(std::string_view op, std::string_view path, int errnum);

/// A value or an error; [[nodiscard]] like Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  /// True when a value is held.
  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  /// The value; only valid when ok().
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  /// The error; the empty error when a value is held.
  Error error() const { return ok() ? Error() : std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

/// Drops an error or result on purpose: where a failure changes nothing for the caller (cleaning
/// up after another failure, a best-effort step). Write why beside the call.
template <class T>
void ignore(T&&) {}

}  // namespace zoze
