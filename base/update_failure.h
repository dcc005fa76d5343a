// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <string>

namespace sysmender {

// The one error of the engine and the image code. Its message is the complete sentence the
// user reads, and what() returns it unchanged: there is no code, cause or prefix.
class UpdateFailure : public std::exception {
 public:
  explicit UpdateFailure(std::string message) : message_(std::move(message)) {}

  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace sysmender
