// Delay annotation in its regimes, the estimate, and immediate versus batched
// timing edits, on the fixture (positions in vesk_timing_fixture.h: an
// estimate between rb1 and rb2 or rb3 is 60 + 42 = 102 ps on this family).
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "cga/cga.h"
#include "design/host_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "timing/vesk_anno.h"
#include "diag/vesk_unit.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "h/vesk_strategy.h"
#include "place/lab_manager.h"
#include "pti/pti_connection.h"
#include "host_test/host_test.h"
#include "lesto/lesto_recompile.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "tdc/tdc_incr.h"
#include "vesk_timing_fixture.h"

namespace {
// Register data input and output terms, looked up by type.
CDB_ATOM_ITERM* d_of(const CDB_ATOM_NODE* reg) { return reg->get_input_term_by_type(DB_DATA_IN); }
CDB_ATOM_OTERM* q_of(const CDB_ATOM_NODE* reg) { return reg->get_output_term_by_type(DB_REG_OUT); }

class ANNO_TEST : public ::testing::Test {
 protected:
  VESK_TIMING_FIXTURE f;
  // The interconnect edge ending at the term; null once the term is disconnected in the timing
  // netlist.
  TDB_EDGE* net_edge_into(const CDB_ATOM_ITERM* iterm) { return f.tdb->get_ic_edge_to_iterm(iterm); }
  VESK_EDGE_DELAY delays_into(const CDB_ATOM_ITERM* iterm) { return net_edge_into(iterm)->get_4_delays(); }
};

// In post-cluster mode max and min both get the one estimate, unlike post-quench's 102/81.
TEST_F(ANNO_TEST, WriteModeWritesTheSingleEstimateOnChosenSinks) {
  auto api = f.make_api(VESK_POST_CLUSTER);
  api->m_anno->annotate_input_edges(f.rb3, nullptr);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{102, 102, 102, 102}));
  // Only the chosen sink: lut2's input keeps its delay.
  VESK_TIMING_FIXTURE::set_delay(net_edge_into(d_of(f.rb3)), 100, 80);
  const std::vector<CDB_ATOM_ITERM*> sinks{d_of(f.rb3)};
  api->m_anno->annotate_output_edges(f.rb1, nullptr, &sinks);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{102, 102, 102, 102}));
  EXPECT_EQ(delays_into(f.lut2->get_input_term_by_type(DB_DATAA)), (VESK_EDGE_DELAY{100, 80, 100, 80}));
  // All outputs: lut2's input A is 2 hops away and enters on pin A (+30).
  api->m_anno->annotate_output_edges(f.rb1, nullptr, nullptr);
  EXPECT_EQ(delays_into(f.lut2->get_input_term_by_type(DB_DATAA)), (VESK_EDGE_DELAY{174, 174, 174, 174}));
}

// With real locations on both ends, neither the per-atom call nor the whole-netlist pass replaces
// the hand delay 100/80.
TEST_F(ANNO_TEST, PlacedAtomsKeepTheHostsDelay) {
  auto api = f.make_api(VESK_POST_CLUSTER);
  f.rb1->set_location(0, 0);
  f.rb3->set_location(1, 0);
  api->m_anno->annotate_input_edges(f.rb3, nullptr);
  api->m_anno->annotate_all_edges();
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{100, 80, 100, 80}));
}

TEST_F(ANNO_TEST, OutputWithoutCoordinatesEndsTheCall) {
  auto api = f.make_api(VESK_POST_CLUSTER);
  // Estimated coordinates of (-1, -1) mean rb1 has no position, so annotating its outputs stops at
  // once and rb3 keeps 100/80.
  f.rb1->set_eplace_location(-1, -1);
  api->m_anno->annotate_output_edges(f.rb1, nullptr, nullptr);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{100, 80, 100, 80}));
}

