// Multi-bit merging: which one-bit candidates share a memory, and which of
// their chains reach placement.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "vesk_shiftreg_fixture.h"

namespace {

// A one-tap candidate of `length` registers named "<prefix>N" at (x, y).
std::vector<CDB_ATOM_NODE*> line(SHIFTREG_FIXTURE& f, const std::string& prefix, int length, int x = 2, int y = 2) {
  // All registers of the line are placed at (x, y), so lines share a place unless x or y differ.
  auto regs = f.chain(prefix, length, f.b.input(prefix + "_in"), {}, x, y);
  f.b.output(prefix + "_out", regs.back());
  return regs;
}

// Keeps the chains as they are: no registers in front of or behind the memory.
void untrimmed() {
  cfg_set_value("vesk_shift_reg_placement_aware_extra_regs", "off");
  cfg_set_value("vesk_shift_reg_forward_extra_regs", "0");
  cfg_set_value("vesk_shift_reg_back_extra_regs", "0");
}

// The whole selection and merging; conversions recorded, not made.
void run_selection(SHIFTREG_FIXTURE& f) {
  VESK_SHIFTREG& pass = f.make_pass(false);
  pass.m_debug = true;
  auto t = f.measure();
  // Ranks the measured registers, then merges and converts the candidates from that queue.
  auto queue = pass.rank_registers(t.size, t.count);
  pass.process_candidates(t.registers, queue);
}

TEST(VeskShiftregMerge, FourLinesOfOneHierarchyGoOnThreeAreDropped) {
  // Four 9-long lines under "u" merge into one 4-bit memory. Three lines are refused by size, just
  // as a 3 x 9 candidate is at conversion.
  for (int lines : {4, 3}) {
    SCOPED_TRACE(lines);
    SHIFTREG_FIXTURE f;
    for (int i = 0; i < lines; ++i) line(f, "u|b" + std::to_string(i) + "_", 9);
    f.start();
    untrimmed();
    run_selection(f);
    if (lines == 4) {
      ASSERT_EQ(f.converted.size(), 1u);
      EXPECT_EQ(f.converted[0].chains.size(), 4u);
      EXPECT_EQ(f.converted[0].chains[0].length, 9);
    } else {
      EXPECT_TRUE(f.converted.empty());
      EXPECT_EQ(f.pass->m_stats.rejected_size, 1);
    }
  }
}

TEST(VeskShiftregMerge, ThreeTapsGoOnAlone) {
  SHIFTREG_FIXTURE f;
  // a, b and c follow one another with a tap at each tail. They go on as one memory of three
  // chains, each starting at its own first register and 12 long.
  auto regs = f.chain("a", 12, f.b.input("d"));
  f.b.output("o1", regs.back());
  auto more = f.chain("b", 12, regs.back());
  f.b.output("o2", more.back());
  auto last = f.chain("c", 12, more.back());
  f.b.output("o3", last.back());
  f.start();
  untrimmed();
  run_selection(f);
  ASSERT_EQ(f.converted.size(), 1u);
  const auto& chains = f.converted[0].chains;
  ASSERT_EQ(chains.size(), 3u);
  EXPECT_EQ(chains[0].head, regs[0]);
  EXPECT_EQ(chains[1].head, more[0]);
  EXPECT_EQ(chains[2].tail, last.back());
  EXPECT_EQ(chains[2].length, 12);
}

TEST(VeskShiftregMerge, Hierarchies) {
  struct CASE {
    const char* what;
    bool placement_aware;
    bool no_merge_across;
    int second_x;
    size_t conversions;
    size_t width;
  };
  // Two lines of depth 16 under u1 and two under u2: alone each pair holds
  // 32 registers; merged by placement, one memory of four bits.
  const CASE cases[] = {{"by hierarchy", false, false, 2, 2, 2},
                        {"by placement within 4", true, false, 6, 1, 4},
                        {"by placement 5 apart", true, false, 7, 2, 2}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SHIFTREG_FIXTURE f;
    line(f, "u1|a", 17);
    line(f, "u1|b", 17);
    // With placement on, x = 6 is 4 columns from the first pair and merges with it, while x = 7 is
    // 5 columns away and does not.
    line(f, "u2|a", 17, c.second_x);
    line(f, "u2|b", 17, c.second_x);
    f.start();
    untrimmed();
    cfg_set_value("vesk_shift_reg_placement_aware_merge", c.placement_aware ? "on" : "off");
    run_selection(f);
    ASSERT_EQ(f.converted.size(), c.conversions);
    EXPECT_EQ(f.converted[0].chains.size(), c.width);
  }
}

TEST(VeskShiftregMerge, ParentHierarchyWithTheSwitchAcrossHierarchies) {
  struct CASE {
    const char* what;
    const char* other;  // the second line's prefix; the first is "u1|p|a"
    bool placement_aware, no_merge_across;
    int max_tap_distance;
    bool merged;
  };
  // Lines of 16 registers (tap distance 16) at the same place.
  const CASE cases[] = {
      {"same parent", "u1|p|b", false, false, -1, true},
      {"other parent, by hierarchy", "u1|q|a", false, false, -1, false},
      {"an indexed parent is another parent", "u1|p[0]|a", false, false, -1, false},
      {"other parent, by placement", "u1|q|a", true, false, -1, true},
      {"by placement, never across", "u1|q|a", true, true, -1, false},
      {"by placement, not across up to 16", "u1|q|a", true, true, 16, false},
      {"by placement, across above 15", "u1|q|a", true, true, 15, true},
      {"same parent, never across", "u1|p|b", true, true, -1, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SHIFTREG_FIXTURE f;
    auto a = line(f, "u1|p|a", 16);
    auto b = line(f, c.other, 16);
    f.start();
    cfg_set_value("vesk_shift_reg_placement_aware_merge", c.placement_aware ? "on" : "off");
    VESK_SHIFTREG& pass = f.make_pass(false);
    const auto data = [](const std::vector<CDB_ATOM_NODE*>& regs) {
      VESK_SHIFTREG_DATA d;
      d.m_first_dff = regs.front();
      d.m_tap_distance = 16;
      d.m_number_of_taps = 1;
      d.m_tap_oterm_vec = {regs.back()->get_output_term_by_type(DB_REG_OUT)};
      return d;
    };
    // Lines under different parents merge only by placement. With no_merge_across set, they merge
    // only when the tap distance of 16 is above max_tap_distance, and -1 never allows it.
    // "u1|p[0]" counts as a different parent from "u1|p".
    EXPECT_EQ(pass.can_merge(data(a), data(b), c.no_merge_across, c.max_tap_distance), c.merged);
  }
}

TEST(VeskShiftregMerge, InstanceFlagsMustAgree) {
  SHIFTREG_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> firsts;
  for (int i = 0; i < 4; ++i) firsts.push_back(line(f, "b" + std::to_string(i) + "_", 9).front());
  f.assign(firsts[3], 524, "on");
  f.start();
  untrimmed();
  run_selection(f);
  EXPECT_TRUE(f.converted.empty());
  EXPECT_EQ(f.pass->m_stats.rejected_size, 2);
}

TEST(VeskShiftregMerge, RemovedTapsGiveNoChain) {
  SHIFTREG_FIXTURE f;
  std::vector<std::vector<CDB_ATOM_NODE*>> lines;
  for (int i = 0; i < 5; ++i) lines.push_back(line(f, "b" + std::to_string(i) + "_", 9));
  f.start();
  untrimmed();
  VESK_SHIFTREG& pass = f.make_pass(false);
  // Marking the fifth line's tap output as removed makes selection skip that chain, and the other
  // four still form one memory.
  pass.m_removed_oterms[lines[4].back()->get_output_term_by_type(DB_REG_OUT)] = true;
  pass.m_debug = true;
  host_test::MESSAGE_CAPTURE capture;
  auto t = f.measure();
  auto queue = pass.rank_registers(t.size, t.count);
  pass.process_candidates(t.registers, queue);
  EXPECT_TRUE(capture.contains("We already removed this chain. Skip it"));
  ASSERT_EQ(f.converted.size(), 1u);
  EXPECT_EQ(f.converted[0].chains.size(), 4u);
}

TEST(VeskShiftregMerge, OverlappingChainOfAGroupIsSkipped) {
  SHIFTREG_FIXTURE f;
  auto c = line(f, "c", 20);
  auto d = line(f, "d", 9);
  f.start();
  untrimmed();
  // A minimum of 8 lets 9-long chains pass the size gate on their own.
  cfg_set_value("vesk_shift_reg_min_register_num", "8");
  VESK_SHIFTREG& pass = f.make_pass(false);
  pass.m_debug = true;
  const auto data = [](CDB_ATOM_NODE* first, CDB_ATOM_NODE* tap) {
    VESK_SHIFTREG_DATA x;
    x.m_first_dff = first;
    x.m_tap_distance = 9;
    x.m_number_of_taps = 1;
    x.m_tap_oterm_vec = {tap->get_output_term_by_type(DB_REG_OUT)};
    return x;
  };
  // c0..c8 and c2..c10 share c3..c8: the second is dropped, d0..d8 stays.
  VESK_SHIFTREG_DATA first = data(c[0], c[8]), overlapping = data(c[2], c[10]), other = data(d[0], d[8]);
  host_test::MESSAGE_CAPTURE capture;
  // The earlier chain c0..c8 is kept, and c2..c10, which overlaps it, is dropped.
  pass.convert_group({&first, &overlapping, &other});
  EXPECT_TRUE(capture.contains("Chain overlaps another chain. Skip it"));
  ASSERT_EQ(f.converted.size(), 1u);
  const auto& chains = f.converted[0].chains;
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0].head, c[0]);
  EXPECT_EQ(chains[0].tail, c[8]);
  EXPECT_EQ(chains[1].head, d[0]);
  EXPECT_EQ(chains[1].tail, d[8]);
}

