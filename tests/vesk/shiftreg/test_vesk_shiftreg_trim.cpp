// Placement-aware trimming and splitting: where the memory goes, how many
// registers stay in front of and behind it, and the pieces of long chains.
#include <gtest/gtest.h>

#include <climits>

#include "cdb/cdb_atom_node.h"
#include "gen/gen_profile.h"
#include "vesk_shiftreg_fixture.h"

namespace {

// Keeps the registers of each chain and turns them into length, head and tail entries for the
// pass.
struct LINES {
  std::vector<std::vector<CDB_ATOM_NODE*>> regs;
  std::vector<VESK_SHIFTREG_CHAIN> chains() const {
    std::vector<VESK_SHIFTREG_CHAIN> out;
    for (const auto& r : regs) out.push_back({static_cast<int>(r.size()), r.front(), r.back()});
    return out;
  }
};

// Each of the `count` chains runs from its own input b<i>_in to its own output b<i>_out, with
// every register at (x, y).
LINES lines(SHIFTREG_FIXTURE& f, int count, int length, int x = 2, int y = 2) {
  LINES l;
  for (int i = 0; i < count; ++i) {
    const std::string name = "b" + std::to_string(i) + "_";
    l.regs.push_back(f.chain(name, length, f.b.input(name + "in"), {}, x, y));
    f.b.output(name + "out", l.regs.back().back());
  }
  return l;
}

TEST(VeskShiftregTrim, CentreAndBox) {
  SHIFTREG_FIXTURE f;
  LINES l = lines(f, 4, 18, 10, 20);
  // Moving each last register to x 13 stretches the box to 3 along x while y stays 20.
  for (const auto& r : l.regs) r.back()->set_eplace_location(13, 20);
  f.start();
  VESK_SHIFTREG& pass = f.make_pass(false);
  pass.m_debug = true;
  host_test::MESSAGE_CAPTURE capture;
  // The conversion must land at the centre the pass reports, (12, 20).
  pass.place_and_convert(l.chains(), 17);
  EXPECT_TRUE(capture.contains("width=4 depth=17 center=[12,20] box=[3,0]"));
  ASSERT_EQ(f.converted.size(), 1u);
  EXPECT_EQ(f.converted[0].x, 12);
  EXPECT_EQ(f.converted[0].y, 20);
}

TEST(VeskShiftregTrim, ExtraRegisterCounts) {
  struct CASE {
    const char* what;
    int ti, to, wcdar, margin;
    int nri, nro;
  };
  // A negative margin gives no extra registers, and a zero or negative worst-case delay falls back
  // to the fixed 2 and 2. Unbounded skews are capped near 2^20 instead of overflowing.
  const CASE cases[] = {
      {"negative margin", 5000, -5000, 300, -1, 0, 0},
      {"Ti 100 WCDAR 300, To 50", 100, 50, 300, 0, 2, 0},
      {"To -100", 100, -100, 300, 0, 2, 3},
      {"no worst-case delay: fixed counts", 100, -100, 0, 0, 2, 2},
      {"negative worst-case delay: fixed counts", 100, -100, -40, 0, 2, 2},
      {"unbounded skews stay finite", INT_MAX, -INT_MAX, 1, 0, (1 << 20) - 1, 1 << 20},
  };
  SHIFTREG_FIXTURE f;
  LINES l = lines(f, 1, 9);
  f.start();
  VESK_SHIFTREG& pass = f.make_pass(false);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    auto extra = pass.extra_regs(l.chains(), c.ti, c.to, c.wcdar, c.margin);
    EXPECT_EQ(extra.nri, c.nri);
    EXPECT_EQ(extra.nro, c.nro);
  }
}

TEST(VeskShiftregTrim, InputLayerHintRaisesTheCount) {
  SHIFTREG_FIXTURE f;
  LINES l = lines(f, 2, 9);
  // The assignment is stored while the design is not started and is applied by start(). It raises
  // the input count from 2 to 4 until the hint is disabled on the pass.
  f.assign(l.regs[1][4], 843, "4");
  f.start();
  VESK_SHIFTREG& pass = f.make_pass(false);
  EXPECT_EQ(pass.extra_regs(l.chains(), 100, 50, 300, 0).nri, 4);
  pass.m_allow_zsf_extra_reg_hint = false;
  EXPECT_EQ(pass.extra_regs(l.chains(), 100, 50, 300, 0).nri, 2);
}

TEST(VeskShiftregTrim, FixedCountsWithTheComputationOff) {
  SHIFTREG_FIXTURE f;
  LINES l = lines(f, 2, 20);
  f.start();
  // With the computation off, 20-register chains lose 2 at each end, giving 16 from index 2 to 17.
  cfg_set_value("vesk_shift_reg_placement_aware_extra_regs", "off");
  VESK_SHIFTREG& pass = f.make_pass(false);
  pass.place_and_convert(l.chains(), 19);
  ASSERT_EQ(f.converted.size(), 1u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(f.converted[0].chains[i].length, 16);
    EXPECT_EQ(f.converted[0].chains[i].head, l.regs[i][2]);
    EXPECT_EQ(f.converted[0].chains[i].tail, l.regs[i][17]);
  }
}

TEST(VeskShiftregTrim, LongChainsSplit) {
  struct CASE {
    int length;
    int parts, part_length, skip;
  };
  // 67 splits into 3 parts of 22 using registers 0..65. 68 splits into 3 parts of 22 starting at
  // register 1. 33 stays whole, and 35 gives 2 parts of 17.
  const CASE cases[] = {{34, 2, 17, 0}, {67, 3, 22, 0}, {100, 4, 25, 0}, {33, 1, 33, 0}, {35, 2, 17, 0}, {68, 3, 22, 1}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.length);
    SHIFTREG_FIXTURE f;
    LINES l = lines(f, 2, c.length);
    f.start();
    VESK_SHIFTREG& pass = f.make_pass(false);
    pass.split_long_chains(l.chains(), 3, 4);
    ASSERT_EQ(f.converted.size(), 1u);
    const auto& chains = f.converted[0].chains;
    // Parts are listed chain by chain, so chains[c.parts] is the first part of the second chain,
    // which starts at the same skip.
    ASSERT_EQ(chains.size(), static_cast<size_t>(2 * c.parts));
    for (int k = 0; k < c.parts; ++k) {
      EXPECT_EQ(chains[k].length, c.part_length);
      EXPECT_EQ(chains[k].head, l.regs[0][c.skip + k * c.part_length]);
      EXPECT_EQ(chains[k].tail, l.regs[0][c.skip + (k + 1) * c.part_length - 1]);
    }
    EXPECT_EQ(chains[c.parts].head, l.regs[1][c.skip]);
  }
}

}  // namespace
