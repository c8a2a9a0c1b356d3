// The early duplication pass on small designs at "Post APL BLE": atoms have
// estimated positions and no LAB; the clock is 2000 ps.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design/vesk_terminals.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "host_test/host_test.h"
#include "qdup/vesk_qdup.h"
#include "rdb/rdb_report.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_legal_fixture.h"

namespace {

struct QdupTest : ::testing::Test {
  QdupTest() : f(DEV_FAMILY_SOLBRIGHT, 30) {}

  static CDB_ATOM_NODE* at(CDB_ATOM_NODE* atom, float x, float y) {
    atom->set_eplace_location(x, y);
    return atom;
  }
  // Register `name` at (x, y) fed by a pad, driving one register per position.
  CDB_ATOM_NODE* fan(const std::string& name, float x, float y,
                     const std::vector<std::pair<float, float>>& loads) {
    // The driver and its input atom both sit at (x, y). The loads are named name_l0, name_l1 and
    // so on, and the high-fanout test uses the "_l" in those names to pick the loads out of the
    // netlist.
    CDB_ATOM_NODE* r = at(f.b.reg(name, at(f.b.input(name + "_d"), x, y), f.clk), x, y);
    for (size_t i = 0; i < loads.size(); ++i)
      at(f.b.reg(name + "_l" + std::to_string(i), r, f.clk), loads[i].first, loads[i].second);
    return r;
  }
  void start() {
    // This is set before f.start, so it is already in force when the pass runs. The tests that
    // compare captured QDUP lines need those lines to be printed.
    cfg_set_value("msg_debug_level.VESK", "2");
    f.start(VESK_POST_APL_BLE);
    // The folder is opened after f.start because it is reached through VESK_DESIGN::Get(). The
    // tests expect the pass's duplication table to be this folder's first table. folder stays null
    // until start() has run, so table() must not be called earlier.
    folder = VESK_DESIGN::Get()->m_fitcc_env->get_cmp()->get_report()->open_folder("test");
  }
  // The texts of the captured lines that start with `prefix`.
  static std::vector<std::string> lines(const host_test::MESSAGE_CAPTURE& capture, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& m : capture.messages())
      if (m.text.rfind(prefix, 0) == 0) out.push_back(m.text);
    return out;
  }
  // Rows come back as their cell texts, and rows[0] holds the column titles.
  std::vector<std::vector<std::string>> table() const {
    std::vector<std::vector<std::string>> rows;
    // Without this guard, tables()[0] would index an empty list. A run that reports nothing must
    // give an empty result here.
    if (folder->tables().empty()) return rows;
    for (const auto& row : folder->tables()[0]->rows()) rows.push_back(row->get_texts());
    return rows;
  }

  VESK_LEGAL_FIXTURE f;
  RDB_FOLDER* folder = nullptr;
};

// Eight loads, two at each corner of a 20 x 20 box.
const std::vector<std::pair<float, float>> CORNERS = {{0, 0},   {1, 0},   {20, 0},  {20, 1},
                                                      {0, 20},  {1, 20},  {20, 20}, {19, 20}};

// With vesk_early_hff_dup not switched on, run() still returns true. It prints no QDUP line,
// leaves the digest as it was and opens no table.
TEST_F(QdupTest, SwitchedOffTheRunDoesNothing) {
  fan("r", 10, 10, CORNERS);
  start();
  host_test::MESSAGE_CAPTURE capture;
  // The digest is taken after start(), so only what run() itself changes can make the two digests
  // differ.
  const std::string before = f.digest();
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_TRUE(qdup.run());
  EXPECT_TRUE(lines(capture, "QDUP").empty());
  EXPECT_EQ(f.digest(), before);
  EXPECT_TRUE(folder->tables().empty());
}

