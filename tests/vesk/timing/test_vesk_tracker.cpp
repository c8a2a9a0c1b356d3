// Changed-register tracking and the cone traces on the hand-timed fixture.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "cga/cga.h"
#include "design/vesk_node_kind.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "timing/vesk_tracer.h"
#include "timing/vesk_tracker.h"
#include "host_test/host_test.h"
#include "sta/sta.h"
#include "vesk_timing_fixture.h"

namespace {
class TRACKER_TEST : public ::testing::Test {
 protected:
  VESK_TIMING_FIXTURE f;
  VESK_TDB_API* api = f.make_api();

  static std::vector<std::string> names(const VESK_FLOP_MAP* flops) {
    std::vector<std::string> out;
    for (const auto& [id, atom] : *flops) out.push_back(atom->get_name());
    return out;
  }
  TDB_EDGE* net_edge_into(TDB_NODE* node) { return *node->fanin_edges().begin(); }
};

using NAMES = std::vector<std::string>;

TEST_F(TRACKER_TEST, AnIncompleteTrackerGivesNoAnswerUntilReset) {
  api->track_changed_flops(true, true);
  EXPECT_EQ(api->trace_affected_flops(false, false), nullptr);
  api->reset_changed_flops();
  ASSERT_NE(api->trace_affected_flops(false, false), nullptr);
  EXPECT_TRUE(api->trace_affected_flops(false, false)->empty());
  api->track_changed_flops(false, false);
}

TEST_F(TRACKER_TEST, MovedLoadAffectsExactlyTheRegistersDrivingBothSides) {
  api->track_changed_flops(true, true);
  api->reset_changed_flops();
  // Move rb2's data input from lut2 to ra1: the edge swaps its source.
  f.tdb->swap_src_node(net_edge_into(f.d_node(f.rb2)), f.q_node(f.ra1));
  EXPECT_EQ(names(api->trace_affected_flops(false, false)), (NAMES{"ra1", "rb1"}));
  api->track_changed_flops(false, false);
}

TEST_F(TRACKER_TEST, DeletedEdgeAndDeletedNode) {
  api->track_changed_flops(true, true);
  api->reset_changed_flops();
  f.tdb->delete_edge(net_edge_into(f.d_node(f.ra2)));
  EXPECT_EQ(names(api->trace_affected_flops(false, false)), (NAMES{"ra1"}));
  // Deleting ra3's data pin records its source and forgets the pin itself.
  VESK_TRACKER tracker(f.tdb);
  tracker.set_attached(true);
  tracker.reset();
  TDB_NODE* ra3_d = f.d_node(f.ra3);
  const int ra3_d_id = ra3_d->get_id();
  f.tdb->delete_node(ra3_d);
  EXPECT_EQ(tracker.recorded_ids().count(ra3_d_id), 0u);
  EXPECT_EQ(tracker.recorded_ids().count(f.q_node(f.ra1)->get_id()), 1u);
  api->track_changed_flops(false, false);
}

TEST_F(TRACKER_TEST, AttachingTwiceKeepsTheRecordedIds) {
  VESK_TRACKER tracker(f.tdb);
  tracker.set_attached(true);
  tracker.reset();
  f.tdb->delete_edge(net_edge_into(f.d_node(f.ra2)));
  const auto recorded = tracker.recorded_ids();
  tracker.set_attached(true);
  EXPECT_EQ(tracker.recorded_ids(), recorded);
  EXPECT_FALSE(tracker.is_incomplete());
  tracker.set_attached(false);
  EXPECT_TRUE(tracker.recorded_ids().empty());
  EXPECT_TRUE(tracker.is_incomplete());
}

TEST_F(TRACKER_TEST, ChangedFlopsDownstreamOfTrackedRegisters) {
  EXPECT_TRUE(api->get_changed_flops(true)->empty());
  ASSERT_NE(api->get_single_clock_edge(f.ra1), nullptr);  // tracks ra1
  EXPECT_EQ(names(api->get_changed_flops(true)), (NAMES{"ra1", "ra2", "ra3"}));
  EXPECT_EQ(names(api->trace_affected_flops(true, false)), NAMES{});  // ra1's data comes from a pad
  api->reset_changed_flops();
  EXPECT_TRUE(api->get_changed_flops(true)->empty());
}

TEST_F(TRACKER_TEST, AffectedFlopsFromTheAnalysersRecord) {
  api->track_changed_flops(true, true);
  api->reset_changed_flops();
  // A slower lut2 changes rb2's slack: the analyser records rb2; its data
  // cone is driven by rb1.
  VESK_TIMING_FIXTURE::set_delay(*f.node_of(f.lut2->get_single_oterm())->fanin_edges().begin(), 800, 640);
  sta_increm_update_timing();
  EXPECT_EQ(names(api->get_changed_flops(false)), (NAMES{"rb2"}));
  EXPECT_EQ(names(api->trace_affected_flops(false, true)), (NAMES{"rb1"}));
  api->track_changed_flops(false, false);
}

TEST_F(TRACKER_TEST, TracesStopAtRegistersAndSkipClockInputs) {
  VESK_FLOP_MAP out;
  // Backward from rb3's clock pin: nothing; from its data pin: rb1.
  vesk_trace_fanin_flops(f.tdb, {f.node_of(f.rb3->get_input_term_by_type(DB_CLOCK))->get_id()}, out);
  EXPECT_TRUE(out.empty());
  vesk_trace_fanin_flops(f.tdb, {f.d_node(f.rb3)->get_id()}, out);
  EXPECT_EQ(names(&out), (NAMES{"rb1"}));
  // Forward from rb1's output reaches rb2 through lut2 and rb3 directly.
  out.clear();
  vesk_trace_fanout_flops(f.tdb, {f.q_node(f.rb1)->get_id()}, out);
  EXPECT_EQ(names(&out), (NAMES{"rb1", "rb2", "rb3"}));
}

TEST_F(TRACKER_TEST, ForwardTraceThroughARegisterLoopRecordsItOnce) {
  // ra2's output feeds lut1 back: ra1 -> lut1 -> ra2 -> lut1.
  f.tdb->create_edge(f.q_node(f.ra2), f.node_of(f.lut1->get_input_term_by_type(DB_DATAA)),
                     TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE);
  VESK_FLOP_MAP out;
  vesk_trace_fanout_flops(f.tdb, {f.q_node(f.ra2)->get_id()}, out);
  EXPECT_EQ(names(&out), (NAMES{"ra2"}));
}

TEST_F(TRACKER_TEST, UnresolvedStartAndEdgeIds) {
  EXPECT_EQ(vesk_get_tdb_edge(f.tdb, -1), nullptr);
  EXPECT_EQ(vesk_get_tdb_edge(f.tdb, f.tdb->get_edge_count()), nullptr);
  TDB_EDGE* edge = net_edge_into(f.d_node(f.ra2));
  const int id = edge->get_id();
  EXPECT_EQ(vesk_get_tdb_edge(f.tdb, id), edge);
  f.tdb->delete_edge(edge);
  EXPECT_EQ(vesk_get_tdb_edge(f.tdb, id), nullptr);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  VESK_FLOP_MAP out;
  EXPECT_THROW(vesk_trace_fanout_flops(f.tdb, {f.tdb->get_node_count()}, out), host_test::INTERNAL_ERROR);
}
}  // namespace

