// The error value of the whole program: a message, and optionally the error it wraps.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace lapdeck {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // "words: cause's message", with the cause kept for Cause().
  static Error Wrap(std::string words, Error cause) {
    Error e(std::move(words) + ": " + cause.message_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& Message() const { return message_; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return cause_.get(); }

  bool operator==(const Error& o) const { return message_ == o.message_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

}  // namespace lapdeck