// There are eight loads and a threshold of 8, giving one candidate. Four instances, r plus 3
// copies, each end up with two loads, one corner pair each.
TEST_F(QdupTest, HighFanoutRegisterGetsOneCopyPerCornerAndAReportRow) {
  CDB_ATOM_NODE* r = fan("r", 10, 10, CORNERS);
  cfg_set_value("vesk_early_hff_dup", "on");
  cfg_set_value("vesk_flop_dup_max_fanout", "8");
  start();
  host_test::MESSAGE_CAPTURE capture;
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_TRUE(qdup.run());
  EXPECT_EQ(lines(capture, "QDUP i="),
            (std::vector<std::string>{"QDUP i=1  Found 1 candidates", "QDUP i=1  Added 3 duplicates"}));
  EXPECT_TRUE(capture.contains("QDUP Added 3 duplicates"));
  // In a single-pass run the opening line shows check_user_dup=on. The two-pass test shows the
  // same field off on its second pass.
  EXPECT_TRUE(capture.contains("QDUP fanout_threshold=8, check_maxfan=off, check_user_dup=on, "
                               "check_io_columns=off, io_column_fanout_threshold=16"));
  // Every load is now driven by an instance standing at its corner's centre.
  int drivers = 0;
  for (CDB_ATOM_NODE* atom : f.design->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    // Only flip-flops carrying fan()'s "_l" suffix are loads, so r, its copies and the pad are
    // skipped.
    if (!atom->is_ff() || atom->get_string_hpath().find("_l") == std::string::npos) continue;
    for (CDB_ATOM_ITERM* in : atom->iterms()) {
      // Each load is expected to have exactly one input of this port type, which is what makes the
      // count come to 8 below.
      if (in->get_port_type() != 20) continue;
      const CDB_ATOM_NODE* src = in->get_source()->get_my_node();
      // The source is either r itself or a copy, and the test expects a copy's name to begin with
      // "r".
      EXPECT_TRUE(src == r || src->get_string_hpath().rfind("r", 0) == 0);
      // This is a Manhattan distance of at most 1. For the pair at (0,0) and (1,0), an instance at
      // about (0.5, 0) is 0.5 from each load.
      EXPECT_LE(std::abs(src->m_eplace_x - atom->m_eplace_x) + std::abs(src->m_eplace_y - atom->m_eplace_y), 1.0f)
          << atom->get_string_hpath();
      ++drivers;
    }
  }
  EXPECT_EQ(drivers, 8);
  const auto rows = table();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Node", "Reason", "Status", "Total Fanout", "Copies",
                                               "Average Fanout per Copy"}));
  // A total fanout of 8 spread over 4 instances, counting r itself, gives 8 / 4 = 2.00.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"r", "High fanout", "Accepted", "8", "4", "2.00"}));
}

// With m_trigger_dist left as constructed, both entry points return false. Once a trigger is set,
// asking for only combinational and only flip-flop drivers at the same time also returns false.
// None of these calls prints a QDUP line.
TEST_F(QdupTest, DistanceModeRefusesWithoutATriggerOrWithBothKindFilters) {
  fan("r", 10, 10, CORNERS);
  start();
  host_test::MESSAGE_CAPTURE capture;
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_FALSE(qdup.duplicate_candidates(0, false, false));
  EXPECT_FALSE(qdup.duplicate_with_revert(0, false, false));
  qdup.m_trigger_dist = 5;
  qdup.m_only_comb = qdup.m_only_ff = true;
  EXPECT_FALSE(qdup.duplicate_candidates(0, false, false));
  EXPECT_TRUE(lines(capture, "QDUP").empty());
}

// r's loads span a 20 x 20 box, while near's span only 3 x 2 (x 9 to 12, y 9 to 11). So when the
// trigger drops to 19, only r counts as a candidate.
TEST_F(QdupTest, DistanceModeDuplicatesDriversWhoseLoadsSpreadBeyondTheTrigger) {
  fan("r", 10, 10, CORNERS);
  fan("near", 10, 10, {{9, 9}, {11, 11}, {12, 9}});
  start();
  host_test::MESSAGE_CAPTURE capture;
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  qdup.m_trigger_dist = 20;  // a box exactly 20 wide is not beyond it
  EXPECT_FALSE(qdup.duplicate_candidates(0, false, false));
  qdup.m_trigger_dist = 19;
  EXPECT_TRUE(qdup.duplicate_candidates(0, false, false));
  EXPECT_EQ(lines(capture, "QDUP i=1  Found"), (std::vector<std::string>{"QDUP i=1  Found 1 candidates"}));
}

