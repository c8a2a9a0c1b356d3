// Changed-register tracking and the cone traces on the hand-timed fixture.
#include <gtest/gtest.h>

#include "cga/cga.h"
#include "timing/vesk_tdb_api.h"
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