TEST_F(ANNO_TEST, WithoutAnEstimatorNothingIsEstimatedOrWritten) {
  // The key is set before make_api so the new context is built without an estimator.
  cfg_set_value("vesk_pti_dem", "off");
  auto api = f.make_api(VESK_POST_CLUSTER);
  ASSERT_FALSE(api->m_anno->has_estimator());
  VESK_EDGE_DELAY out{1, 1, 1, 1};
  // The first four values are rb1's and rb3's positions; out starts non-zero to show the failed
  // estimate clears it.
  VESK_DELAY_HINT hint{2, 0, 2, 1};
  hint.iterm = d_of(f.rb3);
  EXPECT_EQ(api->m_anno->estimate_connection_delay(hint, out), 0);
  EXPECT_EQ(out, VESK_EDGE_DELAY{});
  api->m_anno->annotate_all_edges();
  api->m_anno->annotate_input_edges(f.rb3, nullptr);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{100, 80, 100, 80}));
}

TEST_F(ANNO_TEST, EstimateWithoutADriverIsZeroAndWithoutASinkAnError) {
  auto api = f.make_api(VESK_POST_CLUSTER);
  VESK_EDGE_DELAY out{1, 1, 1, 1};
  VESK_DELAY_HINT hint{0, 0, 0, 0};
  // A fresh LUT's input has no driver, so the estimate is 0 with zero delays; only a null term is
  // an internal error.
  hint.iterm = f.new_lut()->get_input_term_by_type(DB_DATAA);
  EXPECT_EQ(api->m_anno->estimate_connection_delay(hint, out), 0);
  EXPECT_EQ(out, VESK_EDGE_DELAY{});
  host_test::THROWING_INTERNAL_ERRORS throwing;
  hint.iterm = nullptr;
  EXPECT_THROW(api->m_anno->estimate_connection_delay(hint, out), host_test::INTERNAL_ERROR);
}

TEST_F(ANNO_TEST, UnsetPositionsReadAsZeroOnlyWhileTheUnitTesterRuns) {
  auto api = f.make_api(VESK_POST_CLUSTER);
  // unset carries -1 positions, origin the same hint at (0, 0), both into rb3.
  VESK_DELAY_HINT unset{-1, 0, -1, -1}, origin{0, 0, 0, 0};
  unset.iterm = origin.iterm = d_of(f.rb3);
  VESK_EDGE_DELAY out, at_origin;
  {
    // The throwing guard lives only for this block, so later calls run without it.
    host_test::THROWING_INTERNAL_ERRORS throwing;
    EXPECT_THROW(api->m_anno->estimate_connection_delay(unset, out), host_test::INTERNAL_ERROR);
  }
  // Restores the flag at scope end, so other tests in the process see the unit tester off.
  struct UNIT_ON {
    UNIT_ON() { VESK_UNIT::s_is_enabled = true; }
    ~UNIT_ON() { VESK_UNIT::s_is_enabled = false; }
  } unit_on;
  const int expected = api->m_anno->estimate_connection_delay(origin, at_origin);
  EXPECT_GT(expected, 0);
  EXPECT_EQ(api->m_anno->estimate_connection_delay(unset, out), expected);
  EXPECT_EQ(out, at_origin);
}

TEST_F(ANNO_TEST, PostQuenchWritesFourDelays) {
  // Post-quench keeps a minimum of four fifths: 102 * 4 / 5 = 81 by integer division.
  auto api = f.make_api(VESK_POST_QUENCH);
  api->m_anno->annotate_input_edges(f.rb3, nullptr);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{102, 81, 102, 81}));
}

