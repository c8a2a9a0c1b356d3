// A DSP block's timing cell follows its register stages: a keeper per level,
// the family's arithmetic between levels, so the delay at the block's inputs
// and outputs grows by exactly the segments a stage that leaves the block
// stops covering.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cut/cut_block_util.h"
#include "host_test/host_test.h"
#include "pti/pti_delay_model.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_builder.h"
#include "tdc/tdc_taint.h"
#include "tdc_fixture.h"

namespace {

constexpr int k_family = 28;

// A DSP with ax and ay in, resulta out, three clock pins on one clock.
struct DSP_CELL : TDC_FIXTURE {
  CDB_ATOM_NODE* dsp = nullptr;
  DSP_CELL() {
    host_test::reset_process();
    dsp = netlist.create_node(CDB_ATOM_MAC, "dsp");
    for (unsigned clock = 0; clock < 3; ++clock)
      netlist.connect(out(clock_pad), dsp->create_input_term(DB_CLOCK, clock));
    dsp->create_input_term(DB_MAC_AX);
    dsp->create_input_term(DB_MAC_AY);
    dsp->create_output_term(DB_MAC_RESULTA);
  }
  ~DSP_CELL() { host_test::reset_process(); }
  void set(int id, int value) { dsp->get_parameters().set(CDB_PARAMETER_ENUM, id, int64_t{value}); }
  // Registers every level in `levels` (0 inputs, 1 and 2 pipeline, 3
  // outputs) on clock `clock`, and no other.
  void registers(const std::vector<int>& levels, int clock = 1) {
    auto on = [&](int level) { return std::find(levels.begin(), levels.end(), level) != levels.end() ? clock : 0; };
    for (int port : {DB_MAC_AX, DB_MAC_AY}) set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + port, on(0));
    set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, on(1));
    set(CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK, on(2));
    set(CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, on(3));
  }
};

// The slowest slow-corner delay of the cell arcs out of an input, or into an
// output; -1 when there is none.
int slowest_arc(const TDB_NODE* node, bool fanout) {
  int slowest = -1;
  for (const TDB_EDGE* e : fanout ? node->fanout_edges() : node->fanin_edges())
    if (!e->is_interconnect()) slowest = std::max(slowest, e->get_4_delays(0).max_rise);
  return slowest;
}

int input_delay(const TDB_NETLIST& tdb, const DSP_CELL& f) {
  return slowest_arc(tdb.get_tdb_node_from_iterm(f.dsp->get_input_term_by_type(DB_MAC_AX)), true);
}
int output_delay(const TDB_NETLIST& tdb, const DSP_CELL& f) {
  return slowest_arc(tdb.get_tdb_node_from_oterm(f.dsp->get_output_term_by_type(DB_MAC_RESULTA)), false);
}

int keepers(const TDB_NETLIST& tdb, const CDB_ATOM_NODE* dsp) {
  return static_cast<int>(tdb.get_cell_from_atom_id(static_cast<int>(dsp->get_id()))->keeper_ids().size());
}

TEST(DspStages, BoundaryDelaysFollowTheRegisteredLevels) {
  const PTI_DSP_DELAYS& d = pti_dsp_delays(k_family);
  const int* s = d.segment;
  const int launch = d.tco, capture = d.tsu;
  struct CASE {
    std::vector<int> levels;
    int input, output;  // the arc out of ax, the arc into resulta
  };
  const int all = s[0] + s[1] + s[2] + s[3] + s[4];
  const CASE cases[] = {
      {{}, all, all},
      {{0}, s[0] + capture, launch + s[1] + s[2] + s[3] + s[4]},
      {{1}, s[0] + s[1] + capture, launch + s[2] + s[3] + s[4]},
      {{2}, s[0] + s[1] + s[2] + capture, launch + s[3] + s[4]},
      {{3}, s[0] + s[1] + s[2] + s[3] + capture, launch + s[4]},
      {{0, 3}, s[0] + capture, launch + s[4]},
      {{1, 2}, s[0] + s[1] + capture, launch + s[3] + s[4]},
      {{0, 1, 2, 3}, s[0] + capture, launch + s[4]},
      {{1, 2, 3}, s[0] + s[1] + capture, launch + s[4]},
  };
  EXPECT_EQ(all, pti_family_delays(k_family).dsp_arc);  // an unregistered block times as before
  for (const CASE& c : cases) {
    DSP_CELL f;
    f.registers(c.levels);
    const TDB_NETLIST* tdb = f.build(2000, k_family);
    const std::string label = "levels " + ::testing::PrintToString(c.levels);
    EXPECT_EQ(input_delay(*tdb, f), c.input) << label;
    EXPECT_EQ(output_delay(*tdb, f), c.output) << label;
    EXPECT_EQ(keepers(*tdb, f.dsp), static_cast<int>(c.levels.size())) << label;
  }
}