// r has 8 loads. The first pass, at 2 x 8 = 16 with the user-duplicate check on, does not take it.
// The second pass, at 8 with that check off, adds the 3 copies.
TEST_F(QdupTest, TwoPassesUseTwiceTheThresholdWithTheChecksThenTheThresholdWithout) {
  fan("r", 10, 10, CORNERS);
  cfg_set_value("vesk_early_hff_dup", "on");
  cfg_set_value("vesk_qdup_two_pass", "on");
  cfg_set_value("vesk_flop_dup_max_fanout", "8");
  start();
  host_test::MESSAGE_CAPTURE capture;
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  qdup.run();
  const auto opening = lines(capture, "QDUP fanout_threshold=");
  ASSERT_EQ(opening.size(), 2u);
  EXPECT_EQ(opening[0], "QDUP fanout_threshold=16, check_maxfan=off, check_user_dup=on, check_io_columns=off, "
                        "io_column_fanout_threshold=16");
  EXPECT_EQ(opening[1], "QDUP fanout_threshold=8, check_maxfan=off, check_user_dup=off, check_io_columns=off, "
                        "io_column_fanout_threshold=16");
  EXPECT_TRUE(capture.contains("QDUP i=1  Added 3 duplicates"));
}

// Negative settings are reported and replaced: the fanout threshold falls back to 1000 and the
// auto-duplicate cap to 16. The cap's default already shows in the member straight after
// construction.
TEST_F(QdupTest, NegativeCountSettingsAreReportedAndReadAsTheirDefaults) {
  fan("r", 10, 10, CORNERS);
  cfg_set_value("vesk_early_hff_dup", "on");
  cfg_set_value("vesk_flop_dup_max_fanout", "-5");
  cfg_set_value("vesk_qdup_max_auto_duplicates", "-1");
  start();
  host_test::MESSAGE_CAPTURE capture;
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_EQ(qdup.m_max_auto_duplicates, 16);
  EXPECT_TRUE(qdup.run());
  EXPECT_TRUE(capture.contains("vesk_flop_dup_max_fanout=-5 is negative and ignored; the default 1000 is used"));
  EXPECT_TRUE(capture.contains("vesk_qdup_max_auto_duplicates=-1 is negative and ignored; the default 16 is used"));
  EXPECT_TRUE(lines(capture, "QDUP i=").empty());  // 8 loads are below 1000
}

// group_fanout gives one group here. Its cluster count depends on the threshold, on
// m_max_auto_duplicates and on a count passed as the second argument.
TEST_F(QdupTest, PartitionDerivesTheClusterCountFromTheFanout) {
  CDB_ATOM_NODE* r = fan("r", 10, 10, CORNERS);
  start();
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  VESK_QDUP_CANDIDATE candidate;
  candidate.oterm = r->get_single_oterm();
  struct CASE {
    uint32_t threshold;
    int cap;
    uint32_t k;
  };
  // 8 other loads: max(4, 8 / t + 1), capped, never above the loads.
  for (const CASE& c : {CASE{1000, 16, 4}, CASE{1, 16, 8}, CASE{2, 16, 5}, CASE{1, 6, 6}, CASE{0, 16, 4}}) {
    qdup.m_max_auto_duplicates = c.cap;
    const auto groups = qdup.group_fanout(candidate, 0, c.threshold);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].clusters, c.k) << c.threshold << " " << c.cap;
  }
  // A non-zero count as the second argument is used as given. That yields 3 clusters, below the
  // floor of 4 that the derived counts keep.
  EXPECT_EQ(qdup.group_fanout(candidate, 3, 1000)[0].clusters, 3u);
  // The quadrant grid of method 4: the box's centre lines cut the corners apart.
  qdup.m_cluster_method = 4;
  VESK_QDUP_CLUSTERS clusters;
  // The box runs from 0 to 20 on both axes, so the centre lines at 10 put each corner pair in its
  // own quadrant. That gives 4 clusters of 2.
  EXPECT_TRUE(qdup.partition_fanout(candidate, clusters, 1000));
  EXPECT_EQ(clusters.size(), 4u);
  for (const auto& cluster : clusters) EXPECT_EQ(cluster.size(), 2u);
}