TEST_F(ANNO_TEST, DeltaModeInAPlacementFixupKeepsTheHostsDelaysConsistent) {
  // These flows put the context in delta mode; they are reset at the end so later tests in the
  // process run without them.
  LESTO_RECOMPILE_OP::set_current_flows(true, true, false);
  auto api = f.make_api(VESK_POST_CLUSTER);
  ASSERT_TRUE(api->m_anno->use_curr_anno());
  // A first pass changes no delay; it remembers current minus estimate.
  api->m_anno->annotate_all_edges();
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{100, 80, 100, 80}));
  // rb3 moves two rows further: the estimate grows by 84, so does the delay.
  f.rb3->set_eplace_location(2, 3);
  api->m_anno->annotate_input_edges(f.rb3, nullptr);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{184, 164, 184, 164}));
  // A cleared delta gives the plain estimate.
  api->m_anno->clear_input_deltas(f.rb3);
  api->m_anno->annotate_input_edges(f.rb3, nullptr);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{186, 186, 186, 186}));
  LESTO_RECOMPILE_OP::set_current_flows(false, false, false);
}

// The stage's timing refresh estimates every edge whose ends have
// coordinates; one without keeps its delay.
TEST_F(ANNO_TEST, StageRefreshEstimatesEveryLocatedEdge) {
  // Set before make_api so the stage refresh already sees rb2 without coordinates.
  f.rb2->set_eplace_location(-1, -1);
  f.make_api(VESK_POST_CLUSTER);
  // Creating the AMU instance runs the stage's timing refresh.
  VESK_AMU::create_instance(true);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{102, 102, 102, 102}));
  EXPECT_EQ(delays_into(d_of(f.rb2)), (VESK_EDGE_DELAY{100, 80, 100, 80}));
  VESK_AMU::destroy_instance();
}

// The stage's timing refresh gives delta mode its starting values: atoms
// that do not move keep the host's delays through edits and their undo.
TEST_F(ANNO_TEST, DeltaModeStartsFromTheHostsDelaysAtTheStageRefresh) {
  LESTO_RECOMPILE_OP::set_current_flows(true, true, false);
  f.make_api(VESK_POST_CLUSTER);
  VESK_AMU::create_instance(true);
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_ITERM* lut2_a = f.lut2->get_input_term_by_type(DB_DATAA);
  const VESK_EDGE_DELAY host{100, 80, 100, 80};
  for (const CDB_ATOM_ITERM* iterm : {d_of(f.rb2), d_of(f.rb3), lut2_a}) EXPECT_EQ(delays_into(iterm), host);

  VESK_CTREE_MARKER* m = amu->ctree()->get_marker();
  // rb2 was three hops from lut2 (estimate 186, deltas -86 and -106); at (3, 2) it is five hops,
  // 270, so 184 and 164.
  amu->set_ble_location(f.rb2, 3, 2);  // two rows further from lut2: 84 ps more
  EXPECT_EQ(delays_into(d_of(f.rb2)), (VESK_EDGE_DELAY{184, 164, 184, 164}));
  amu->annotate_atom(f.rb3, true, false, false);  // unmoved
  EXPECT_EQ(delays_into(d_of(f.rb3)), host);
  // Going back to the marker undoes the move and its annotation; the marker is then released.
  amu->ctree()->goto_marker(m);
  amu->ctree()->free_marker(m);
  for (const CDB_ATOM_ITERM* iterm : {d_of(f.rb2), d_of(f.rb3), lut2_a}) EXPECT_EQ(delays_into(iterm), host);
  VESK_AMU::destroy_instance();
  LESTO_RECOMPILE_OP::set_current_flows(false, false, false);
}

TEST_F(ANNO_TEST, AnnoDeltaTakesTheMaximumAndTheMinimum) {
  LESTO_RECOMPILE_OP::set_current_flows(true, true, false);
  auto api = f.make_api(VESK_POST_CLUSTER);
  TDB_NODE* node = f.d_node(f.rb3);
  // The second value becomes the minimum of both transitions: 10 and -5 give {10, -5, 10, -5}.
  api->set_anno_delta(node, 10, -5);
  EXPECT_EQ(api->m_anno->get_delta(node), (VESK_EDGE_DELAY{10, -5, 10, -5}));
  // Beyond the stored deltas a node reads as zeros.
  EXPECT_EQ(api->m_anno->get_delta(f.tdb->get_node(f.tdb->get_node_count() - 1)), VESK_EDGE_DELAY{});
  LESTO_RECOMPILE_OP::set_current_flows(false, false, false);
}

