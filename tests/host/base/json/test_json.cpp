/*
 * Checks json::Object ordering and lookup, json::Value kinds, and dispatch through
 * json::ConstVisitor. TRACE renders each visited value as text. One string comparison then checks
 * both the kind that accept chose and the order of members and elements.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace {

// Records the visits as text so that dispatch and order can be checked.
class TRACE : public json::ConstVisitor {
 public:
  std::string text;
  void visit_null() override { text += "null "; }
  void visit_boolean(bool value) override { text += value ? "true " : "false "; }
  void visit_string(const std::string& value) override { text += "'" + value + "' "; }
  // Numbers are written truncated to integers, which is enough for the whole values used here.
  void visit_number(double value) override { text += std::to_string(static_cast<int>(value)) + " "; }
  void visit_object(const json::Object& value) override {
    text += "{ ";
    for (const json::Member& m : value.members()) {
      text += m.name + ": ";
      // accept dispatches back into this visitor, so nested values are rendered recursively.
      m.value.accept(*this);
    }
    text += "} ";
  }
  void visit_array(const json::Array& value) override {
    text += "[ ";
    for (const json::Value& v : value.elements()) v.accept(*this);
    text += "] ";
  }
};

TEST(Json, MembersKeepInsertionOrderAndNamesStayUnique) {
  json::Object object;
  object["zeta"] = 1;
  object["alpha"] = "a";
  object["zeta"] = 2;  // replaces, keeps the first position
  json::Array array;
  array.push_back(true);
  array.push_back(nullptr);
  array.push_back(json::Object());
  object["list"] = array;

  ASSERT_EQ(object.size(), 3u);
  EXPECT_EQ(object.members()[0].name, "zeta");
  // find returns a pointer to the member's value, or null for an absent name.
  EXPECT_EQ(object.find("zeta")->as_number(), 2.0);
  EXPECT_EQ(object.find("missing"), nullptr);

  TRACE trace;
  json::Value(object).accept(trace);
  // "zeta" stays first with its replaced value 2, and the empty object in the array renders as "{
  // }".
  EXPECT_EQ(trace.text, "{ zeta: 2 alpha: 'a' list: [ true null { } ] } ");
}

TEST(Json, ValueKindsFollowTheirSource) {
  EXPECT_TRUE(json::Value().is_null());
  EXPECT_TRUE(json::Value(false).is_boolean());
  EXPECT_TRUE(json::Value(3u).is_number());
  EXPECT_TRUE(json::Value(2.5f).is_number());
  EXPECT_TRUE(json::Value("text").is_string()) << "a C string must not turn into a boolean";
  // Reading a number as a string throws std::bad_variant_access rather than converting it.
  EXPECT_THROW(json::Value(1).as_string(), std::bad_variant_access);
}

}  // namespace
