// The result of a host-side operation (the tools, unpacking, diskette images, host
// files, the stand-in's own set-up, the answer file): fine, or failed with the reason in
// words for the user's message; for an operation that gives a value, that value when it
// is fine. Nothing is thrown and nothing is retried: the caller shows the reason.
//
//   host::Result<std::string> text = host_files::ReadWhole(path);
//   if (!text) return Refuse(text.Error());
//   Use(*text);
//
// A failing function returns host::Fail(reason), which any Result takes.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace host {

// A failure's reason on its way into a Result.
struct [[nodiscard]] Failure {
  std::string reason;
};

inline Failure Fail(std::string reason) {
  return Failure{std::move(reason)};
}

// Fine with a value of T, or failed with the reason. The value is there only when fine.
template <typename T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : error_(std::move(failure.reason)) {}

  explicit operator bool() const { return value_.has_value(); }
  // The reason of a failure; "" when fine.
  const std::string& Error() const { return error_; }

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

// Fine (the default), or failed with the reason. A failure stays one with an empty reason.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), error_(std::move(failure.reason)) {}

  explicit operator bool() const { return !failed_; }
  const std::string& Error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

}  // namespace host