TEST_F(ANNO_TEST, TableModeLooksUpKindsAndTheLutInputOverride) {
  // Set before the context is made so table mode reads the override at creation.
  cfg_set_value("vesk_mirel_lut_input", "2");
  auto api = f.make_api(VESK_PRE_APL_BLE);
  // Two typical hops (60 + 84), plus the pin entry of input C (20) instead of A (30).
  api->m_anno->annotate_input_edges(f.lut2, nullptr);
  EXPECT_EQ(delays_into(f.lut2->get_input_term_by_type(DB_DATAA)), (VESK_EDGE_DELAY{164, 164, 164, 164}));
  // rb3 sits one grid step from rb1 yet gets the same two typical hops, 60 + 84 = 144, with no pin
  // entry added.
  api->m_anno->annotate_input_edges(f.rb3, nullptr);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{144, 144, 144, 144}));
}

// Moves rb2's data input from the slow lut2 to rb1 directly.
void move_rb2_to_rb1(VESK_TIMING_FIXTURE& f) {
  CDB_ATOM_NETLIST& netlist = *f.design->netlist();
  // The data input is freed from lut2 before rb1's output is connected to it.
  netlist.disconnect(d_of(f.rb2));
  netlist.connect(q_of(f.rb1), d_of(f.rb2));
}

TEST_F(ANNO_TEST, CommittedBatchRetimesTheEditAgainstHandValues) {
  cfg_set_value("vesk_use_tdc_taint", "on");
  auto api = f.make_api(VESK_POST_CLUSTER);
  move_rb2_to_rb1(f);
  // lut2 lost a load and rb1 gained one; both outputs are recorded so the batch re-times their
  // loads.
  api->record_modified_oterm(f.lut2->get_single_oterm());
  api->record_modified_oterm(q_of(f.rb1));
  VESK_WNS_MAP map;
  // Reading the map applies the recorded changes before any slack is reported.
  api->get_wns_map(map);
  // rb1's loads are re-estimated at 102: rb2 800 - (100 + 102 + 50) = 548,
  // rb3 1100 - 252 = 848; rb3's hold 80 + 102 - 30 - 300 = -148.
  const VESK_WNS_MAP expected{{{0, 0, 0, 0}, {0, 450, 0}}, {{1, 1, 1, 1}, {0, 548, 0}}};
  EXPECT_EQ(map, expected);
  // No domain has negative slack any more, so the cost is 0.
  EXPECT_EQ(vesk_get_wns_cost(map), 0);
  // rb3's setup slack 848 minus the worst of its clock, 548, gives the margin 300.
  EXPECT_EQ(api->get_iterm_margin(d_of(f.rb3), map), 300);
  // rb2's hold: minimum arrival 80 + 102 minus hold 30 with a zero clock edge gives 152.
  EXPECT_EQ(api->get_atom_worst_hold_slack(f.rb2, true, INT_MIN), 152);
  EXPECT_EQ(api->get_atom_worst_hold_slack(f.rb3, true, INT_MIN), -148);
}

// The whole timing after the edit, in the given mode, with the model's delays.
struct TIMING_RESULT {
  // The WNS map plus rb3's margin and the hold slacks of rb2 and rb3, compared as a whole.
  VESK_WNS_MAP map;
  int margin_rb3, hold_rb2, hold_rb3;
  bool operator==(const TIMING_RESULT&) const = default;
};

// Lets gtest print a differing result; only the first key field and the three values of each entry
// are printed.
std::ostream& operator<<(std::ostream& out, const TIMING_RESULT& r) {
  for (const auto& [key, values] : r.map) out << "{" << key[0] << ": " << values[0] << " " << values[1] << " " << values[2] << "} ";
  return out << "margin " << r.margin_rb3 << " hold " << r.hold_rb2 << " " << r.hold_rb3;
}

