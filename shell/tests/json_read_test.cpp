/*
 * Tests the JSON record reader and the debug printer against two small structs whose fields are
 * described through shell::Record specializations. Each specialization gives the struct's display
 * name and an ordered tuple of field descriptors. read_json uses these descriptors to accept
 * either a JSON object keyed by field name or an array holding the fields in tuple order. Failures
 * come back as exact message texts, which the tests compare word for word. debug_text walks the
 * same descriptors to print a struct with secret fields masked.
 */
#include "shell/json_read.hpp"

#include <gtest/gtest.h>

#include "shell/debug_text.hpp"

namespace {

// Its one field has no default, so an empty object for it fails with a missing-field error raised
// from inside Sample.
struct Inner {
  std::string name;
};

// id and key must be present, rate and inner may be absent, and an absent label takes
// default_label's value.
struct Sample {
  std::int32_t id = 0;
  std::string key;
  std::optional<std::uint32_t> rate;
  std::optional<std::string> label;
  std::optional<Inner> inner;
};

// Used only when the label key is absent; an explicit null leaves label empty instead.
std::optional<std::string> default_label() { return std::string("fallback"); }

}  // namespace

template <>
struct shell::Record<Inner> {
  // This name appears in the error texts as "struct Inner", including the element count of the
  // array form.
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = std::tuple{field("name", &Inner::name)};
};

template <>
struct shell::Record<Sample> {
  // Error texts use it as "struct Sample", and debug_text prints it before the braces.
  static constexpr std::string_view name = "Sample";
  // Tuple order fixes the array form: five positions, so a one-element array fails with "expected
  // struct Sample with 5 elements".
  static constexpr auto fields = std::tuple{
      field("id", &Sample::id),
      field("key", &Sample::key, secret),
      field("rate", &Sample::rate),
      field_or("label", &Sample::label, &default_label),
      field("inner", &Sample::inner),
  };
};

