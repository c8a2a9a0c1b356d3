/*
 * Checks how VESK_OFILE names and opens dump files. The first dump takes name.ext, later ones take
 * name_N.ext with the lowest free N, and a missing directory is created. Creation, open and close
 * are reported on a channel when one is given. A dump that cannot be written gives one message and
 * a stream that fails every write. Each test runs in its own temporary directory, with
 * host_test::reset_process called around it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cfg/cfg.h"
#include "host_test/host_test.h"
#include "util/vesk_message.h"
#include "util/vesk_ofile.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh temporary working directory.
class VeskOfileTest : public ::testing::Test {
 protected:
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }
  // Existing files hold "old", so the tests can check that a dump never overwrites them.
  static void touch(const std::string& name) { std::ofstream(name) << "old"; }
  static std::string contents(const std::string& name) { return file_contents(name); }
  // Writes one dump and returns the name it chose.
  static std::string dump(const char* directory, const char* name,
                          VESK_LOG_CHANNEL* channel = nullptr) {
    // The file closes when `file` leaves scope on return; the "Closed file" messages in the first
    // test come from here.
    VESK_OFILE file(directory, name, "v", channel);
    file.stream() << "module " << name;
    return file.path();
  }

  SCOPED_TEMP_WORKING_DIRECTORY m_cwd;
};

TEST_F(VeskOfileTest, RisingNumbersAndReportsOnTheChannel) {
  cfg_set_value("msg_debug_level.VESK::Dump", "2");
  host_test::MESSAGE_CAPTURE capture;
  VESK_LOG_CHANNEL channel("Dump");
  // Drops the "LevelDbg" line that building the channel prints, so only the dump messages are
  // counted.
  capture.clear();

  EXPECT_EQ(dump("vdump", "x", &channel), "vdump/x.v");
  // x.v now exists, so the second dump takes x_0.v. The directory is created only once, as the
  // expected messages show.
  EXPECT_EQ(dump("vdump", "x", &channel), "vdump/x_0.v");
  EXPECT_EQ(dump("vdump", "x", &channel), "vdump/x_1.v");
  EXPECT_EQ(contents("vdump/x_0.v"), "module x");

  std::vector<std::string> texts;
  for (const auto& m : capture.messages()) texts.push_back(m.text);
  const std::vector<std::string> expected = {
      "Created Directory: vdump", "Opened file vdump/x.v for write.", "Closed file vdump/x.v.",
      "Opened file vdump/x_0.v for write.", "Closed file vdump/x_0.v.",
      "Opened file vdump/x_1.v for write.", "Closed file vdump/x_1.v."};
  EXPECT_EQ(texts, expected);
}

TEST_F(VeskOfileTest, TheFirstFreeNumberIsTaken) {
  fs::create_directory("vdump");
  touch("vdump/a.v");
  touch("vdump/a_0.v");
  // a.v and a_0.v exist, so the dump takes a_1.v. Once a_0.v is removed, the next dump takes 0
  // again: the search restarts from 0 rather than continuing past the highest number.
  EXPECT_EQ(dump("vdump", "a"), "vdump/a_1.v");
  fs::remove("vdump/a_0.v");
  EXPECT_EQ(dump("vdump", "a"), "vdump/a_0.v") << "a gap is filled";
  EXPECT_EQ(contents("vdump/a.v"), "old");
}

TEST_F(VeskOfileTest, WithoutDirectoryOrChannelNamesAreLocalAndNothingIsPrinted) {
  // Even at level 4, a dump without a channel prints nothing.
  cfg_set_value("msg_debug_level.VESK", "4");
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_EQ(dump(nullptr, "c"), "c.v");
  EXPECT_EQ(dump(nullptr, "c"), "c_0.v");
  // Numbering depends on the full path, so vdump/c.v is free even though c.v and c_0.v exist.
  EXPECT_EQ(dump("vdump", "c"), "vdump/c.v");
  EXPECT_TRUE(capture.messages().empty());
}

// A dump that cannot be written is reported and skipped; the compile goes on.
TEST_F(VeskOfileTest, UnwritableDumpsAreReportedAndSkipped) {
  cfg_set_value("msg_debug_level.VESK", "1");
  // A plain file named "plain" stops a directory of that name from being created.
  touch("plain");
  // The link's target does not exist, so the writer counts dangling.v as free (the expected
  // message names it). Opening it then fails because the target's directory is missing.
  fs::create_symlink("/nonexistent/dir/target.v", "dangling.v");
  const std::string long_name(125, 'n');  // 127 characters as .v, 129 as _0.v
  touch(long_name + ".v");

  const struct {
    const char* directory;
    std::string name;
    const char* message;
  } cases[] = {
      {"plain", "x", "Cannot create directory plain."},
      {"missing/deeper", "x", "Cannot create directory missing/deeper."},
      {"vdump", std::string(130, 'n'), "the name is too long"},
      {nullptr, long_name, "the name is too long"},
      {nullptr, "dangling", "Cannot open file dangling.v for write."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    host_test::MESSAGE_CAPTURE capture;
    {
      // No channel is given, yet each failure still gives exactly one message at level 1.
      VESK_OFILE file(c.directory, c.name.c_str(), "v", nullptr);
      EXPECT_FALSE(file.is_open());
      file.stream() << "ignored";
      // Writes to a dump that failed to open are dropped, and the stream reports failure instead
      // of throwing.
      EXPECT_TRUE(file.stream().fail());
    }
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_NE(capture.messages()[0].text.find(c.message), std::string::npos)
        << capture.messages()[0].text;
  }
  // The refused long name left the existing unnumbered file untouched.
  EXPECT_EQ(contents(long_name + ".v"), "old");
}

}  // namespace
