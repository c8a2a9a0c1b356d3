/*
 * Checks the text json::Writer::write produces: tab-indented layout, number and string forms,
 * escapes for control characters and for bytes outside well-formed UTF-8, and that a strict parser
 * (nlohmann::json) reads every dump back unchanged. The helper `written` renders a value to a
 * string, and `one` builds a one-member object so that nested cases stay short.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <sstream>

#include "util/vesk_json_writer.h"

namespace {

// Writing into a string stream lets each case compare the exact text, whitespace included.
std::string written(const json::Value& value) {
  std::ostringstream out;
  json::Writer::write(value, out);
  return out.str();
}

json::Object one(const std::string& name, json::Value value) {
  json::Object object;
  object[name] = std::move(value);
  return object;
}

// Empty containers stay on one line, as {} or []. Each member of a non-empty one gets its own
// line, one tab deeper per level, with name and value joined by " : ". Numbers carry up to 20
// significant digits, so 0.1 prints as 0.10000000000000000555 while 5.0 prints as 5, and infinity
// becomes null.
TEST(VeskJsonWriter, Layout) {
  json::Array pair;
  pair.push_back(1);
  pair.push_back(json::Object());
  json::Object nested = one("a", one("b", json::Array()));
  nested["c"] = pair;

  const struct {
    json::Value value;
    const char* expected;
  } cases[] = {
      {json::Object(), "{}"},
      {one("m", 1), "{\n\t\"m\" : 1\n}"},
      {nested, "{\n\t\"a\" : {\n\t\t\"b\" : []\n\t},\n\t\"c\" : [\n\t\t1,\n\t\t{}\n\t]\n}"},
      {5.0, "5"},
      {-2.5, "-2.5"},
      {0.1, "0.10000000000000000555"},
      {true, "true"},
      {nullptr, "null"},
      {"tab\there", "\"tab\\there\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"bell\x07", "\"bell\\u0007\""},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.value), c.expected);
}

// Whatever names and strings hold, the dump parses and reads back the same.
TEST(VeskJsonWriter, OutputParsesWithControlCharactersInNamesAndStrings) {
  const std::string name = "lab \"7\"\t\x01\x1f\\";
  // The length argument keeps the embedded NUL; without it the literal would end after "a".
  const std::string text = std::string("a\0b", 3) + "\x1b[0m\n\xc3\xa9";
  json::Array values;
  values.push_back(text);
  values.push_back(0.1);
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  json::Object doc = one(name, values);
  doc["plain"] = 1e300;

  // parse throws on malformed text, so a bad escape fails the test here.
  const nlohmann::json parsed = nlohmann::json::parse(written(doc));
  ASSERT_TRUE(parsed.contains(name));
  EXPECT_EQ(parsed[name][0].get<std::string>(), text);
  EXPECT_EQ(parsed[name][1].get<double>(), 0.1) << "20 digits give the double back exactly";
  EXPECT_TRUE(parsed[name][2].is_null());
  EXPECT_EQ(parsed["plain"].get<double>(), 1e300);
}

// Well-formed UTF-8 is written as it is; any other byte as the code point of
// its value, so a strict parser reads every dump.
TEST(VeskJsonWriter, BytesOutsideWellFormedUtf8AreEscaped) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff", "\"\\u00ff\""},                                 // never in UTF-8
      {"a\xc3", "\"a\\u00c3\""},                               // cut short
      {"\xc3(", "\"\\u00c3(\""},                               // no continuation
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},                     // overlong '/'
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},         // a surrogate
      {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // above U+10FFFF
      {"\x80x", "\"\\u0080x\""},                               // stray continuation
  };
  for (const auto& c : cases) {
    const std::string out = written(c.text);
    EXPECT_EQ(out, c.written);
    // accept confirms that the escaped bytes leave the dump valid for a strict parser, not just
    // equal to the expected text.
    EXPECT_TRUE(nlohmann::json::accept(out)) << out;
  }
}

}  // namespace