// The loads at (20,0) and (30,10) give a box of x 20..30 and y 0..10, with its centroid at (25,5).
TEST_F(QdupTest, ClusterLocationIsTheCentroidOrTheNearestPointOfTheBox) {
  CDB_ATOM_NODE* r = fan("r", 10, 10, {{20, 0}, {30, 10}});
  start();
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  std::vector<CDB_ATOM_ITERM*> cluster;
  for (CDB_ATOM_ITERM* load : r->get_single_oterm()->fanout()) cluster.push_back(load);
  float x = 0, y = 0;
  // Without m_min_slide_bbox the starting point (5,5) has no effect, and the centroid comes back.
  qdup.get_cluster_location(cluster, 5, 5, x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(25.0f, 5.0f));
  qdup.m_min_slide_bbox = true;
  // With m_min_slide_bbox the start moves to the nearest point of the box. x 5 goes up to 20, 25
  // stays, and 40 comes down to 30. y 5 already lies inside 0..10, so it stays.
  for (auto [x0, want] : {std::pair{5.0f, 20.0f}, {25.0f, 25.0f}, {40.0f, 30.0f}}) {
    qdup.get_cluster_location(cluster, x0, 5, x, y);
    EXPECT_EQ(x, want) << x0;
    EXPECT_EQ(y, 5.0f);
  }
}

// Four loads under method 4 give four one-load clusters. m_cluster_dist decides whether a copy may
// stand that close to an instance already there.
TEST_F(QdupTest, CopiesTooCloseToAnInstanceAreNotMadeAndWithNoneTheDriverGoesBack) {
  CDB_ATOM_NODE* r = fan("r", 10, 10, {{0, 0}, {0, 1}, {3, 0}, {3, 1}});
  start();
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  qdup.m_cluster_method = 4;  // quadrants of the box (0,0)-(3,1): (0,0) (0,1) (3,0) (3,1)
  // At 100 every cluster is too close, so no copy is made and duplicate_candidate returns false.
  // The netlist is unchanged, and r stands at (10,10) again.
  qdup.m_cluster_dist = 100;
  // The fields are, in order: the driving oterm, a bbox filled just below, flags 0, and
  // has_filtered_iterms set to false.
  VESK_QDUP_CANDIDATE candidate{r->get_single_oterm(), {}, 0, false};
  vesk_qdup_fanout_bbox(candidate.oterm, candidate.bbox);
  // duplicate_candidate is called here without run(), so the candidate is registered and accepted
  // by hand first. The manager tests show log_duplication refusing an oterm that was never added.
  qdup.candidate_manager().add_candidate(candidate.oterm, "test", true);
  qdup.candidate_manager().set_candidate_accepted(candidate.oterm);
  const std::string before = f.digest();
  EXPECT_FALSE(qdup.duplicate_candidate(candidate, 1000));
  EXPECT_EQ(f.digest(), before);
  EXPECT_EQ(std::make_pair(r->m_eplace_x, r->m_eplace_y), std::make_pair(10.0f, 10.0f));
  // The driver goes to (0,0): (0,1) is 1 away, (3,0) 3, and (3,1) 1 from the copy at (3,0).
  qdup.m_cluster_dist = 3;
  // At 3 one copy is made, since a distance equal to m_cluster_dist does not block it. r is left
  // driving three of the four loads.
  EXPECT_TRUE(qdup.duplicate_candidate(candidate, 1000));
  EXPECT_EQ(qdup.iteration_duplicates(), 1);
  EXPECT_EQ(r->get_single_oterm()->get_number_of_fanout_nodes(0), 3);
}

}  // namespace

