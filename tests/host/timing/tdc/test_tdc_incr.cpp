// Edits through TDC_INCR: callbacks, incremental equal to full, and equal to
// a timing netlist built afresh from the edited atom netlist.
#include <gtest/gtest.h>

#include <random>

#include "host_test/host_test.h"
#include "sta/sta.h"
#include "pti/pti_dem_misc.h"
#include "tdc/tdc_incr.h"
#include "tdc_fixture.h"
#include "vesk_test_support.h"

namespace {

// The tests share the HOST_PROCESS_TEST base; several also reset the process themselves.
class TdcIncr : public HOST_PROCESS_TEST {};

// Records the name of each callback in firing order, so a test can compare the whole sequence.
class RECORDER : public TDB_CALLBACK_INTERFACE {
 public:
  std::vector<std::string> seen;
  void tdb_callback_edge_create(TDB_EDGE*, TDB_NETLIST*) override { seen.push_back("edge_create"); }
  void tdb_callback_edge_delete(TDB_EDGE*, TDB_NETLIST*) override { seen.push_back("edge_delete"); }
  void tdb_callback_edge_swap_src_node(TDB_EDGE*, TDB_NODE*, TDB_NETLIST*) override {
    seen.push_back("swap_src");
  }
  void tdb_callback_node_delete(TDB_NODE*) override { seen.push_back("node_delete"); }
  void tdb_callback_edge_was_marked_as_duplicate(TDB_EDGE*, TDB_EDGE*) override {
    seen.push_back("edge_duplicate");
  }
};

TEST_F(TdcIncr, EditsFireTheCallbacksInOrder) {
  TDC_FIXTURE f;
  CDB_ATOM_NODE* r1 = f.reg("r1", 0, 0);
  CDB_ATOM_NODE* r2 = f.reg("r2", 1, 0);
  CDB_ATOM_NODE* l = f.lut("l", 2, 0, 2);
  f.connect(r1, f.in(l, 0));
  TDB_NETLIST* tdb = f.build();
  RECORDER rec;
  // Observes every callback type for the edits below.
  for (int type = 0; type < TDB_CALLBACK_TYPE_COUNT; ++type) tdb->attach_or_detach_observer(&rec, type, true);
  auto incr = TDC_INCR::create_tdc_incr(&f.netlist, tdb, nullptr);

  // Each edit is applied to the atom netlist first and then mirrored to TDC_INCR, which sees the
  // netlist already changed.
  f.netlist.connect(f.out(r2), f.in(l, 1));
  incr->connect(f.out(r2), f.in(l, 1));
  f.netlist.connect(f.out(r2), f.in(l, 0));
  incr->move_load(f.out(r2), f.in(l, 0));
  // r2's output node is captured before the disconnect so that connect_to_saved_source can
  // reattach l's pin B to it.
  TDB_NODE* saved = tdb->get_tdb_node_from_oterm(f.out(r2));
  f.netlist.disconnect(f.in(l, 1));
  incr->disconnect(f.in(l, 1));
  incr->connect_to_saved_source(saved, f.in(l, 1));
  incr->remove_input(nullptr, f.in(l, 1));
  const std::vector<std::string> expected = {"edge_create", "swap_src",    "edge_delete",
                                             "edge_create", "edge_delete", "edge_delete",
                                             "node_delete"};
  // Connect, move_load, disconnect, reconnect to the saved source and remove_input together must
  // produce exactly this sequence of seven events.
  EXPECT_EQ(rec.seen, expected);
  tdb->verify();
  // The recorder lives on the stack, so it is detached before it goes out of scope.
  for (int type = 0; type < TDB_CALLBACK_TYPE_COUNT; ++type) tdb->attach_or_detach_observer(&rec, type, false);
}

// Hand-set delays of 777 and 700 differ from the model. Getting them back after the reconnect
// shows that the saved source restores the old edge delays instead of recomputing them.
TEST_F(TdcIncr, SavedSourceRestoresTheEdgeDelays) {
  TDC_FIXTURE f;
  CDB_ATOM_NODE* r1 = f.reg("r1", 0, 0);
  CDB_ATOM_NODE* l = f.lut("l", 5, 5, 1);
  f.connect(r1, f.in(l, 0));
  TDB_NETLIST* tdb = f.build();
  auto incr = TDC_INCR::create_tdc_incr(&f.netlist, tdb, nullptr);
  tdb->get_ic_edge_to_iterm(f.in(l, 0))->set_4_delays({777, 700, 777, 700}, 0);
  TDB_NODE* source = tdb->get_tdb_node_from_oterm(f.out(r1));
  incr->disconnect(f.in(l, 0));
  EXPECT_EQ(tdb->get_ic_edge_to_iterm(f.in(l, 0)), nullptr);
  incr->connect_to_saved_source(source, f.in(l, 0));
  EXPECT_EQ(tdb->get_ic_edge_to_iterm(f.in(l, 0))->get_4_delays(0), (TDB_4_DELAYS{777, 700, 777, 700}));
}

// Random connect, disconnect and move-load sequences on a generated design.
TEST_F(TdcIncr, RandomEditSequencesEqualFullAndFreshBuilds) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    host_test::reset_process();
    std::mt19937 rng(seed);
    // Picks uniformly from 0 to n-1. Fixed seeds 1 to 8 make each sequence repeatable.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    TDC_FIXTURE f;
    std::vector<CDB_ATOM_NODE*> drivers;  // registers first, then LUTs in rank order
    // A load may only take drivers created before it, so LUT inputs never form a combinational
    // loop. For example, LUT 2 has a limit of 8: the six registers plus LUTs 0 and 1.
    std::vector<std::pair<CDB_ATOM_ITERM*, int>> loads;  // (load, drivers allowed below this index)
    for (int r = 0; r < 6; ++r) drivers.push_back(f.reg(std::to_string(r) + "_r", pick(8), pick(8)));
    for (int i = 0; i < 20; ++i) {
      CDB_ATOM_NODE* l = f.lut(std::to_string(i) + "_l", pick(8), pick(8), 3);
      const int limit = static_cast<int>(drivers.size());
      for (int p = 0; p < 3; ++p) {
        f.connect(drivers[pick(limit)], f.in(l, p));
        loads.emplace_back(f.in(l, p), limit);
      }
      drivers.push_back(l);
    }
    for (int r = 0; r < 6; ++r) {
      const int limit = static_cast<int>(drivers.size());
      // Each register's D input is driven by one of the 20 LUTs (indices 6 to 25). Its limit
      // covers all 26 drivers, since the register breaks any cycle.
      f.connect(drivers[6 + pick(20)], f.d(drivers[r]));
      loads.emplace_back(f.d(drivers[r]), limit);
    }
    TDB_NETLIST* tdb = f.build();
    sta_full_update_timing(true);
    auto incr = TDC_INCR::create_tdc_incr(&f.netlist, tdb, nullptr);
    for (int step = 0; step < 40; ++step) {
      // A random driver is drawn below the load's limit, which keeps the no-loop rule during the
      // edits.
      auto [load, limit] = loads[pick(static_cast<int>(loads.size()))];
      CDB_ATOM_OTERM* driver = TDC_FIXTURE::out(drivers[pick(limit)]);
      switch (pick(3)) {
        case 0:
          f.netlist.disconnect(load);
          incr->disconnect(load);
          break;
        case 1:
          f.netlist.connect(driver, load);
          incr->move_load(driver, load);
          break;
        case 2:
          // Case 2 only connects a load that has no source; otherwise the step does nothing.
          if (load->get_source()) break;
          f.netlist.connect(driver, load);
          incr->connect(driver, load);
          break;
      }
      // On steps 3, 7 and so on to 39, timing is updated incrementally and its slack is checked.
      if (step % 4 == 3) {
        sta_increm_update_timing();
        ASSERT_TRUE(sta_incr_check_slack()) << "step " << step;
      }
    }
    tdb->verify();
    const STA_WNS_MAP incremental = sta_get_wns_map();
    // The timing netlist is rebuilt from the edited atom netlist and fully updated. Its worst
    // slacks must equal the incremental ones.
    f.build();  // afresh from the edited atom netlist
    sta_full_update_timing(true);
    EXPECT_EQ(sta_get_wns_map(), incremental);
  }
}

