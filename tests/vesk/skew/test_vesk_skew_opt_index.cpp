// The skew-opt trick's next setting for a register of the routed pipeline:
// one setting up, nothing at or above the ceiling (setting 4 without trait 58,
// setting 5 with it), and from setting 0 the smallest setting on the clock
// path above the tap, which the pipeline has none of: setting 1. A RAM's
// clock pin one row-clock setting up, up to setting 3.
#include <gtest/gtest.h>

#include <vector>

#include "lchip/lchip_vimo_manager.h"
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

// A block goes up to row-clock setting 3, as in the skew steps' block loop:
// on a four-value device too, setting 3 is the last.
TEST(SkewOptIndex, ABlockStopsAtRowClockSettingThree) {
  const uint8_t none = VESK_SKEW_OPT_SOLN::NO_INDEX;
  for (const INDEX_CASE& c : {INDEX_CASE{false, 1, 2}, INDEX_CASE{false, 3, none}, INDEX_CASE{true, 2, 3},
                              INDEX_CASE{true, 3, none}}) {
    SCOPED_TRACE(testing::Message() << (c.four ? "trait 58, " : "") << "row-clock setting " << c.setting);
    SKEW_FIXTURE f(c.four ? std::vector<DEV_DEVICE_TRAIT_ENUM>{DEV_DEVICE_TRAIT_4SKEW}
                          : std::vector<DEV_DEVICE_TRAIT_ENUM>{});
    CDB_ATOM_NODE* ram = f.add_ram();
    f.start(true);
    LCHIP_VIMO_MANAGER& rows = *f.amu->m_vcm->get_vimo_legality();
    const CDB_ATOM_ITERM* clock = ram->get_input_term_by_type(DB_CLK0);
    ASSERT_TRUE(rows.assign_rowclock_to_delay(rows.get_routed_rowclock(clock).first, c.setting));
    ASSERT_EQ(rows.get_routed_rowclock_delay(clock), c.setting);
    const VESK_SKEW_OPT_SOLN solution(nullptr, 3);
    EXPECT_EQ(solution.choose_skew_index(ram, ram->get_input_term_by_type(DB_RAM_DATA_IN)), c.next);
  }
}

}  // namespace