TIMING_RESULT edit_in_mode(bool tainting) {
  // Without hand timing, so all delays come from the host's model.
  VESK_TIMING_FIXTURE f(false);
  // Taint mode is chosen before make_api, since the context is created under it.
  cfg_set_value("vesk_use_tdc_taint", tainting ? "on" : "off");
  auto api = f.make_api(VESK_POST_QUENCH);
  move_rb2_to_rb1(f);
  // Batched mode only records changed outputs; immediate mode is told of each disconnect and
  // connect as it happens.
  if (tainting) {
    api->record_modified_oterm(f.lut2->get_single_oterm());
    api->record_modified_oterm(q_of(f.rb1));
  } else {
    api->notify_disconnect(d_of(f.rb2));
    api->notify_connect(q_of(f.rb1), nullptr, d_of(f.rb2));
  }
  TIMING_RESULT r;
  api->get_wns_map(r.map);
  r.margin_rb3 = api->get_iterm_margin(d_of(f.rb3), r.map);
  r.hold_rb2 = api->get_atom_worst_hold_slack(f.rb2, true, INT_MIN);
  r.hold_rb3 = api->get_atom_worst_hold_slack(f.rb3, true, INT_MIN);
  return r;
}

// The three results must match field by field, including every entry of the WNS map.
TEST(TimingModes, ImmediateAndBatchedEditsGiveTheSameTimingAsAFreshBuild) {
  const TIMING_RESULT immediate = edit_in_mode(false);
  const TIMING_RESULT batched = edit_in_mode(true);
  EXPECT_EQ(immediate, batched);
  // A timing netlist built from the edited netlist.
  VESK_TIMING_FIXTURE f(false);
  move_rb2_to_rb1(f);
  // The timing netlist is rebuilt after the edit, and make_api follows it so the context is made
  // over the new netlist.
  f.tdb = tdc_create_timing_netlist(*f.design, 2);
  auto api = f.make_api(VESK_POST_QUENCH);
  TIMING_RESULT fresh;
  api->get_wns_map(fresh.map);
  fresh.margin_rb3 = api->get_iterm_margin(d_of(f.rb3), fresh.map);
  fresh.hold_rb2 = api->get_atom_worst_hold_slack(f.rb2, true, INT_MIN);
  fresh.hold_rb3 = api->get_atom_worst_hold_slack(f.rb3, true, INT_MIN);
  EXPECT_EQ(immediate, fresh);
}

TEST_F(ANNO_TEST, ImmediateEditsRefuseHierarchicalAtomsAndTaintingMode) {
  auto api = f.make_api(VESK_POST_CLUSTER);
  // A port atom is hierarchical, which immediate edits reject.
  CDB_ATOM_NODE* port = f.design->netlist()->create_node(CDB_ATOM_PORT, "p");
  CDB_ATOM_ITERM* port_in = port->create_input_term(DB_DATA_IN);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    api->notify_disconnect(port_in);
    FAIL();
  } catch (const host_test::INTERNAL_ERROR& e) {
    // The check's text identifies which assertion fired.
    EXPECT_EQ(e.expression, "!cdb_is_hierarchical(iterm->get_my_node())");
  }
  // A hierarchical input without leaf loads: nothing is forwarded.
  api->notify_connect(q_of(f.rb1), nullptr, port_in);
  cfg_set_value("vesk_use_tdc_taint", "on");
  auto tainting = f.make_api(VESK_POST_CLUSTER);
  // A context in taint mode refuses this immediate notification with an internal error.
  EXPECT_THROW(tainting->notify_comb_out_changed(f.lut1->get_single_oterm()), host_test::INTERNAL_ERROR);
}
}  // namespace

