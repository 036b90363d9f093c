#pragma once
// Reading JSON values into typed values and records.
//
// A record declares its fields once (name, member, whether it is required,
// optional or defaulted, whether it holds a credential) and this reader turns
// every way a value can be wrong into one error text:
//   "missing field `appid`", "invalid type: string \"123\", expected i32",
//   "invalid value: integer `-1`, expected u32",
//   "invalid length 1, expected struct AudioControlConfig with 2 elements",
//   "unknown variant `Baidu`, expected one of `baidu`, `bytedance`, `tencent`".

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/json.hpp"
#include "base/result.hpp"

namespace shell {

// ---- error texts ---------------------------------------------------------

namespace json_error {
// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map"
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string unknown_variant(std::string_view given, std::span<const std::string_view> variants);
}  // namespace json_error

// Where a value is read from changes one text: surplus elements of an array
// read straight from the arguments are "fewer elements in array"; inside a
// tagged value, whose body is buffered first, they are "N elements in sequence".
struct ReadContext {
  bool buffered = false;
};

std::string surplus_expectation(std::size_t declared, ReadContext ctx);

template <class T>
struct JsonReader;  // static base::Result<T> read(const Json&, ReadContext)

template <class T>
base::Result<T> read_json(const Json& value, ReadContext ctx = {}) {
  return JsonReader<T>::read(value, ctx);
}

// ---- scalars -------------------------------------------------------------

template <>
struct JsonReader<std::string> {
  static base::Result<std::string> read(const Json& v, ReadContext) {
    if (!v.is_string()) return base::fail(json_error::invalid_type(v, "a string"));
    return v.get_ref<const std::string&>();
  }
};

template <>
struct JsonReader<bool> {
  static base::Result<bool> read(const Json& v, ReadContext) {
    if (!v.is_boolean()) return base::fail(json_error::invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct JsonReader<Json> {
  static base::Result<Json> read(const Json& v, ReadContext) { return v; }
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else return "u64";
}

template <class T>
  requires std::integral<T> && (!std::same_as<T, bool>)
struct JsonReader<T> {
  static base::Result<T> read(const Json& v, ReadContext) {
    constexpr auto name = integer_name<T>();
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return base::fail(json_error::invalid_value(v, name));
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if (!std::in_range<T>(n)) return base::fail(json_error::invalid_value(v, name));
      return static_cast<T>(n);
    }
    return base::fail(json_error::invalid_type(v, name));
  }
};

template <>
struct JsonReader<double> {
  static base::Result<double> read(const Json& v, ReadContext) {
    if (!v.is_number()) return base::fail(json_error::invalid_type(v, "f64"));
    return v.get<double>();
  }
};

template <class T>
struct JsonReader<std::optional<T>> {
  static base::Result<std::optional<T>> read(const Json& v, ReadContext ctx) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = JsonReader<T>::read(v, ctx);
    if (!inner) return base::fail(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static base::Result<std::vector<T>> read(const Json& v, ReadContext ctx) {
    if (!v.is_array()) return base::fail(json_error::invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto item = JsonReader<T>::read(element, ctx);
      if (!item) return base::fail(std::move(item).error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

template <class A, class B>
struct JsonReader<std::pair<A, B>> {
  static base::Result<std::pair<A, B>> read(const Json& v, ReadContext ctx) {
    constexpr std::string_view expected = "a tuple of size 2";
    if (!v.is_array()) return base::fail(json_error::invalid_type(v, expected));
    if (v.size() < 2) return base::fail(json_error::invalid_length(v.size(), expected));
    auto first = JsonReader<A>::read(v[0], ctx);
    if (!first) return base::fail(std::move(first).error());
    auto second = JsonReader<B>::read(v[1], ctx);
    if (!second) return base::fail(std::move(second).error());
    if (v.size() > 2) return base::fail(json_error::invalid_length(v.size(), surplus_expectation(2, ctx)));
    return std::pair<A, B>(std::move(*first), std::move(*second));
  }
};

// ---- records -------------------------------------------------------------

enum class FieldKind { required, optional, defaulted };

template <class Owner, class Member>
struct Field {
  using value_type = Member;
  std::string_view name;
  Member Owner::*member;
  FieldKind kind;
  Member (*make_default)() = nullptr;
  bool secret = false;
  // A rule the value must also keep; its failure is the whole text reported.
  base::Status (*check)(const Member&) = nullptr;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Marks a field whose value is a credential: never shown in diagnostic text.
struct Secret {};
inline constexpr Secret secret{};

// A field read as its type says: an std::optional member may be absent or null,
// any other member is required.
template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member) {
  return {name, member, is_optional<Member>::value ? FieldKind::optional : FieldKind::required};
}
template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member, Secret) {
  auto f = field(name, member);
  f.secret = true;
  return f;
}
// A field that may be absent: the member then keeps the value the record was
// made with (its initialiser).
struct KeepsDefault {};
inline constexpr KeepsDefault keeps_default{};
template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member, KeepsDefault) {
  return {name, member, FieldKind::optional};
}
// A field whose value must also keep `check`, read as field() reads it.
template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member,
                                     base::Status (*check)(const Member&)) {
  auto f = field(name, member);
  f.check = check;
  return f;
}
// A field that takes a default when its key is absent (or, in the array form,
// when its element is left off); an explicit null still reads as empty.
template <class Owner, class Member>
constexpr Field<Owner, Member> field_or(std::string_view name, Member Owner::*member, Member (*make_default)()) {
  return {name, member, FieldKind::defaulted, make_default};
}

// Specialise with: static constexpr std::string_view name; static constexpr auto fields = std::tuple{...};
template <class T>
struct Record;

template <class T>
concept DeclaredRecord = requires {
  { Record<T>::name } -> std::convertible_to<std::string_view>;
  Record<T>::fields;
};

namespace detail {
std::string record_length_expectation(std::string_view record, std::size_t fields);
}

template <DeclaredRecord T>
struct JsonReader<T> {
  static base::Result<T> read(const Json& v, ReadContext ctx) {
    if (v.is_object()) return read_map(v, ctx);
    if (v.is_array()) return read_array(v, ctx);
    return base::fail(json_error::invalid_type(v, std::string("struct ") + std::string(Record<T>::name)));
  }

 private:
  static constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;

  static base::Result<T> read_map(const Json& v, ReadContext ctx) {
    T out{};
    bool seen[field_count] = {};
    // Keys are visited in ascending byte order, so of two bad values the one
    // under the smaller key is the one reported.
    for (const auto& [key, value] : v.items()) {
      std::string error;
      std::size_t index = 0;
      std::apply(
          [&](const auto&... f) {
            (void)((f.name == key ? (read_into(out, f, value, ctx, error), seen[index] = true, true)
                                  : (++index, false)) ||
                   ...);
          },
          Record<T>::fields);
      if (!error.empty()) return base::fail(std::move(error));
    }
    std::string missing;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (void)((!seen[index++] && !fill_absent(out, f, missing) && true) || ...);
        },
        Record<T>::fields);
    if (!missing.empty()) return base::fail(json_error::missing_field(missing));
    return out;
  }

  static base::Result<T> read_array(const Json& v, ReadContext ctx) {
    T out{};
    std::string error;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (void)((error.empty() && (read_element(out, f, v, index, ctx, error), ++index, false)) || ...);
        },
        Record<T>::fields);
    if (!error.empty()) return base::fail(std::move(error));
    if (v.size() > field_count)
      return base::fail(json_error::invalid_length(v.size(), surplus_expectation(field_count, ctx)));
    return out;
  }