namespace {
// Plain breadth-first references of the two traces, with a fresh visited set
// each: a register records where its output node is reached; a backward trace
// starts nowhere from a clock input and never enters a register's internal
// nodes; a forward one enters them only from one of the register's own
// inputs, and passes a register output only at the start.
CDB_ATOM_NODE* reference_register(const TDB_NODE* node) {
  CDB_ATOM_NODE* atom = node->get_oterm() ? node->get_oterm()->get_my_node() : nullptr;
  return atom && atom->is_ff() && !vesk_is_bypassed_ff(atom) ? atom : nullptr;
}

VESK_FLOP_MAP reference_fanin(TDB_NODE* start) {
  VESK_FLOP_MAP out;
  const CDB_ATOM_ITERM* iterm = vesk_node_iterm(start);
  if (iterm && iterm->get_port_type() == DB_CLOCK) return out;
  std::set<TDB_NODE*> seen;
  std::deque<TDB_NODE*> open{start};
  for (; !open.empty(); open.pop_front()) {
    TDB_NODE* node = open.front();
    if (node->is_register_kind()) continue;
    if (CDB_ATOM_NODE* reg = reference_register(node)) {
      out.emplace(static_cast<int>(reg->get_id()), reg);
      continue;
    }
    if (!seen.insert(node).second) continue;
    for (TDB_EDGE* edge : node->fanin_edges()) open.push_back(edge->get_src_node());
  }
  return out;
}

VESK_FLOP_MAP reference_fanout(TDB_NODE* start) {
  VESK_FLOP_MAP out;
  std::set<TDB_NODE*> seen;
  struct STEP {
    TDB_NODE* node;
    bool first, may_enter;
  };
  std::deque<STEP> open{{start, true, true}};
  for (; !open.empty(); open.pop_front()) {
    const STEP step = open.front();
    if (!step.may_enter && step.node->is_register_kind()) continue;
    if (CDB_ATOM_NODE* reg = reference_register(step.node)) {
      out.emplace(static_cast<int>(reg->get_id()), reg);
      if (!step.first) continue;
    }
    if (!seen.insert(step.node).second) continue;
    const CDB_ATOM_ITERM* iterm = vesk_node_iterm(step.node);
    const CDB_ATOM_NODE* atom = iterm ? iterm->get_my_node() : nullptr;
    const bool enter = atom && atom->is_ff() && atom->get_output_term_by_type(DB_REG_OUT);
    for (TDB_EDGE* edge : step.node->fanout_edges()) open.push_back({edge->get_dst_node(), false, enter});
  }
  return out;
}

// Every node as a start, one trace after the other, so that each trace
// follows others over the same nodes.
void expect_traces_match_reference(TDB_NETLIST* tdb) {
  for (int id = 0; id < tdb->get_node_count(); ++id) {
    TDB_NODE* node = tdb->get_node(id);
    if (!node) continue;
    VESK_FLOP_MAP in, out;
    vesk_trace_fanin_flops(tdb, {id}, in);
    vesk_trace_fanout_flops(tdb, {id}, out);
    EXPECT_EQ(in, reference_fanin(node)) << "node " << id;
    EXPECT_EQ(out, reference_fanout(node)) << "node " << id;
  }
}

TEST_F(TRACKER_TEST, TracesMatchAPlainReferenceFromEveryNode) {
  expect_traces_match_reference(f.tdb);
  // A register loop (ra2 back into lut1) and a node made after the traces
  // above, fed by rb1 and feeding ra3's data pin.
  f.tdb->create_edge(f.q_node(f.ra2), f.node_of(f.lut1->get_input_term_by_type(DB_DATAA)),
                     TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE);
  TDB_NODE* extra = f.tdb->create_node(TDB_NODE_SPEC{.name = "extra"}, nullptr, TDB_CELL_ROLE_BURIED);
  f.tdb->create_edge(f.q_node(f.rb1), extra, TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE);
  f.tdb->create_edge(extra, f.d_node(f.ra3), TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE);
  expect_traces_match_reference(f.tdb);
  VESK_FLOP_MAP in;
  vesk_trace_fanin_flops(f.tdb, {extra->get_id()}, in);
  EXPECT_EQ(names(&in), (NAMES{"rb1"}));
}

TEST_F(TRACKER_TEST, BypassedRegistersAreNeverRecorded) {
  cga_current_interface()->set_bool_data(f.rb2, CGA_BOOL_DATA_FF_BYPASS, true);
  VESK_FLOP_MAP out;
  vesk_trace_fanout_flops(f.tdb, {f.q_node(f.rb1)->get_id()}, out);
  EXPECT_EQ(names(&out), (NAMES{"rb1", "rb3"}));
  // Backward, a bypassed driver ends the trace at its internal node.
  cga_current_interface()->set_bool_data(f.rb1, CGA_BOOL_DATA_FF_BYPASS, true);
  out.clear();
  vesk_trace_fanin_flops(f.tdb, {f.d_node(f.rb3)->get_id()}, out);
  EXPECT_TRUE(out.empty());
}
}  // namespace