TEST_F(TdcIncr, OneInterconnectChangeMarksExactlyTheCaptureRegister) {
  TDC_FIXTURE f;
  CDB_ATOM_NODE* launch = f.reg("launch", 0, 0);
  CDB_ATOM_NODE* l = f.lut("l", 1, 1, 1);
  CDB_ATOM_NODE* capture = f.reg("capture", 2, 2);
  CDB_ATOM_NODE* other = f.reg("other", 3, 3);
  f.connect(launch, f.in(l, 0));
  f.connect(l, f.d(capture));
  f.connect(other, f.d(other));
  TDB_NETLIST* tdb = f.build();
  // Tracking is enabled and the set cleared, so only the single delay change below is recorded.
  sta_incr_track_changed_flops(true, true);
  sta_incr_reset_changed_flops();
  tdb->get_ic_edge_to_iterm(f.d(capture))->set_4_delays({500, 400, 500, 400}, 0);
  sta_increm_update_timing();
  // The changed-flops map is keyed by atom id. Only the capture register, not launch or other, may
  // appear.
  const std::map<int, CDB_ATOM_NODE*> expected = {{static_cast<int>(capture->get_id()), capture}};
  ASSERT_NE(sta_incr_get_changed_flops(), nullptr);
  EXPECT_EQ(*sta_incr_get_changed_flops(), expected);
  sta_incr_reset_changed_flops();
  EXPECT_TRUE(sta_incr_get_changed_flops()->empty());
}

