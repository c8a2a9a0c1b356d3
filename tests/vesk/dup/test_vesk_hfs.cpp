// High-fanout splitting on small placed designs with real timing: the
// per-instance limits, which registers are split, the carve's clusters and
// order, and the splitter's undo of copies the move engine does not take.
#include <gtest/gtest.h>

#include <algorithm>

#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "dup/vesk_hfs.h"
#include "dup/vesk_hfs_cluster.h"
#include "h/vesk_amu.h"
#include "modify/vesk_ctree.h"
#include "h/vesk_design.h"
#include "hdb/hdb_assignment.h"
#include "hdb/hdb_instance_name.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"
#include "vesk_legal_fixture.h"

namespace {

// Register slots of a LAB: fragments 1, 2, 4 and 5 of each ALE.
int reg_slot(int k) { return (k / 4) * 6 + (k % 4 < 2 ? 1 + k % 4 : 2 + k % 4); }

struct HfsTest : ::testing::Test {
  HfsTest() : f(DEV_FAMILY_SOLBRIGHT, 30) {
    cfg_set_value("msg_debug_level.VESK", "2");
    d = f.b.reg("d", f.b.input("d_in"), f.clk);
    f.b.place(d, 1, 1, 1);
  }
  // `count` registers fed by `driver` (d by default) in the LAB at (x, y).
  void loads_at(int x, int y, int count, CDB_ATOM_NODE* driver = nullptr) {
    for (int k = 0; k < count; ++k) {
      CDB_ATOM_NODE* r = f.b.reg(vesk_format("l%d_%d_%d", x, y, k), driver ? driver : d, f.clk);
      f.b.place(r, x, y, reg_slot(used[{x, y}]++));
      loads.push_back(r);
    }
  }
  CDB_ATOM_OTERM* out() const { return d->get_single_oterm(); }
  void option(const std::string& target, int variable, const char* value) {
    d->get_instance_name()->get_source_component()->add(target, 0, variable, value);
  }

  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE* d;
  std::vector<CDB_ATOM_NODE*> loads;
  std::map<std::pair<int, int>, int> used;
};

TEST_F(HfsTest, InstanceFanoutLimitFromOptions526And552) {
  loads_at(2, 1, 1);
  f.start();
  EXPECT_EQ(vesk_get_instance_max_fanout(out(), true), 0);
  option(d->get_name(), 526, "40");
  EXPECT_EQ(vesk_get_instance_max_fanout(out(), true), 40);
  EXPECT_EQ(vesk_get_instance_max_fanout(out(), false), 40);
  option(d->get_name(), 552, "on");
  EXPECT_EQ(vesk_get_instance_max_fanout(out(), true), 0);
}

TEST_F(HfsTest, CandidatesByFanoutLimitBoxAndGlobalLoads) {
  loads_at(2, 1, 4);
  loads_at(6, 3, 1);
  f.start();
  cfg_set_value("vesk_late_rdup_use_hfs", "off");
  struct CASE {
    const char* name;
    const char* max_fanout;
    const char* max_bbox;
    bool expected;
  };
  const CASE cases[] = {
      {"five loads against a limit of five", "5", "0", false},
      {"five loads against a limit of four", "4", "0", true},
      {"no limit, no box rule", "0", "0", false},
      // The loads span (2,1) to (6,3): a half-perimeter of 6.
      {"box of 6 against 5", "0", "5", true},
      {"box of 6 against 6", "0", "6", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    cfg_set_value("vesk_rdup_max_fanout", c.max_fanout);
    cfg_set_value("vesk_rdup_max_fanout_bbox", c.max_bbox);
    VESK_HFS hfs;
    std::vector<VESK_HFS::CANDIDATE> found;
    EXPECT_EQ(hfs.find_candidates(found, false), c.expected);
  }
  // The per-instance limit stands in for a limit of 0 or less.
  cfg_set_value("vesk_rdup_max_fanout", "-1");
  cfg_set_value("vesk_rdup_max_fanout_bbox", "0");
  option(d->get_name(), 526, "3");
  std::vector<VESK_HFS::CANDIDATE> found;
  EXPECT_TRUE(VESK_HFS().find_candidates(found, false));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].second, 3);
}

TEST_F(HfsTest, AGlobalLoadAnywhereKeepsTheRegisterWhole) {
  loads_at(2, 1, 3);
  f.start();
  VESK_HFS hfs;
  EXPECT_TRUE(hfs.is_candidate(out()));
  // Not the last load in fanout order: the first.
  out()->get_first_fanout()->set_global(1);
  EXPECT_FALSE(hfs.is_candidate(out()));
}

TEST_F(HfsTest, TheMarginGapDecidesAndARegisterWithoutTimedInputPasses) {
  // d's input runs from a pad with slack to spare; u has no data input at
  // all: its input margin is the no-value, which passes in 64 bits.
  loads_at(2, 1, 3);
  CDB_ATOM_NODE* u = f.b.reg("u", f.b.input("u_in"), f.clk);
  f.b.netlist().disconnect(u->get_input_term_by_type(DB_DATA_IN));
  u->get_input_term_by_type(DB_DATA_IN)->tie_to_constant(false);
  f.b.place(u, 5, 2, 1);
  loads_at(5, 1, 3, u);
  f.start();
  cfg_set_value("vesk_rdup_max_fanout", "2");
  for (bool early : {true, false}) {
    SCOPED_TRACE(early);
    std::vector<VESK_HFS::CANDIDATE> found;
    ASSERT_TRUE(VESK_HFS().find_candidates(found, early));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, u->get_single_oterm());
  }
  cfg_set_value("vesk_late_rdup_use_hfs", "off");
  std::vector<VESK_HFS::CANDIDATE> found;
  EXPECT_TRUE(VESK_HFS().find_candidates(found, false));
  EXPECT_EQ(found.size(), 2u);
}