TEST(VeskShiftregMerge, Overlap) {
  SHIFTREG_FIXTURE f;
  CDB_ATOM_NODE* h = f.chain("h", 1, f.b.input("d")).front();
  auto a = f.chain("a", 8, h);
  auto b = f.chain("b", 8, h);
  auto c = f.chain("c", 12, f.b.input("e"));
  f.b.output("oa", a.back());
  f.b.output("ob", b.back());
  f.b.output("oc", c.back());
  f.start();
  VESK_SHIFTREG& pass = f.make_pass(false);
  // Overlap counts only registers after each head. Two chains from the same head h share nothing
  // else. c0..c2 ends at c2, where c2..c10 begins, so those two do not overlap, while c4..c6 lies
  // inside c3..c10.
  EXPECT_FALSE(pass.chains_overlap({9, h, a.back()}, {9, h, b.back()}));
  EXPECT_TRUE(pass.chains_overlap({9, c[0], c[8]}, {9, c[2], c[10]}));
  EXPECT_TRUE(pass.chains_overlap({3, c[4], c[6]}, {9, c[2], c[10]}));
  EXPECT_FALSE(pass.chains_overlap({3, c[0], c[2]}, {9, c[2], c[10]}));
  // True because c1..c9 shares c2..c8 with c0..c8.
  EXPECT_TRUE(pass.overlaps_any_chain({9, c[1], c[9]}, {{9, h, a.back()}, {9, c[0], c[8]}}));
}

}  // namespace
