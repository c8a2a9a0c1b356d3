/*
 * Tests the process-wide key/value setting store. cfg_set_value stores the text for a key, and the
 * typed readers cfg_is_on, cfg_get_int_value and cfg_get_double_value parse that text at each
 * read. They return the caller's default when the text is empty or does not parse. A value that
 * fails to parse is warned about once per key and value, whichever reader sees it.
 * cfg_load_ini_file fills the same store from a file and stores nothing when any line is
 * malformed. CFG_INI_BOOL reads the store again at every value() call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "cfg/cfg.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

namespace {

class CfgTest : public HOST_PROCESS_TEST {};

TEST_F(CfgTest, UnsetAndEmptyGiveTheDefault) {
  // Relies on "k" being unset when the test starts.
  EXPECT_TRUE(cfg_is_on("k", true));
  cfg_set_value("k", "off");
  EXPECT_FALSE(cfg_is_on("k", true));
  // An empty value counts as unset for the typed readers, yet cfg_get_value still returns the
  // empty text.
  cfg_set_value("k", "");
  EXPECT_TRUE(cfg_is_on("k", true));
  EXPECT_EQ(cfg_get_value("k"), "");
}

TEST_F(CfgTest, BooleanSpellings) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {{"on", true}, {"ON", true}, {"true", true}, {"1", true},
               {"off", false}, {"False", false}, {"0", false}};
  for (const auto& c : cases) {
    cfg_set_value("b", c.text);
    // The default is the opposite of the expected result, so a case passes only if its text was
    // parsed. The mixed cases show the spellings are read without regard to case ("ON", "False").
    EXPECT_EQ(cfg_is_on("b", !c.expected), c.expected) << c.text;
  }
}

TEST_F(CfgTest, BadNumbersGiveTheDefaultWithAWarning) {
  host_test::MESSAGE_CAPTURE capture;
  cfg_set_value("n", "12x");
  EXPECT_EQ(cfg_get_int_value("n", 7), 7);
  // The warning quotes the key and its text together, as "n=12x".
  EXPECT_TRUE(capture.contains("n=12x"));
  cfg_set_value("n", "-42");
  EXPECT_EQ(cfg_get_int_value("n", 7), -42);
  cfg_set_value("d", "0.95");
  EXPECT_DOUBLE_EQ(cfg_get_double_value("d", 1.0), 0.95);
  // Text that is not a number gives the default for doubles as it does for integers.
  cfg_set_value("d", "abc");
  EXPECT_DOUBLE_EQ(cfg_get_double_value("d", 1.0), 1.0);
}

// A setting read at many places (a copy count, once per domain and stage)
// is warned about once per key and value, not at every read; a new value
// is warned about again.
TEST_F(CfgTest, ASettingIsWarnedAboutOncePerValue) {
  host_test::MESSAGE_CAPTURE capture;
  // Counts the captured messages that mention "n=", which are the warnings about key n.
  auto warnings = [&capture] {
    int n = 0;
    for (const std::string& text : capture.texts()) n += text.find("n=") != std::string::npos;
    return n;
  };
  cfg_set_value("n", "12x");
  for (int read = 0; read < 3; ++read) EXPECT_EQ(cfg_get_int_value("n", 7), 7);
  EXPECT_EQ(cfg_get_double_value("n", 1.5), 1.5);
  EXPECT_TRUE(cfg_is_on("n", true));
  // Three integer reads, a double read and a boolean read of "12x" give one warning between them.
  EXPECT_EQ(warnings(), 1);
  cfg_set_value("n", "13x");
  EXPECT_EQ(cfg_get_int_value("n", 7), 7);
  EXPECT_EQ(cfg_get_int_value("n", 7), 7);
  // The new text "13x" is warned about once more, however often it is read.
  EXPECT_EQ(warnings(), 2);
  EXPECT_TRUE(capture.contains("Setting n=13x is not an integer; using the default"));
  // A warning of the reader's own, about a value the store reads well.
  cfg_set_value("m", "5000");
  // cfg_warn_setting lets a caller warn about a value it rejects itself. It is deduplicated the
  // same way and printed under the given module name.
  for (int read = 0; read < 3; ++read) cfg_warn_setting("VESK", "m", "m=5000 is outside 0..1000");
  const std::vector<std::string> texts = capture.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Warning (VESK): m=5000 is outside 0..1000"), 1);
}

TEST_F(CfgTest, KeysMayContainCommasAndBlanks) {
  cfg_set_value("vesk_rtm_bwd_legalize_fix, true", "on");
  EXPECT_TRUE(cfg_is_on("vesk_rtm_bwd_legalize_fix, true", false));
}

TEST_F(CfgTest, IniFileLoadsAndAMalformedLineNamesFileAndLine) {
  const std::string path = ::testing::TempDir() + "cfg_test.ini";
  {
    std::ofstream out(path);
    // Comment lines, blank lines and blanks around "=" are all accepted.
    out << "# comment\n\nvesk_a = on\nvesk_b=3\n";
  }
  std::string error;
  ASSERT_TRUE(cfg_load_ini_file(path, error)) << error;
  EXPECT_TRUE(cfg_is_on("vesk_a", false));
  EXPECT_EQ(cfg_get_int_value("vesk_b", 0), 3);

  {
    std::ofstream out(path);
    out << "vesk_c=1\nthis line is bad\n";
  }
  EXPECT_FALSE(cfg_load_ini_file(path, error));
  // The error names the file and the 1-based number of the bad line.
  EXPECT_EQ(error, path + ":2: expected key=value, got 'this line is bad'");
  EXPECT_EQ(cfg_get_value("vesk_c"), "") << "nothing is half-loaded";
}

TEST_F(CfgTest, IniBoolReadsTheStoreWithItsDefault) {
  // The option holds a key and a default but no value of its own, so a setting made after its
  // construction shows at the next value() call.
  CFG_INI_BOOL option("sta_allow_hidden_speedgrades", false);
  EXPECT_FALSE(option.value());
  cfg_set_value("sta_allow_hidden_speedgrades", "on");
  EXPECT_TRUE(option.value());
}

}  // namespace