namespace {
TEST_F(ANNO_TEST, MovedLoadIsForwardedAndSeenByTheTracker) {
  auto api = f.make_api(VESK_POST_CLUSTER);
  // Tracking starts from an empty set, so only this edit's flops are reported.
  api->track_changed_flops(true, true);
  api->reset_changed_flops();
  // ra3's data input moves from ra1 to lut1.
  CDB_ATOM_NETLIST& netlist = *f.design->netlist();
  netlist.disconnect(d_of(f.ra3));
  netlist.connect(f.lut1->get_single_oterm(), d_of(f.ra3));
  // Moves the timing edge's source from ra1's output to lut1's output without rebuilding the net.
  api->notify_move_load(f.lut1->get_single_oterm(), d_of(f.ra3));
  EXPECT_EQ(net_edge_into(d_of(f.ra3))->get_src_node(), f.node_of(f.lut1->get_single_oterm()));
  // Exactly one flop is affected, ra1, the register that feeds lut1.
  const VESK_FLOP_MAP* affected = api->trace_affected_flops(false, false);
  ASSERT_NE(affected, nullptr);
  EXPECT_EQ(affected->size(), 1u);
  EXPECT_EQ(affected->count(f.ra1->get_id()), 1u);
  api->track_changed_flops(false, false);
}

TEST_F(ANNO_TEST, ReconnectToTheSavedSourceAndReannotate) {
  auto api = f.make_api(VESK_POST_CLUSTER);
  // ra1's output node is kept to hand back when reconnecting, so the edge is rebuilt from the same
  // timing node.
  TDB_NODE* saved = f.q_node(f.rb1);
  CDB_ATOM_NETLIST& netlist = *f.design->netlist();
  netlist.disconnect(d_of(f.rb3));
  // The interconnect edge into rb3 is removed, so net_edge_into reads null.
  api->notify_disconnect(d_of(f.rb3));
  EXPECT_EQ(net_edge_into(d_of(f.rb3)), nullptr);
  netlist.connect(q_of(f.rb1), d_of(f.rb3));
  api->notify_connect(q_of(f.rb1), saved, d_of(f.rb3));
  ASSERT_NE(net_edge_into(d_of(f.rb3)), nullptr);
  EXPECT_EQ(net_edge_into(d_of(f.rb3))->get_src_node(), saved);
  // The rebuilt edge is annotated with the one-hop estimate rather than keeping a hand delay.
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{102, 102, 102, 102}));
}

TEST_F(ANNO_TEST, BatchedNewLutGetsItsTimingCell) {
  cfg_set_value("vesk_use_tdc_taint", "on");
  auto api = f.make_api(VESK_POST_CLUSTER);
  CDB_ATOM_NODE* lut = f.new_lut();
  f.design->netlist()->connect(q_of(f.rb1), lut->get_input_term_by_type(DB_DATAA));
  // Both the new atom and rb1's changed output are recorded; get_wns_map then builds the LUT's
  // timing cell.
  api->record_new_atom(lut);
  api->record_modified_oterm(q_of(f.rb1));
  VESK_WNS_MAP map;
  api->get_wns_map(map);
  EXPECT_NE(api->get_iterm_node(lut->get_input_term_by_type(DB_DATAA)), nullptr);
  ASSERT_FALSE(f.design->fitcc_env().u2b2_calls().empty());
  // The host's last update call for the batch is of the tainted kind.
  EXPECT_EQ(f.design->fitcc_env().u2b2_calls().back().kind, FITCC_U2B2_CALL::TAINTED);
}
}  // namespace

namespace {
TEST_F(ANNO_TEST, CopyOfARegisterInheritsTheInputDeltas) {
  LESTO_RECOMPILE_OP::set_current_flows(true, true, false);
  auto api = f.make_api(VESK_POST_CLUSTER);
  CDB_ATOM_NETLIST& netlist = *f.design->netlist();
  // A hand-made copy of ra3: data from ra1, clock from clk_a, added to the timing netlist
  // incrementally.
  CDB_ATOM_NODE* copy = netlist.create_node(CDB_ATOM_FF, "ra3_copy");
  copy->create_output_term(DB_REG_OUT);
  netlist.connect(q_of(f.ra1), copy->create_input_term(DB_DATA_IN));
  netlist.connect(f.clk_a, copy->create_input_term(DB_CLOCK));
  api->m_tdc_incr->add_atom(copy);
  // ra3's data-input delta 12/7 is what the copy should inherit.
  api->set_anno_delta(f.d_node(f.ra3), 12, 7);
  // Inheritance goes from output to output; the copy's data-input node then reads ra3's delta.
  api->m_anno->inherit_deltas(q_of(f.ra3), q_of(copy));
  EXPECT_EQ(api->m_anno->get_delta(f.d_node(copy)), (VESK_EDGE_DELAY{12, 7, 12, 7}));
  LESTO_RECOMPILE_OP::set_current_flows(false, false, false);
}
}  // namespace

