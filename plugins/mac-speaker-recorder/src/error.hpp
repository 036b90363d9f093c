#pragma once
// The failure value of every command of the system-audio plug-in.

#include <string>
#include <system_error>
#include <variant>

namespace mac_speaker_recorder {

class Error {
 public:
  struct Io {
    std::error_code code;
  };
  struct DisplayNotFound {};
  struct PluginNotInitialized {};
  struct LockError {};
  struct Custom {
    std::string message;
  };
  using Value = std::variant<Io, DisplayNotFound, PluginNotInitialized, LockError, Custom>;

  Error() = default;
  explicit Error(Value value) : value_(std::move(value)) {}
  static Error io(std::error_code code) { return Error(Io{code}); }
  static Error custom(std::string message) { return Error(Custom{std::move(message)}); }

  // What the page receives.
  std::string to_string() const;
  // The variant by name: `Io(...)`, `DisplayNotFound`, `Custom("...")`.
  std::string debug_text() const;
  const std::error_code* source() const;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

}  // namespace mac_speaker_recorder