TEST(HfsRecordOrder, ATotalOrderOverNearEqualDistancesAndMixedLabs) {
  // Distances 1.00000, 1.00006, 1.00012 form a chain of near-equal values;
  // LAB -1 ranks lowest; ties then fall to the larger atom id.
  std::vector<VESK_HFS_RECORD> records;
  const float dists[] = {1.0f, 1.00006f, 1.00012f};
  const int labs[] = {-1, 3, 7};
  int id = 0;
  for (float dist : dists)
    for (int lab : labs)
      for (bool odd : {false, true}) {
        VESK_HFS_RECORD r;
        r.dist = dist;
        r.lab = lab;
        r.odd = odd;
        r.atom = id++;
        records.push_back(r);
      }
  for (const auto& a : records)
    for (const auto& b : records) {
      EXPECT_FALSE(vesk_hfs_record_before(a, b) && vesk_hfs_record_before(b, a));
      for (const auto& c : records)
        if (vesk_hfs_record_before(a, b) && vesk_hfs_record_before(b, c)) {
          EXPECT_TRUE(vesk_hfs_record_before(a, c)) << a.atom << " " << b.atom << " " << c.atom;
        }
    }
  std::sort(records.begin(), records.end(), vesk_hfs_record_before);
  std::vector<std::string> order;
  for (size_t i = 0; i < 6; ++i)
    order.push_back(vesk_format("%s %.5f %d #%d", records[i].odd ? "odd" : "ok", records[i].dist, records[i].lab,
                                records[i].atom));
  // 1.00006 and 1.00012 share the step 10001 of 0.0001 (1.0 is 10000): the LAB decides between them.
  EXPECT_EQ(order, (std::vector<std::string>{"ok 1.00012 7 #16", "ok 1.00006 7 #10", "ok 1.00012 3 #14",
                                             "ok 1.00006 3 #8", "ok 1.00012 -1 #12", "ok 1.00006 -1 #6"}));
  EXPECT_TRUE(records.back().odd);
}

TEST_F(HfsTest, CarveKeepsALabTogetherAndStopsOnTheSizeLimit) {
  // Four loads in (2,1), one each in (4,1), (5,1) and (6,1). The seed is the
  // last representative in walk order: (6,1).
  loads_at(2, 1, 4);
  loads_at(4, 1, 1);
  loads_at(5, 1, 1);
  loads_at(6, 1, 1);
  f.start();
  VESK_HFS_CLUSTER cluster;
  std::vector<CDB_ATOM_ITERM*> loads;
  // Four representatives and three extra loads: the limit 3 stays 3 / (3 / 4 + 1).
  ASSERT_TRUE(cluster.carve(out(), 3, 0, loads));
  std::vector<std::string> names;
  for (CDB_ATOM_ITERM* l : loads) names.push_back(l->get_my_node()->get_name());
  EXPECT_EQ(names, (std::vector<std::string>{"l6_1_0", "l5_1_0", "l4_1_0"}));
  EXPECT_EQ(cluster.m_records.size(), 1u);

  // A limit that covers every representative splits nothing.
  VESK_HFS_CLUSTER whole;
  EXPECT_FALSE(whole.carve(out(), 4, 0, loads));
  EXPECT_TRUE(loads.empty());

  struct CASE {
    int limit, bbox;
    size_t expected;
  };
  // Half-perimeters from the seed: 1 at (5,1), 2 at (4,1), 4 at (2,1), whose
  // four loads come as one.
  const CASE cases[] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 3}, {0, 10, 7}, {2, 0, 2}, {1, 0, 1}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(vesk_format("limit %d bbox %d", c.limit, c.bbox));
    VESK_HFS_CLUSTER carving;
    ASSERT_TRUE(carving.carve(out(), c.limit, c.bbox, loads));
    EXPECT_EQ(loads.size(), c.expected);
  }
}

TEST_F(HfsTest, OddLoadsGoToTheFirstCluster) {
  loads_at(2, 1, 1);
  loads_at(6, 1, 1);
  loads_at(6, 2, 1);
  CDB_ATOM_NODE* pad1 = f.b.output("o1", d);
  CDB_ATOM_NODE* pad2 = f.b.output("o2", d);
  f.b.place_pad(pad1, 0, 1, 0);
  f.b.place_pad(pad2, 0, 2, 0);
  f.start();
  VESK_HFS_CLUSTER cluster;
  std::vector<CDB_ATOM_ITERM*> loads;
  // A size limit of 1 ends a cluster at its second normal load, never at an odd one.
  ASSERT_TRUE(cluster.carve(out(), 1, 0, loads));
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0]->get_my_node(), pad2);
  EXPECT_EQ(loads[1]->get_my_node(), pad1);
}

TEST_F(HfsTest, WithoutMovesEveryCopyIsUndone) {
  loads_at(2, 1, 2);
  loads_at(6, 3, 2);
  f.start();
  cfg_set_value("vesk_rdup_max_fanout", "2");
  cfg_set_value("vesk_late_rdup_use_hfs", "off");
  cfg_set_value("vesk_rdup_move", "0");
  const std::string before = f.digest();
  host_test::MESSAGE_CAPTURE capture;
  VESK_HFS().split_high_fanout(false);
  EXPECT_EQ(f.digest(), before);
  EXPECT_TRUE(capture.contains("HFS fanout to LABs: 2, lab_fanout_limit: 1  bbox_limit: 20"));
  EXPECT_TRUE(capture.contains("Created 1 clusters"));
  EXPECT_TRUE(VESK_AMU::Get()->ctree()->is_empty());
}

}  // namespace