namespace {
// The data input of a register takes the dedicated path exactly when the LUT
// of its own half-ALE drives it, as the host's commit and timing have it: a
// LUT in the other half of the same ALE (where the fragment rule puts the
// register of a six-input LUT) gives an ordinary connection. The estimate
// equals what the host's timing gives the same connection.
TEST(PostQuenchEstimate, ARegisterFedByTheLutOfItsOwnHalfAleIsADedicatedConnection) {
  struct CASE {
    const char* name;
    int lut_inputs, lut_slot, reg_slot;
    bool dedicated;
  };
  // Each case names the LUT's input count, the LUT and register slots in LAB (1, 0), and whether
  // the connection is dedicated.
  for (const CASE& c : {CASE{"own half", 1, 0, 1, true}, CASE{"six inputs, other half", 6, 0, 4, false},
                        CASE{"other half", 1, 3, 1, false}}) {
    // Each iteration resets the process and tears down its context, timing netlist and process at
    // the end, so cases do not share state.
    VESK_PROCESS_RESET reset;
    DESIGN_BUILDER b;
    CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
    CDB_ATOM_NODE* in = b.input("in");
    CDB_ATOM_NODE* lut = c.lut_inputs == 6 ? b.lut("l", {in, in, in, in, in, in}, 0x1) : b.lut("l", {in}, 0x1);
    CDB_ATOM_NODE* reg = b.reg("r", lut, clk);
    b.place(lut, 1, 0, c.lut_slot);
    b.place(reg, 1, 0, c.reg_slot);
    HOST_DESIGN* design = b.make_current();
    tdc_create_timing_netlist(*design, 2);
    vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
    VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_DELAY_HINT hint{1, 0, 1, 0};
    const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
    // The source and sink LABs and ALEs come from the lab manager, not from the hint's
    // coordinates.
    hint.src_lab = labs->lab_of_atom(lut, &hint.src_ale);
    hint.sink_lab = labs->lab_of_atom(reg, &hint.sink_ale);
    hint.iterm = d_of(reg);
    VESK_EDGE_DELAY out;
    const int estimate = api->m_anno->estimate_connection_delay(hint, out);
    // The family's dedicated connection: 15 ps, minimum four fifths of it.
    if (c.dedicated) EXPECT_EQ(out, (VESK_EDGE_DELAY{15, 12, 15, 12})) << c.name;
    else EXPECT_GT(estimate, 15) << c.name;
    // Whatever path is chosen, the estimate equals the host's maximum for the same connection.
    EXPECT_EQ(estimate, pti_connection_max_delay(DEV_FAMILY_MORROWDALE,
                                                 pti_describe_connection(lut->get_single_oterm(), d_of(reg))))
        << c.name;
    if (c.dedicated) {
      // A candidate place for the register in another ALE is ordinary.
      VESK_DELAY_HINT elsewhere = hint;
      // The next ALE in the same LAB is a candidate place outside the LUT's own ALE.
      elsewhere.sink_ale = hint.sink_ale + 1;
      EXPECT_GT(api->m_anno->estimate_connection_delay(elsewhere, out), 15);
      // Without the LUT check and outside one ALE it is an ordinary connection.
      hint.no_lut_check = true;
      hint.src_lab = hint.sink_lab = -1;
      EXPECT_GT(api->m_anno->estimate_connection_delay(hint, out), 15);
    }
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }
}
}  // namespace