namespace {

using shell::Json;

// buffered is passed as read_json's option and changes only the text for over-long arrays, as the
// last three cases show.
struct ErrorCase {
  const char* json;
  bool buffered;
  const char* error;
};

// Lets gtest print a case as its JSON text instead of its raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.json; }

class RecordErrors : public ::testing::TestWithParam<ErrorCase> {};

// ASSERT_FALSE stops the test before error() would be read from a successful result.
TEST_P(RecordErrors, ReportTheFirstFailureWithItsExactText) {
  const auto& c = GetParam();
  auto read = shell::read_json<Sample>(Json::parse(c.json), {c.buffered});
  ASSERT_FALSE(read) << c.json;
  EXPECT_EQ(read.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecordErrors,
    ::testing::Values(
        ErrorCase{R"({})", false, "missing field `id`"},
        ErrorCase{R"({"key":"k"})", false, "missing field `id`"},
        ErrorCase{R"({"id":1})", false, "missing field `key`"},
        ErrorCase{R"({"id":"1","key":"k"})", false, "invalid type: string \"1\", expected i32"},
        ErrorCase{R"({"id":1.0,"key":"k"})", false, "invalid type: floating point `1.0`, expected i32"},
        ErrorCase{R"({"id":2147483648,"key":"k"})", false, "invalid value: integer `2147483648`, expected i32"},
        ErrorCase{R"({"id":1,"key":"k","rate":-1})", false, "invalid value: integer `-1`, expected u32"},
        ErrorCase{R"({"id":null,"key":"k"})", false, "invalid type: null, expected i32"},
        ErrorCase{R"({"id":1,"key":true})", false, "invalid type: boolean `true`, expected a string"},
        // keys are met in ascending byte order: "id" before "key"
        ErrorCase{R"({"key":5,"id":"x"})", false, "invalid type: string \"x\", expected i32"},
        // a bad value is reported before a missing field
        ErrorCase{R"({"rate":"x"})", false, "invalid type: string \"x\", expected u32"},
        ErrorCase{R"({"id":1,"key":"k","inner":{}})", false, "missing field `name`"},
        ErrorCase{R"({"id":1,"key":"k","inner":[]})", false, "invalid length 0, expected struct Inner with 1 element"},
        ErrorCase{R"("text")", false, "invalid type: string \"text\", expected struct Sample"},
        ErrorCase{R"(null)", false, "invalid type: null, expected struct Sample"},
        ErrorCase{R"(7)", false, "invalid type: integer `7`, expected struct Sample"},
        ErrorCase{R"([1])", false, "invalid length 1, expected struct Sample with 5 elements"},
        ErrorCase{R"([1,"k",null,null,null,0])", false, "invalid length 6, expected fewer elements in array"},
        ErrorCase{R"([1,"k",null,null,null,0])", true, "invalid length 6, expected 5 elements in sequence"},
        ErrorCase{R"([1,"k",null,null,["n",1]])", true,
                  "invalid length 2, expected 1 element in sequence"}));

// Unknown keys such as "other" are ignored, and absent optionals without a default stay empty.
TEST(RecordReader, ObjectFormTakesDefaultsOnlyForAbsentKeys) {
  auto absent = shell::read_json<Sample>(Json::parse(R"({"id":1,"key":"k","other":3})"));
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_EQ(absent->id, 1);
  EXPECT_EQ(absent->label, "fallback");
  EXPECT_FALSE(absent->rate);
  EXPECT_FALSE(absent->inner);

  auto null = shell::read_json<Sample>(Json::parse(R"({"id":1,"key":"k","label":null,"inner":{"name":"n"}})"));
  ASSERT_TRUE(null) << null.error();
  EXPECT_FALSE(null->label);
  ASSERT_TRUE(null->inner);
  EXPECT_EQ(null->inner->name, "n");
}

TEST(RecordReader, ArrayFormLeavesOffOnlyDefaultedTrailingFields) {
  // Positions follow the fields tuple: -5 goes to id, "k" to key, 7 to rate, "l" to label, and
  // ["n"] is Inner in its own array form.
  auto full = shell::read_json<Sample>(Json::parse(R"([-5,"k",7,"l",["n"]])"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->id, -5);
  EXPECT_EQ(full->rate, 7u);
  EXPECT_EQ(full->label, "l");
  EXPECT_EQ(full->inner->name, "n");

  // `inner` comes after the defaulted `label` and has no default of its own.
  auto short_form = shell::read_json<Sample>(Json::parse(R"([1,"k",null])"));
  ASSERT_FALSE(short_form);
  EXPECT_EQ(short_form.error(), "invalid length 3, expected struct Sample with 5 elements");
}

TEST(ValueReaders, DescribeEveryKindOfValue) {
  // u8 accepts 0 through 255; both 256 and -1 fail as invalid values, not as invalid types.
  EXPECT_EQ(shell::read_json<std::uint8_t>(Json(256)).error(), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(shell::read_json<std::uint8_t>(Json(-1)).error(), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(*shell::read_json<std::uint8_t>(Json(255)), 255);
  EXPECT_EQ(shell::read_json<bool>(Json("true")).error(), "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(shell::read_json<std::string>(Json::array()).error(), "invalid type: sequence, expected a string");
  EXPECT_EQ(shell::read_json<std::string>(Json::object()).error(), "invalid type: map, expected a string");
  // Quotes and newlines inside a quoted string are escaped in the message.
  EXPECT_EQ(shell::read_json<bool>(Json("a\"b\n")).error(),
            "invalid type: string \"a\\\"b\\n\", expected a boolean");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Each pair is read as a two-element array; duplicate first members are kept as separate
  // entries.
  EXPECT_EQ(shell::read_json<Pairs>(Json::parse(R"([["a"]])")).error(),
            "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(shell::read_json<Pairs>(Json::parse(R"({"a":1})")).error(), "invalid type: map, expected a sequence");
  auto pairs = shell::read_json<Pairs>(Json::parse(R"([["a","1"],["a","2"]])"));
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs->size(), 2u);
}

TEST(ValueReaders, UnknownVariantListsTheNames) {
  std::string_view names[] = {"baidu", "bytedance", "tencent"};
  // The message is built from the given name and the list as given: each allowed name is wrapped
  // in backticks and joined with commas in list order.
  EXPECT_EQ(shell::json_error::unknown_variant("Baidu", names),
            "unknown variant `Baidu`, expected one of `baidu`, `bytedance`, `tencent`");
}

// A secret field prints as "***", optionals print as Some(...) or None, strings are escaped, and
// nested records use their Record name.
TEST(DebugText, MasksSecretsAndShowsOptionals) {
  Sample s{3, "top-secret", 16000, std::nullopt, Inner{"n\"x"}};
  EXPECT_EQ(shell::debug_text(s),
            "Sample { id: 3, key: \"***\", rate: Some(16000), label: None, inner: Some(Inner { name: \"n\\\"x\" }) }");
}

}  // namespace
