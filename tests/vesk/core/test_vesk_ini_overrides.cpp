/*
 * Tests the config override stack. Each push sets a key and saves its earlier state, whether that
 * was a value or unset. pop undoes the newest push, and destruction undoes every remaining push,
 * newest first. Move-assignment first undoes the target's own pushes, then takes over the source's
 * saves. vesk_parse_ini_override_list turns a semicolon-separated key=value list into pushes on
 * one such stack.
 */
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "core/vesk_ini_overrides.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

namespace {

class VeskIniOverridesTest : public HOST_PROCESS_TEST {};

// Trace: set_key saves "orig" and then "1", while unset_key saves unset and then "on". Undoing
// newest first ends at "orig" and unset. Undoing oldest first would leave set_key at "1".
TEST_F(VeskIniOverridesTest, DestructionRestoresEveryKeyNewestFirst) {
  cfg_set_value("set_key", "orig");
  {
    VESK_INI_OVERRIDES overrides;
    overrides.push("set_key", "1");
    overrides.push("unset_key", "on");
    overrides.push("set_key", "2");
    overrides.push("unset_key", "off");
    EXPECT_EQ(cfg_get_value("set_key"), "2");
    // With a default of true, a false result can only come from a stored "off", so this reads the
    // key's actual state.
    EXPECT_FALSE(cfg_is_on("unset_key", true));
  }
  EXPECT_EQ(cfg_get_value("set_key"), "orig");
  // Getting the default back shows the key is absent, not set to some value.
  EXPECT_TRUE(cfg_is_on("unset_key", true)) << "an unset key must become unset again";
  EXPECT_TRUE(cfg_keys_with_prefix("unset_key").empty());
}

TEST_F(VeskIniOverridesTest, PopRestoresTheNewestOnly) {
  VESK_INI_OVERRIDES overrides;
  overrides.push("a", "1");
  overrides.push("b", "2");
  overrides.pop();
  // b was unset before its push, so after the pop it reads empty again while a keeps its push.
  EXPECT_EQ(cfg_get_value("b"), "");
  EXPECT_EQ(cfg_get_value("a"), "1");
  overrides.pop();
  EXPECT_EQ(overrides.size(), 0u);

  // Popping an empty stack is an internal error, checked here as a thrown INTERNAL_ERROR while
  // throwing is in scope.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(overrides.pop(), host_test::INTERNAL_ERROR);
}

TEST_F(VeskIniOverridesTest, MovedStackRestoresOnce) {
  cfg_set_value("k", "orig");
  VESK_INI_OVERRIDES outer;
  outer.push("k", "outer");
  {
    VESK_INI_OVERRIDES inner;
    inner.push("k", "inner");
    outer = std::move(inner);  // restores its own key, then owns the inner save
    // Trace: outer had saved "orig" and inner had saved "outer". The move restores "orig", and the
    // moved-from inner undoes nothing at the block end. The pop then applies inner's save, giving
    // "outer".
    EXPECT_EQ(cfg_get_value("k"), "orig");
  }
  EXPECT_EQ(cfg_get_value("k"), "orig");
  outer.pop();
  EXPECT_EQ(cfg_get_value("k"), "outer");
}

// The rows pin the parsing rules. Entries split on ';' and the first '=' splits key from value.
// Entries that are empty or have no '=' are skipped, an empty key or value is kept, and spaces are
// not trimmed. Enclosing double quotes are dropped.
TEST_F(VeskIniOverridesTest, ParseList) {
  const struct {
    const char* text;
    std::vector<std::pair<std::string, std::string>> expected;  // pushed key and value, in order
  } cases[] = {
      {"\"vesk_pr_resyn=off;vesk_lut_rot=off\"", {{"vesk_pr_resyn", "off"}, {"vesk_lut_rot", "off"}}},
      {"a=1;", {{"a", "1"}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"=v;novalue;;x=", {{"", "v"}, {"x", ""}}},
      {" a = 1 ", {{" a ", " 1 "}}},
      {"\"", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    {
      VESK_INI_OVERRIDES overrides = vesk_parse_ini_override_list(c.text);
      for (const auto& [key, value] : c.expected) EXPECT_EQ(cfg_get_value(key), value);
      EXPECT_EQ(overrides.size(), c.expected.size());
    }
    // The empty prefix matches every key, so this holds only if each pushed key is unset and
    // nothing else was set.
    EXPECT_TRUE(cfg_keys_with_prefix("").empty()) << "every key is unset again";
  }
}

}  // namespace
