// LUT arcs take their sense from the mask, so a LUT in a clock path clocks
// its registers on the edges it passes. Hand-timed on family 15 with a
// 2000 ps clock: the pad at (0,0) drives r1's clock and input A of a gate at
// (1,0) whose output clocks r2; r1 at (2,0) feeds r2 at (3,0); input B of
// the gate comes from a register.
//   clock latency at r2: pad -> A 70 + 50 + pin entry 30 = 150 (min 120),
//                        LUT A 245 (min 196): 395 (min 316)
//   data at r2: tco 110 + 120 = 230, + tsu 60 = 290 (min 88 + 96 - th 40 = 144)
//   captured on the rising edge:  setup 2000 + 395 - 290 = 2105, hold 144 - 316 = -172
//   captured on the falling edge: setup 1000 + 395 - 290 = 1105,
//                                 hold 144 - (316 + 1000 - 2000) = 828
#include <gtest/gtest.h>

#include <vector>

#include "host_test/host_test.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "tdc_fixture.h"
#include "vesk_test_support.h"

namespace {

constexpr int RISE = 0, FALL = 1;

struct GATED_CLOCK : TDC_FIXTURE {
  CDB_ATOM_NODE* gate;
  CDB_ATOM_NODE* r1;
  CDB_ATOM_NODE* r2;
  TDB_NETLIST* tdb = nullptr;

  GATED_CLOCK(const CDB_LUTMASK& mask, bool falling_r2) {
    gate = lut("gate", 1, 0, mask.get_num_inputs());
    gate->set_lutmask(mask);
    netlist.connect(out(clock_pad), in(gate, 0));
    if (mask.get_num_inputs() > 1) connect(reg("en", 1, 1), in(gate, 1));
    r1 = reg("r1", 2, 0);
    r2 = reg("r2", 3, 0);
    CDB_ATOM_ITERM* r2_clock = r2->get_input_term_by_type(DB_CLOCK);
    connect(gate, r2_clock);
    r2_clock->set_inverted(falling_r2);
    connect(r1, d(r2));
    tdb = build(2000);
  }
  TDB_NODE* keeper() const {
    return tdb->get_node(tdb->get_cell_from_atom_id(static_cast<int>(r2->get_id()))->keeper_ids()[0]);
  }
  // The clock edges that reach r2's keeper.
  std::vector<int> edges() const {
    std::vector<int> out;
    for (const STA_EVENT_TIMES& e : STA_ANALYSIS::of(tdb).arrivals(keeper()->get_id())) out.push_back(sta_tag_edge(e.tag));
    return out;
  }
  STA_SLACKS slacks() const { return STA_ANALYSIS::of(tdb).node_slacks(*keeper(), 0, 0); }
  int gate_sense() const {
    return (*tdb->get_tdb_node_from_iterm(in(gate, 0))->begin_fanout())->get_sense();
  }
};

class TdcLutSense : public HOST_PROCESS_TEST {};

TEST_F(TdcLutSense, ALutInAClockPathClocksOnTheEdgesItPasses) {
  struct CASE {
    const char* name;
    CDB_LUTMASK mask;
    bool falling_r2;
    int sense;
    std::vector<int> edges;
    STA_SLACKS slacks;
  };
  const CASE cases[] = {
      {"buffer", CDB_LUTMASK(1, 0x1), false, TDB_EDGE_SENSE_POSITIVE, {RISE}, {2105, -172}},
      {"and", CDB_LUTMASK(2, 0x1), false, TDB_EDGE_SENSE_POSITIVE, {RISE}, {2105, -172}},
      {"inverter", CDB_LUTMASK(1, 0x2), false, TDB_EDGE_SENSE_NEGATIVE, {FALL}, {1105, 828}},
      {"nand", CDB_LUTMASK(2, 0xE), false, TDB_EDGE_SENSE_NEGATIVE, {FALL}, {1105, 828}},
      // Both edges: setup against the falling one, hold against the rising one.
      {"xor", CDB_LUTMASK(2, 0x6), false, TDB_EDGE_SENSE_NON_UNATE, {RISE, FALL}, {1105, -172}},
      // A falling-edge register behind an inverter captures on the rising edge.
      {"inverter, falling register", CDB_LUTMASK(1, 0x2), true, TDB_EDGE_SENSE_NEGATIVE, {RISE}, {2105, -172}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    GATED_CLOCK g(c.mask, c.falling_r2);
    EXPECT_EQ(g.gate_sense(), c.sense);
    EXPECT_EQ(g.edges(), c.edges);
    EXPECT_EQ(g.slacks(), c.slacks);
    host_test::reset_process();  // the timing netlist goes before the atoms
  }
}

TEST_F(TdcLutSense, ArcsTheMaskDoesNotDescribeAreNonUnateAndAnInvertedInputFlips) {
  TDC_FIXTURE f;
  CDB_ATOM_NODE* plain = f.lut("plain", 1, 0, 2);
  plain->set_lutmask(CDB_LUTMASK(2, 0x1));  // A & B
  plain->get_input_term_by_type(DB_DATAB)->set_inverted(true);
  CDB_ATOM_NODE* adder = f.lut("adder", 2, 0, 1);
  adder->set_lutmask(CDB_LUTMASK(1, 0x1));
  adder->create_input_term(DB_CARRY_IN);
  CDB_ATOM_OTERM* sum = adder->create_output_term(DB_SUM_OUT);
  CDB_ATOM_NODE* extended = f.lut("extended", 3, 0, 1);
  extended->set_lutmask(CDB_LUTMASK(1, 0x1));
  extended->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  f.build();
  EXPECT_EQ(tdc_lut_arc_sense(f.in(plain, 0), f.out(plain)), TDB_EDGE_SENSE_POSITIVE);
  EXPECT_EQ(tdc_lut_arc_sense(f.in(plain, 1), f.out(plain)), TDB_EDGE_SENSE_NEGATIVE);
  EXPECT_EQ(tdc_lut_arc_sense(f.in(adder, 0), sum), TDB_EDGE_SENSE_NON_UNATE);
  EXPECT_EQ(tdc_lut_arc_sense(adder->get_input_term_by_type(DB_CARRY_IN), sum), TDB_EDGE_SENSE_NON_UNATE);
  EXPECT_EQ(tdc_lut_arc_sense(f.in(extended, 0), f.out(extended)), TDB_EDGE_SENSE_NON_UNATE);
}

TEST_F(TdcLutSense, AMaskEditRetimesTheClockIncrementallyAsAFreshBuildWould) {
  GATED_CLOCK g(CDB_LUTMASK(2, 0x1), false);  // and
  for (const CDB_LUTMASK& mask : {CDB_LUTMASK(2, 0x6), CDB_LUTMASK(2, 0xE), CDB_LUTMASK(2, 0x1)}) {
    SCOPED_TRACE(mask.get_value());
    g.gate->set_lutmask(mask);
    sta_increm_update_timing();
    EXPECT_TRUE(sta_incr_check_slack());
    const STA_SLACKS kept = g.slacks();
    const std::vector<int> edges = g.edges();
    g.tdb = g.build(2000);
    EXPECT_EQ(g.slacks(), kept);
    EXPECT_EQ(g.edges(), edges);
  }
}

}  // namespace