// Between two registered levels the block times its own arithmetic; the
// keepers of one clock pin share the pin's one clock arc.
TEST(DspStages, LevelsOfOnePinShareItsClockArc) {
  DSP_CELL f;
  f.registers({0, 3});
  const TDB_NETLIST* tdb = f.build(2000, k_family);
  const TDB_NODE* pin = tdb->get_tdb_node_from_iterm(f.dsp->get_input_term_by_type(DB_CLOCK, 0));
  const std::vector<TDB_EDGE*> arcs = pin->clock_edges();
  ASSERT_EQ(arcs.size(), 1u);
  int clocked = 0;
  for (const TDB_EDGE* e : arcs.front()->get_dst_node()->fanout_edges()) clocked += e->get_dst_node()->is_keeper();
  EXPECT_EQ(clocked, 2);
  const TDB_NODE* ax = tdb->get_tdb_node_from_iterm(f.dsp->get_input_term_by_type(DB_MAC_AX));
  const TDB_NODE* first = (*ax->fanout_edges().begin())->get_dst_node();
  ASSERT_TRUE(first->is_keeper());
  const PTI_DSP_DELAYS& d = pti_dsp_delays(k_family);
  std::vector<int> internal;
  for (const TDB_EDGE* e : first->fanout_edges())
    if (e->get_dst_node()->is_keeper()) internal.push_back(e->get_4_delays(0).max_rise);
  EXPECT_EQ(internal, std::vector<int>{d.tco + d.segment[1] + d.segment[2] + d.segment[3] + d.tsu});
}

// An enable acts on each register itself: an arc from the block's edge into
// every keeper, not through the arithmetic.
TEST(DspStages, AnEnableReachesEveryKeeper) {
  DSP_CELL f;
  f.dsp->create_input_term(DB_ENA, 0);
  f.registers({0, 2, 3});
  const TDB_NETLIST* tdb = f.build(2000, k_family);
  const PTI_DSP_DELAYS& d = pti_dsp_delays(k_family);
  std::vector<int> delays;
  for (const TDB_EDGE* e : tdb->get_tdb_node_from_iterm(f.dsp->get_input_term_by_type(DB_ENA, 0))->fanout_edges()) {
    EXPECT_TRUE(e->get_dst_node()->is_keeper());
    delays.push_back(e->get_4_delays(0).max_rise);
  }
  EXPECT_EQ(delays, std::vector<int>(3, d.segment[0] + d.tsu));
}

// Moving a level out of the block (its selection to 0) and refreshing the
// changed atom moves that level's segment onto the block's boundary path:
// through a tainted atom's rebuild and through the builder's refresh.
TEST(DspStages, AnUnpackedLevelMovesItsSegmentOntoTheBoundary) {
  const PTI_DSP_DELAYS& d = pti_dsp_delays(k_family);
  for (const bool taint : {true, false}) {
    DSP_CELL f;
    f.registers({1, 2, 3});
    TDB_NETLIST* tdb = f.build(2000, k_family);
    const int before_in = input_delay(*tdb, f), before_out = output_delay(*tdb, f);
    f.set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 0);  // backward: stage 1 leaves
    f.set(CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 0);  // forward: the outputs' level leaves
    if (taint) {
      tdc_get_atom_netlist_taint_manager()->indicate_that_atom_netlist_is_modified(f.dsp->get_id());
      tdc_get_accessories()->prepare_full_update();
    } else {
      TDC_BUILDER builder(*tdb, k_family);
      EXPECT_TRUE(builder.refresh_atoms({f.dsp}, {}).empty());  // another shape: built anew
    }
    EXPECT_EQ(input_delay(*tdb, f), before_in + d.segment[2]) << taint;
    EXPECT_EQ(output_delay(*tdb, f), before_out + d.segment[3]) << taint;
    EXPECT_EQ(keepers(*tdb, f.dsp), 1) << taint;
  }
}

// A refresh that keeps the cell's shape keeps its nodes and arcs: the taps
// and keepers of an unchanged DSP are matched, not rebuilt.
TEST(DspStages, AnUnchangedCellStays) {
  DSP_CELL f;
  f.registers({0, 2, 3});
  TDB_NETLIST* tdb = f.build(2000, k_family);
  TDC_BUILDER builder(*tdb, k_family);
  EXPECT_EQ(builder.refresh_atoms({f.dsp}, {}), std::vector<CDB_ATOM_NODE*>{f.dsp});
}

}  // namespace
