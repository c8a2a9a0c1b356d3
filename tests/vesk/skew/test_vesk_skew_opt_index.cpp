// The skew-opt trick's next setting for a register of the routed pipeline:
// one setting up, nothing at or above the ceiling (setting 4 without trait 58,
// setting 5 with it), and from setting 0 the smallest setting on the clock
// path above the tap, which the pipeline has none of: setting 1.
#include <gtest/gtest.h>

#include <vector>

#include "skew/vesk_skew_opt.h"
#include "vesk_skew_fixture.h"

namespace {

struct INDEX_CASE {
  bool four;
  int setting;   // R2's datum 72
  uint8_t next;  // the index chosen
};

TEST(SkewOptIndex, OneSettingUpBelowTheCeiling) {
  const uint8_t none = VESK_SKEW_OPT_SOLN::NO_INDEX;
  for (const INDEX_CASE& c : {INDEX_CASE{false, 0, 1}, INDEX_CASE{false, 1, 2}, INDEX_CASE{false, 2, 3},
                              INDEX_CASE{false, 4, none}, INDEX_CASE{true, 0, 1}, INDEX_CASE{true, 2, 3},
                              INDEX_CASE{true, 4, 4}, INDEX_CASE{true, 5, none}}) {
    SCOPED_TRACE(testing::Message() << (c.four ? "trait 58, " : "") << "setting " << c.setting);
    SKEW_FIXTURE f(c.four ? std::vector<DEV_DEVICE_TRAIT_ENUM>{DEV_DEVICE_TRAIT_4SKEW}
                          : std::vector<DEV_DEVICE_TRAIT_ENUM>{});
    SKEW_FIXTURE::set_setting(f.r2, c.setting);
    f.start(true);
    const VESK_SKEW_OPT_SOLN solution(nullptr, 3);
    const uint8_t next = solution.choose_skew_index(f.r2, f.r2->get_input_term_by_type(DB_DATA_IN));
    EXPECT_EQ(next, c.next);
  }
}

}  // namespace
