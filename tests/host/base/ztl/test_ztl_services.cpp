// Tokenizer, enum holder, sizing functions and the assertion handler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host_test/host_test.h"
#include "ztl/ztl_assert.h"
#include "ztl/ztl_enum.h"
#include "ztl/ztl_hash_lite_size.h"
#include "ztl/ztl_tokenizer.h"

namespace {

using TOKENS = std::vector<std::string>;

// A run of separators splits only once, and leading or trailing separators give no token, so
// "a;;b;" yields two tokens and ";;" none; characters not listed, such as a tab or a space under
// the semicolon tokenizer, stay inside tokens.
TEST(ZtlTokenizerTest, SplitsWithoutEmptyTokens) {
  const ZTL_TOKENIZER semicolons(";", false, "", "", "", false);
  const ZTL_TOKENIZER blanks(" ", false, "", "", "", false);
  const struct {
    const ZTL_TOKENIZER& tokenizer;
    const char* text;
    TOKENS expected;
  } cases[] = {
      {semicolons, "a;b", {"a", "b"}},
      {semicolons, "a;;b;", {"a", "b"}},
      {semicolons, ";;", {}},
      {semicolons, "", {}},
      {semicolons, " lut_rot  iter 3;\"q\"", {" lut_rot  iter 3", "\"q\""}},
      {blanks, "  move  atom\t7 ", {"move", "atom\t7"}},
      {blanks, "x", {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tokenizer.tokenize(c.text), c.expected) << c.text;
}

// Every character of the first argument separates, so "c ; d" splits on both the space and the
// semicolon.
TEST(ZtlTokenizerTest, SeveralSeparatorCharacters) {
  const ZTL_TOKENIZER tokenizer("; ", false, "", "", "", false);
  EXPECT_EQ(tokenizer.tokenize("a b;c ; d"), (TOKENS{"a", "b", "c", "d"}));
}

TEST(ZtlTokenizerTest, QuotingIsRejected) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  // Passing quote characters fails an internal check, which the guard turns into an exception.
  EXPECT_THROW(ZTL_TOKENIZER(" ", false, "\"", "\"", "", false), host_test::INTERNAL_ERROR);
}

enum class COLOUR { RED, GREEN, BLUE };

}  // namespace

template <>
const ZTL_ENUM_TRANSLATOR& ztl_get_translator<COLOUR>() {
  // Names are listed in enum order, so each name's index is its enumerator's integer value.
  static const ZTL_ENUM_TRANSLATOR translator({"RED", "GREEN", "BLUE"});
  return translator;
}

namespace {

TEST(ZtlEnumTest, HolderStartsUnsetAndFillsThroughTheBase) {
  ZTL_ENUM_TYPE<COLOUR> colour;
  // An unset holder reports -1; setting 2 through the base reference makes it BLUE.
  EXPECT_FALSE(colour.is_set());
  EXPECT_EQ(colour.get_int_value(), -1);
  ZTL_ENUM_BASE& base = colour;
  base.set_int_value(2);
  EXPECT_TRUE(colour.is_set());
  EXPECT_EQ(colour.get(), COLOUR::BLUE);
  EXPECT_EQ(ZTL_ENUM_TYPE<COLOUR>(COLOUR::GREEN).get_int_value(), 1);
}

TEST(ZtlEnumTest, Translator) {
  const ZTL_ENUM_TRANSLATOR& t = ztl_get_translator<COLOUR>();
  EXPECT_EQ(t.size(), 3);
  EXPECT_STREQ(t.get_name(1), "GREEN");
  // Indices outside 0 to size - 1 give UNKNOWN, and name lookup is case-sensitive, returning -1
  // when nothing matches.
  EXPECT_STREQ(t.get_name(3), "UNKNOWN");
  EXPECT_STREQ(t.get_name(-1), "UNKNOWN");
  EXPECT_EQ(t.get_value("BLUE"), 2);
  EXPECT_EQ(t.get_value("blue"), -1);
}

TEST(ZtlSizeTest, PrimesAndGrowth) {
  const struct {
    uint32_t in, next_prime, grown;
  } cases[] = {
      {0, 2, 2},     {1, 2, 2},     {2, 2, 3},      {3, 3, 5},
      {60, 61, 97},  {61, 61, 97},  {97, 97, 149},  {149, 149, 223},
  };
  // The next-prime function returns its input unchanged when that input is prime, and growth turns
  // 61 into the 97 buckets the map tests expect.
  for (const auto& c : cases) {
    EXPECT_EQ(ztl_hash_lite_get_next_prime(c.in), c.next_prime) << c.in;
    EXPECT_EQ(ztl_hash_lite_50_percent_increase_size(c.in), c.grown) << c.in;
  }
  EXPECT_EQ(ztl_hash_lite_get_next_prime(4294967291u), 4294967291u);
}

struct HANDLED : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Joins the expression, function and line with '|' so the test can see which arguments reach an
// installed handler.
void throwing_handler(const char* expression, const char* function, const char*, long line) {
  throw HANDLED(std::string(expression) + "|" + function + "|" + std::to_string(line));
}

TEST(ZtlAssertTest, DefaultReportAndInstalledHandler) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    ztl_assertion_failed("x < n", "f", "file.h", 12);
    FAIL();
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "x < n");
    EXPECT_NE(std::string(e.what()).find("Module: ZTL"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Line: 12"), std::string::npos) << e.what();
  }

  // Installing a handler returns the one it replaces; restoring that one afterwards must hand back
  // throwing_handler.
  const ZTL_ASSERTION_HANDLER previous = ztl_set_assertion_handler(throwing_handler);
  try {
    ztl_assertion_failed("x < n", "f", "file.h", 12);
    FAIL();
  } catch (const HANDLED& e) {
    EXPECT_STREQ(e.what(), "x < n|f|12");
  }
  EXPECT_EQ(ztl_set_assertion_handler(previous), throwing_handler);
}

}  // namespace