TEST_F(TdcIncr, DeletedRegisterStaysInTheMapWithoutItsAtom) {
  TDC_FIXTURE f;
  CDB_ATOM_NODE* r = f.reg("r", 0, 0);
  TDB_NETLIST* tdb = f.build();
  auto incr = TDC_INCR::create_tdc_incr(&f.netlist, tdb, nullptr);
  sta_incr_track_changed_flops(true, true);
  incr->delete_atom(r);
  // A deleted register keeps its id as a key, with a null atom.
  const std::map<int, CDB_ATOM_NODE*> expected = {{static_cast<int>(r->get_id()), nullptr}};
  EXPECT_EQ(*sta_incr_get_changed_flops(), expected);
  EXPECT_EQ(tdb->get_cell_from_atom_id(static_cast<int>(r->get_id())), nullptr);
  // Turning tracking off makes the map pointer null, not just empty.
  sta_incr_track_changed_flops(false, false);
  EXPECT_EQ(sta_incr_get_changed_flops(), nullptr);
}

TEST_F(TdcIncr, DuplicatedRegisterTakesTheClockEdgeDelays) {
  TDC_FIXTURE f;
  CDB_ATOM_NODE* r = f.reg("r", 0, 0);
  CDB_ATOM_NODE* l = f.lut("l", 1, 0, 2);
  f.connect(r, f.in(l, 0));
  TDB_NETLIST* tdb = f.build();
  RECORDER rec;
  tdb->attach_or_detach_observer(&rec, TDB_CALLBACK_EDGE_WAS_MARKED_AS_DUPLICATE, true);
  auto incr = TDC_INCR::create_tdc_incr(&f.netlist, tdb, nullptr);
  auto clock_edge = [&](CDB_ATOM_NODE* reg) {
    const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(reg->get_id()));
    return tdb->get_node(cell->keeper_ids()[0])->begin_clock_edges();
  };
  // The original's clock edge gets a delay that differs from the model, so the copy can only match
  // it by taking the original's edge delays.
  clock_edge(r)->set_4_delays({110, 110, 110, 110}, 0);
  CDB_ATOM_NODE* copy = f.reg("r_dup", 0, 0);
  f.connect(r, f.d(copy));
  f.netlist.connect(f.out(copy), f.in(l, 1));
  // The new register's output comes first, then the original's.
  incr->duplicate_oterm(f.out(copy), f.out(r));
  EXPECT_EQ(clock_edge(copy)->get_4_delays(0), (TDB_4_DELAYS{110, 110, 110, 110}));
  EXPECT_EQ(rec.seen, std::vector<std::string>{"edge_duplicate"});
  tdb->attach_or_detach_observer(&rec, TDB_CALLBACK_EDGE_WAS_MARKED_AS_DUPLICATE, false);
  EXPECT_NE(tdb->get_ic_edge_to_iterm(f.in(l, 1)), nullptr);
  // The copy's clock pin is connected by interconnect as well as its fanout.
  EXPECT_NE(tdb->get_ic_edge_to_iterm(copy->get_input_term_by_type(DB_CLOCK)), nullptr);
  tdb->verify();
}

}  // namespace

namespace {

// A LUT input moved onto another pin arrives later or earlier: its
// connection and its cell arc follow the pin, incrementally as in a timing
// netlist built afresh; forgetting the rotation restores the first timing.
TEST_F(TdcIncr, APinRotationRetimesTheInput) {
  TDC_FIXTURE f;
  CDB_ATOM_NODE* r1 = f.reg("r1", 0, 0);
  CDB_ATOM_NODE* l = f.lut("l", 2, 0, 2);
  CDB_ATOM_NODE* r2 = f.reg("r2", 3, 0);
  f.connect(r1, f.in(l, 0));
  f.connect(l, f.d(r2));
  f.build(2000);
  sta_full_update_timing(false);
  // The timing netlist is fetched from the accessories on each call instead of through a stored
  // pointer, so the slack reads whichever netlist is current after a rebuild.
  auto slack = [&] {
    TDB_NODE* node = tdc_get_accessories()->get_tdb_netlist()->get_tdb_node_from_iterm(f.d(r2));
    return sta_get_node_wns_map(node, true).begin()->second[1];
  };
  const int on_a = slack();
  // Moves LUT input 0 from pin A onto pin F, then retimes incrementally.
  PTI_DEM_MISC::save_pin_rotation(f.in(l, 0), DB_DATAF);
  sta_increm_update_timing();
  const int on_f = slack();
  EXPECT_GT(on_f, on_a);  // pin A is the slowest
  EXPECT_TRUE(sta_incr_check_slack());
  // A netlist built afresh with the rotation saved must give the same slack as the incremental
  // update.
  f.build(2000);
  sta_full_update_timing(false);
  EXPECT_EQ(slack(), on_f);
  // Deleting the LUT's rotations and updating again must return the pin A slack.
  PTI_DEM_MISC::delete_node_pin_rotation(l);
  sta_increm_update_timing();
  EXPECT_EQ(slack(), on_a);
}

}  // namespace
