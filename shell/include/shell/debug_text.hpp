/*
 * Writes values into a string in a debug form. DebugWriter picks each type's form at compile time,
 * and its specialisations for optional, vector and pair call back through append_debug, so nested
 * types such as a vector of optional records work. A declared record prints its Record name and
 * then its fields in declared order; a field marked secret prints credential_mask, and its value
 * is never read.
 */
#pragma once
// Diagnostic text of values and declared records, in the familiar debug form:
//   TencentConfig { appid: 1, secret_id: "***", engine_model_type: "16k_zh" }
// Texts are quoted, optionals print as Some(...) or None, and every field
// declared secret prints as the mask, so a credential never reaches a log line.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/json_read.hpp"

namespace shell {

// The quote marks are part of the mask, so a masked field looks like a quoted text.
inline constexpr std::string_view credential_mask = "\"***\"";

void append_debug_quoted(std::string& out, std::string_view text);

// Declared before DebugWriter so that records and containers can recurse into it.
template <class T>
void append_debug(std::string& out, const T& value);

template <class T>
struct DebugWriter {
  static void write(std::string& out, const T& value) {
    // Checked before integral: bool is integral and would otherwise print as 1 or 0.
    if constexpr (std::same_as<T, bool>) {
      out += value ? "true" : "false";
    } else if constexpr (std::integral<T> || std::floating_point<T>) {
      // std::to_string prints a floating value with six decimals, e.g. 1.5 as "1.500000".
      out += std::to_string(value);
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
      append_debug_quoted(out, value);
    } else if constexpr (DeclaredRecord<T>) {
      out += Record<T>::name;
      out += " { ";
      bool first = true;
      std::apply(
          [&](const auto&... f) {
            ((out += first ? "" : ", ", first = false, out += f.name, out += ": ",
              f.secret ? void(out += credential_mask) : append_debug(out, value.*(f.member))),
             ...);
          },
          Record<T>::fields);
      out += " }";
    } else {
      // The condition depends on T, so the assertion fires only for a type that is actually
      // written.
      static_assert(sizeof(T) == 0, "no debug form for this type");
    }
  }
};

template <class T>
struct DebugWriter<std::optional<T>> {
  static void write(std::string& out, const std::optional<T>& value) {
    if (!value) {
      out += "None";
      return;
    }
    out += "Some(";
    append_debug(out, *value);
    out += ')';
  }
};

template <class T>
struct DebugWriter<std::vector<T>> {
  static void write(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out += ", ";
      append_debug(out, values[i]);
    }
    out += ']';
  }
};

template <class A, class B>
struct DebugWriter<std::pair<A, B>> {
  static void write(std::string& out, const std::pair<A, B>& value) {
    out += '(';
    append_debug(out, value.first);
    out += ", ";
    append_debug(out, value.second);
    out += ')';
  }
};

template <class T>
void append_debug(std::string& out, const T& value) {
  DebugWriter<T>::write(out, value);
}

template <class T>
std::string debug_text(const T& value) {
  std::string out;
  append_debug(out, value);
  return out;
}

}  // namespace shell
