#pragma once
// The plug-in's error: an I/O error whose own text is what the page receives.

#include <string>

#include "shell/json.hpp"

namespace sse {

enum class IoErrorKind { other };

struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  std::string message;
};

class Error {
 public:
  Error() = default;
  static Error Io(IoError error) { return Error(std::move(error)); }

  const IoError& io() const { return io_; }
  // The wrapped error's text, unchanged.
  const std::string& display() const { return io_.message; }
  // Serialised for the page: a JSON string holding the display text.
  shell::Json to_json() const;

 private:
  explicit Error(IoError error) : io_(std::move(error)) {}
  IoError io_;
};

}  // namespace sse