  template <class F>
  static void read_into(T& out, const F& f, const Json& value, ReadContext ctx, std::string& error) {
    using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
    auto r = JsonReader<Member>::read(value, ctx);
    if (!r) {
      error = std::move(r).error();
      return;
    }
    if (f.check)
      if (auto kept = f.check(*r); !kept) {
        error = std::move(kept).error();
        return;
      }
    out.*(f.member) = std::move(*r);
  }

  // Returns false when the absent field is required (and records its name once).
  template <class F>
  static bool fill_absent(T& out, const F& f, std::string& missing) {
    switch (f.kind) {
      case FieldKind::defaulted: out.*(f.member) = f.make_default(); return true;
      case FieldKind::optional: return true;
      case FieldKind::required:
        if (missing.empty()) missing = std::string(f.name);
        return false;
    }
    return true;
  }

  template <class F>
  static void read_element(T& out, const F& f, const Json& v, std::size_t index, ReadContext ctx,
                           std::string& error) {
    if (index < v.size()) return read_into(out, f, v[index], ctx, error);
    if (f.kind == FieldKind::defaulted) {
      out.*(f.member) = f.make_default();
      return;
    }
    error = json_error::invalid_length(v.size(), detail::record_length_expectation(Record<T>::name, field_count));
  }
};

// ---- records read field by field --------------------------------------------

// Reads record T from one object, one field at a time in the order the record
// declares them, and stops at the first failure. The source finds each value
// and words each failure:
//   const Json* find(std::string_view key) const;   // null: the field is absent
//   template <class M> base::Result<M> read(std::string_view key, const Json& value) const;
//   std::string missing(std::string_view key) const;  // a required field is absent
template <DeclaredRecord T, class Source>
base::Result<T> read_declared(const Source& source) {
  T out{};
  std::optional<std::string> error;
  auto read_field = [&](const auto& f) {
    using Member = typename std::decay_t<decltype(f)>::value_type;
    const Json* value = source.find(f.name);
    if (!value) {
      switch (f.kind) {
        case FieldKind::required: error = source.missing(f.name); return false;
        case FieldKind::defaulted: out.*(f.member) = f.make_default(); return true;
        case FieldKind::optional: return true;
      }
    }
    auto read = source.template read<Member>(f.name, *value);
    if (!read) {
      error = std::move(read).error();
      return false;
    }
    if (f.check)
      if (auto kept = f.check(*read); !kept) {
        error = std::move(kept).error();
        return false;
      }
    out.*(f.member) = std::move(*read);
    return true;
  };
  std::apply([&](const auto&... f) { (void)(read_field(f) && ...); }, Record<T>::fields);
  if (error) return base::fail(std::move(*error));
  return out;
}

}  // namespace shell
