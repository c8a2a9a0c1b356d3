/*
 * Tests the profile bins. GEN_PROFILE_BINS::open and open_with_tag open a bin under a module and
 * title and return it. close by title closes that bin wherever it sits among the open ones, and
 * close(nullptr) closes the innermost. Each open, close and unmatched close is appended to
 * host_test::profile_log with module, tag, limit, depth and the profiling setting. GEN_PROFILER
 * ties a bin to a scope, GEN_PROFILE_PROFILING_ON_OFF switches profiling for a scope, and
 * host_test::reset_process clears the open bins and the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gen/gen_profile.h"
#include "host_test/host_test.h"
#include "host_test/profile_log.h"

namespace {

using host_test::PROFILE_EVENT;
using TITLES = std::vector<std::string>;

class GenProfileTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps each test's log and open bins apart from those of other tests in
  // the process.
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }

  // "+title" for an opening, "-title" for a close, "!title" for an unmatched close.
  static std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const PROFILE_EVENT& e : host_test::profile_log())
      out.push_back((e.kind == PROFILE_EVENT::OPEN    ? "+"
                     : e.kind == PROFILE_EVENT::CLOSE ? "-"
                                                      : "!") +
                    e.title);
    return out;
  }
};

TEST_F(GenProfileTest, NestedBinsCloseByTitleOrInnermost) {
  // A null tag is logged as an empty one, as log[1] shows below.
  GEN_PROFILE_BIN* stage = GEN_PROFILE_BINS::open_with_tag("VESK", "VESK Post Route", 0x7fffffff, "VESK");
  GEN_PROFILE_BINS::open_with_tag("VESK", "phase", 0x7fffffff, nullptr);
  GEN_PROFILE_BINS::open("VESK", "inner", 0x7ffffeff);
  EXPECT_EQ(host_test::open_profile_bins(), (TITLES{"VESK Post Route", "phase", "inner"}));

  GEN_PROFILE_BINS::close("phase");  // not the innermost: only it closes
  EXPECT_EQ(host_test::open_profile_bins(), (TITLES{"VESK Post Route", "inner"}));
  // "phase" is gone, so the innermost open bin is now "inner".
  GEN_PROFILE_BINS::close(nullptr);
  EXPECT_TRUE(stage->is_open());
  GEN_PROFILE_BINS::close(nullptr);
  EXPECT_FALSE(stage->is_open());
  EXPECT_TRUE(host_test::open_profile_bins().empty());

  // The close of "phase" is logged before that of "inner" although it was opened first, since it
  // was closed by title.
  EXPECT_EQ(events(), (TITLES{"+VESK Post Route", "+phase", "+inner", "-phase", "-inner",
                              "-VESK Post Route"}));
  const auto log = host_test::profile_log();
  EXPECT_EQ(log[0].module, "VESK");
  EXPECT_EQ(log[0].tag, "VESK");
  EXPECT_EQ(log[0].limit, 0x7fffffff);
  EXPECT_EQ(log[1].tag, "");
  // depth counts the bins open after the event: 3 once "inner" opens, 0 once the last bin closes.
  EXPECT_EQ(log[2].depth, 3u);
  EXPECT_EQ(log[5].depth, 0u);
}

TEST_F(GenProfileTest, SameTitleGivesSameBin) {
  GEN_PROFILE_BIN* first = GEN_PROFILE_BINS::open("VESK", "dup_undup", 0x7ffffeff);
  GEN_PROFILE_BINS::close("dup_undup");
  // Bins are kept per module and title. Reopening after a close hands back the same object, while
  // the same title under another module is a different bin.
  EXPECT_EQ(GEN_PROFILE_BINS::open("VESK", "dup_undup", 0x7ffffeff), first);
  EXPECT_NE(GEN_PROFILE_BINS::open("OTHER", "dup_undup", 0x7ffffeff), first);
}

TEST_F(GenProfileTest, UnmatchedCloseIsLoggedAndWarned) {
  host_test::MESSAGE_CAPTURE capture;
  // A title that was never opened is logged with "!" and warned about.
  GEN_PROFILE_BINS::close("never opened");
  // With no bin open, closing the innermost is also unmatched and is logged with an empty title.
  // Only the titled close is checked for its warning.
  GEN_PROFILE_BINS::close(nullptr);
  EXPECT_EQ(events(), (TITLES{"!never opened", "!"}));
  EXPECT_TRUE(capture.contains("profile bin \"never opened\" closed but not open"));
}

TEST_F(GenProfileTest, ElapsedTimeIsFrozenAtClose) {
  GEN_PROFILE_BIN* bin = GEN_PROFILE_BINS::open_with_tag("VESK", "stage", 0x7fffffff, "VESK");
  const double open_time = bin->get_elapsed_time(1, 0);
  EXPECT_GE(open_time, 0.0);
  // While the bin is open, its time may still grow between calls.
  EXPECT_GE(bin->get_elapsed_time(2, false), open_time);
  GEN_PROFILE_BINS::close(nullptr);
  const double closed = bin->get_elapsed_time(1, 0);
  EXPECT_GE(closed, open_time);
  // After the close, both argument forms give the same frozen time.
  EXPECT_EQ(bin->get_elapsed_time(2, false), closed);
}

TEST_F(GenProfileTest, ProfilerObjectClosesItsOwnBinOnlyOnce) {
  GEN_PROFILE_BINS::open("VESK", "outer", 0x7fffffff);
  {
    // The profiler opens its bin on construction and closes it when it leaves scope.
    GEN_PROFILER profiler("VESK", "VESK_SHIFTREG::num_excluded_layers_with_zsf", 0x7ffffeff);
    EXPECT_TRUE(profiler.get_bin()->is_open());
  }
  {
    GEN_PROFILER profiler("VESK", "explicit", 0x7ffffeff);
    // Closing the profiler's bin by title first leaves its destructor nothing to do. The events
    // show one "-explicit" and no "!" entry.
    GEN_PROFILE_BINS::close("explicit");
  }  // must not close "outer"
  EXPECT_EQ(host_test::open_profile_bins(), (TITLES{"outer"}));
  EXPECT_EQ(events(), (TITLES{"+outer", "+VESK_SHIFTREG::num_excluded_layers_with_zsf",
                              "-VESK_SHIFTREG::num_excluded_layers_with_zsf", "+explicit",
                              "-explicit"}));
}

TEST_F(GenProfileTest, ProfilingSwitchIsScopedAndRecorded) {
  EXPECT_TRUE(GEN_PROFILE_BINS::profiling_on());
  {
    // The switch holds for its scope and restores the previous setting at its end. So the inner
    // "on" gives back "off", not the default.
    GEN_PROFILE_PROFILING_ON_OFF off(false);
    EXPECT_FALSE(GEN_PROFILE_BINS::profiling_on());
    {
      GEN_PROFILE_PROFILING_ON_OFF on(true);
      GEN_PROFILE_BINS::open("VESK", "on", 0);
    }
    GEN_PROFILE_BINS::open("VESK", "off", 0);
    EXPECT_FALSE(GEN_PROFILE_BINS::profiling_on());
  }
  EXPECT_TRUE(GEN_PROFILE_BINS::profiling_on());
  const auto log = host_test::profile_log();
  // Only the two openings are logged, each with the setting in force at that moment.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].profiling_on);
  EXPECT_FALSE(log[1].profiling_on);
}

TEST_F(GenProfileTest, ResetForgetsOpenBinsAndTheLog) {
  GEN_PROFILE_BIN* bin = GEN_PROFILE_BINS::open("VESK", "left open", 0);
  host_test::reset_process();
  EXPECT_TRUE(host_test::open_profile_bins().empty());
  EXPECT_TRUE(host_test::profile_log().empty());
  // The bin is read after the reset and found closed, with zero elapsed time.
  EXPECT_FALSE(bin->is_open());
  EXPECT_EQ(bin->get_elapsed_time(1, 0), 0.0);
}

}  // namespace