namespace {
// The LABs' positions win over what the hint says: a LUT and its register in
// LABs three columns apart, the register's coordinates in the hint stale.
TEST(LabEstimate, LabPositionsOverrideStaleCoordinates) {
  VESK_PROCESS_RESET reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
  CDB_ATOM_NODE* lut = b.lut("l", {b.input("in")}, 0x1);
  CDB_ATOM_NODE* reg = b.reg("r", lut, clk);
  b.place(lut, 1, 0, 0);
  b.place(reg, 1, 0, 1);
  HOST_DESIGN* design = b.make_current();
  FMAIN_LAB_MANAGER* labs = design->facade().get_lab_mgr();
  // A second LAB at column 4; the register is moved into it while the hint still says column 1.
  const int far_lab = labs->add_lab(4, 0);
  labs->add_atom_to_lab(reg, far_lab, 0, 1);
  tdc_create_timing_netlist(*design, 2);
  vesk_create_design(VESK_POST_CLUSTER, VESK_OPTIONS{});
  VESK_ANNO* anno = VESK_DESIGN::Get()->m_tdb_api->m_anno.get();
  VESK_EDGE_DELAY with_labs, with_coordinates, stale;
  VESK_DELAY_HINT hint{1, 0, 1, 0};  // the register's old place
  hint.iterm = d_of(reg);
  hint.src_lab = labs->lab_of_atom(lut, &hint.src_ale);
  hint.sink_lab = labs->lab_of_atom(reg, &hint.sink_ale);
  // Three hops on this family: 60 + 3 * 42.
  EXPECT_EQ(anno->estimate_connection_delay(hint, with_labs), 186);
  VESK_DELAY_HINT real{1, 0, 4, 0};
  real.iterm = d_of(reg);
  // Coordinates that match the LABs give the same three-hop 186 and the same four delays.
  EXPECT_EQ(anno->estimate_connection_delay(real, with_coordinates), 186);
  EXPECT_EQ(with_labs, with_coordinates);
  hint.src_lab = hint.sink_lab = -1;
  // With no LABs the stale coordinates (one column, no hop) decide, giving a different estimate.
  EXPECT_NE(anno->estimate_connection_delay(hint, stale), 186);
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  host_test::reset_process();
}

TEST_F(ANNO_TEST, PostQuenchLeavesInRoutingRegistersAlone) {
  auto api = f.make_api(VESK_POST_QUENCH);
  // Listing rb3 among the in-routing registers makes post-quench annotation skip it.
  VESK_DESIGN::Get()->m_rfpar_regs.insert(f.rb3);
  api->m_anno->annotate_input_edges(f.rb3, nullptr);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{100, 80, 100, 80}));
  // A preserved load ends an output annotation.
  api->m_anno->annotate_output_edges(f.rb1, nullptr, nullptr);
  EXPECT_EQ(delays_into(d_of(f.rb3)), (VESK_EDGE_DELAY{100, 80, 100, 80}));
}

TEST_F(ANNO_TEST, ClockDelaySettingIsBatchedForThePortMappingUpdate) {
  auto api = f.make_api(VESK_POST_ROUTE);
  // A request of 3 is read back through the host interface as 4.
  api->set_atom_enum_data(f.rb3, 3);
  int value = -1;
  ASSERT_TRUE(cga_current_interface()->get_enum_data(f.rb3, CGA_ENUM_DATA_CLOCK_DELAY, value));
  EXPECT_EQ(value, 4);
  VESK_WNS_MAP map;
  // Reading the map sends the batched change as exactly one update call, for rb3's location only.
  api->get_wns_map(map);
  const auto& calls = f.design->fitcc_env().u2b2_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].locations, std::set<unsigned>{f.rb3->get_location_index()});
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    // A null node fails the setter's assertion, checked by its text.
    api->set_atom_enum_data(nullptr, 1);
    FAIL();
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "node != nullptr");
  }
}
}  // namespace