namespace {

// The user assignment of "4" asks for four instances of r, and up to three iterations are allowed.
// Only iteration 1 lines are expected.
TEST_F(QdupTest, UserDuplicatesAreAskedOnceAndCountedAcrossIterations) {
  CDB_ATOM_NODE* r = fan("r", 10, 10, CORNERS);
  cfg_set_value("vesk_qdup_iter", "3");
  start();
  vesk_add_string_assignment(r->get_instance_name(), 37, 947, "4");
  host_test::MESSAGE_CAPTURE capture;
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_TRUE(qdup.duplicate_candidates(1000, false, true));
  EXPECT_TRUE(capture.contains("QDUP: User Duplicate Constraint 4 is ACCEPTED on r"));
  // Four instances were asked for: three copies, and the next iteration finds nothing.
  EXPECT_EQ(lines(capture, "QDUP i="),
            (std::vector<std::string>{"QDUP i=1  Found 1 candidates", "QDUP i=1  Added 3 duplicates"}));
  const VESK_QDUP_CANDIDATE_STATUS* s = qdup.candidate_manager().find(r->get_single_oterm());
  ASSERT_NE(s, nullptr);
  // m_num_user_dups counts r together with its copies: 1 + 3 = 4, matching the constraint of 4.
  EXPECT_EQ(s->m_num_user_dups, 4u);
  EXPECT_EQ(s->m_user_dup_constraint, 4u);
  EXPECT_EQ(s->m_reason.rfind("User assignment ", 0), 0u);
}

// The "-2" is ignored, so both calls return false. The warning is not repeated by the second call.
TEST_F(QdupTest, ANegativeUserDuplicateCountIsReportedOnceAndIgnored) {
  CDB_ATOM_NODE* r = fan("r", 10, 10, CORNERS);
  cfg_set_value("vesk_qdup_iter", "3");
  start();
  vesk_add_string_assignment(r->get_instance_name(), 37, 947, "-2");
  host_test::MESSAGE_CAPTURE capture;
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_FALSE(qdup.duplicate_candidates(1000, false, true));
  EXPECT_FALSE(qdup.duplicate_candidates(1000, false, true));
  int warnings = 0;
  // Adding the bool counts the matching lines; exactly one is expected across both calls.
  for (const auto& m : capture.messages()) warnings += m.text.find("-2 on r is negative and ignored") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

// b is a load of a, so order_candidates puts b before a. self's own output feeds its input of port
// type 20, and self is left out of the result entirely.
TEST_F(QdupTest, ACandidateThatIsALoadOfAnotherComesFirstAndASelfFeedingOneIsLeft) {
  CDB_ATOM_NODE* a = fan("a", 0, 0, {});
  CDB_ATOM_NODE* b = at(f.b.reg("b", a, f.clk), 1, 1);
  CDB_ATOM_NODE* self = at(f.b.reg("self", f.b.input("sd"), f.clk), 2, 2);
  f.b.output("b_o", b);
  for (CDB_ATOM_ITERM* in : self->iterms())
    if (in->get_port_type() == 20) f.b.netlist().connect(self->get_single_oterm(), in);
  start();
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  std::list<VESK_QDUP_CANDIDATE> in, out;
  for (CDB_ATOM_NODE* atom : {a, b, self}) in.push_back({atom->get_single_oterm(), {}, 0, false});
  qdup.order_candidates(in, out);
  std::vector<CDB_ATOM_OTERM*> order;
  for (const VESK_QDUP_CANDIDATE& c : out) order.push_back(c.oterm);
  EXPECT_EQ(order, (std::vector<CDB_ATOM_OTERM*>{b->get_single_oterm(), a->get_single_oterm()}));
}

// Both drivers are locked to (3,3)-(7,7). inside's loads at (4,4) and (6,6) lie in the box, so it
// counts as unconstrained. outside's load at (9,6) is past x = 7, which makes it constrained.
// Turning off m_duplicate_region_with_fanout_check makes the constraint count for inside too.
TEST_F(QdupTest, ADriverWhoseLoadsAllLieInsideItsConstraintBoxStaysEligible) {
  CDB_ATOM_NODE* inside = fan("inside", 5, 5, {{4, 4}, {6, 6}});
  CDB_ATOM_NODE* outside = fan("outside", 5, 5, {{4, 4}, {9, 6}});
  f.b.constrain(inside, FMAIN_LOCKED_CONSTRAINT(3, 3, 7, 7));
  f.b.constrain(outside, FMAIN_LOCKED_CONSTRAINT(3, 3, 7, 7));
  start();
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_FALSE(qdup.has_location_constraint(inside));
  EXPECT_TRUE(qdup.has_location_constraint(outside));
  qdup.m_duplicate_region_with_fanout_check = false;
  EXPECT_TRUE(qdup.has_location_constraint(inside));
}

TEST_F(QdupTest, ADriverKeepingOnlyFilteredLoadsLowersItsCopyCountOnce) {
  // r drives only asynchronous clears: one filtered group, kept by r itself.
  CDB_ATOM_NODE* r = fan("r", 5, 5, {});
  DESIGN_REG_PINS pins;
  pins.clk = f.clk;
  pins.aclr = r;
  // The three loads sit at (8,8), each with its own data input, and each takes r only on its aclr
  // pin.
  for (int i = 0; i < 3; ++i) at(f.b.reg(fmt::format("c{}", i), f.b.input(fmt::format("cd{}", i)), pins), 8, 8);
  start();
  VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
  VESK_QDUP_CANDIDATE candidate{r->get_single_oterm(), {}, VESK_QDUP_FLAG_ASYNC, false};
  vesk_qdup_fanout_bbox(candidate.oterm, candidate.bbox);
  qdup.candidate_manager().add_candidate(candidate.oterm, "test", true);
  qdup.candidate_manager().set_candidate_accepted(candidate.oterm);
  // Each round returns true, yet none adds a copy, since iteration_duplicates() stays at 0. After
  // three rounds m_num_user_dups is 0, not below it.
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(qdup.duplicate_candidate(candidate, 1000));
  EXPECT_TRUE(candidate.has_filtered_iterms);
  const VESK_QDUP_CANDIDATE_STATUS* s = qdup.candidate_manager().find(candidate.oterm);
  EXPECT_TRUE(s->m_parent_has_filtered_iterms);
  EXPECT_EQ(s->m_num_user_dups, 0u);
  EXPECT_EQ(qdup.iteration_duplicates(), 0);
}

}  // namespace

namespace {

// A LUT at its source's place, duplicated by distance with revert. Pairs of
// loads across the diagonal put its instances off every path: the copy is
// undone and the candidate rejected. Loads at the corners of a box gain from
// the smaller fanout: the copies stay. Either way the iteration's WNS map is
// the one its margins were read from.
TEST(QdupRevert, ALutCopyIsKeptOrRevertedByItsWnsCost) {
  // This plain TEST borrows the fixture's static placement helper. Each case builds its own
  // VESK_LEGAL_FIXTURE, so the first case's design and copies cannot affect the second.
  const auto at = QdupTest::at;
  struct CASE {
    std::vector<std::pair<float, float>> loads;
    int cap;
    bool reverted;
  };
  for (const CASE& c : {CASE{{{0, 40}, {8, 32}, {40, 0}, {32, 8}}, 2, true},
                        CASE{{{20, 0}, {20, 4}, {0, 20}, {4, 20}, {20, 20}, {16, 20}}, 16, false}}) {
    SCOPED_TRACE(c.reverted);
    VESK_LEGAL_FIXTURE fresh(DEV_FAMILY_SOLBRIGHT, 30);
    CDB_ATOM_NODE* s = at(fresh.b.reg("s", at(fresh.b.input("s_d"), 0, 0), fresh.clk), 0, 0);
    // The LUT sits at its source's position (0,0) and drives every load of the case.
    CDB_ATOM_NODE* l = at(fresh.b.lut("l", {s}, 0x1), 0, 0);
    int k = 0;
    for (auto [x, y] : c.loads) at(fresh.b.reg(fmt::format("q{}", k++), l, fresh.clk), x, y);
    cfg_set_value("msg_debug_level.VESK", "2");
    fresh.start(VESK_POST_APL_BLE);
    host_test::MESSAGE_CAPTURE capture;
    VESK_QDUP qdup(nullptr, TDC_INCR_WNS_DOMAIN());
    // Both load sets spread well beyond 10 (the first across 40, the second across 20), so l is a
    // candidate in both cases. A single iteration gives one keep-or-revert decision per case.
    qdup.m_trigger_dist = 10;
    qdup.m_iterations = 1;
    qdup.m_max_auto_duplicates = c.cap;
    const std::string before = fresh.digest();
    // The map is read before the pass. Whether the copy is kept or undone, qdup.m_wns_map must end
    // equal to it.
    VESK_WNS_MAP map_before;
    fresh.api->get_wns_map(map_before);
    qdup.duplicate_with_revert(0, false, false);
    EXPECT_EQ(capture.contains("QDUP after revert wns: "), c.reverted);
    // The digest is back to its starting value exactly when the copy was reverted, and it differs
    // when the copies stayed.
    EXPECT_EQ(fresh.digest() == before, c.reverted);
    const VESK_QDUP_CANDIDATE_STATUS* status = qdup.candidate_manager().find(l->get_single_oterm());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->m_rejected_reason != nullptr, c.reverted);
    EXPECT_EQ(qdup.m_wns_map, map_before);
    // The ctree is expected to be empty after either outcome.
    EXPECT_TRUE(fresh.amu->ctree()->is_empty());
  }
}

}  // namespace
