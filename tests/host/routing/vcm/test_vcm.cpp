/*
 * Tests VCM, the manager of incremental netlist, placement and routing edits. Most tests route the
 * PIPE design with route_pipe, take a state snapshot, and queue edits on a VCM. Edits stay pending
 * until implement. A successful implement applies them and raises the checkpoint id by one; a
 * failed one leaves both the id and the design unchanged. restore_checkpoint rolls back to an
 * earlier id, and expect_state compares against the snapshot. IncrementalDbTest covers the routing
 * diff after direct netlist edits. VcmUtilTest covers the VCM_UTIL routing queries on the slot
 * design and on a ring of slot registers.
 */
#include "vcm_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host_test/host_test.h"
#include "route/route_netlist.h"

namespace {

TEST_F(VcmTest, DuplicateMoveAndResourceImplementThenRestoreGiveTheFirstStateBack) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  std::vector<CDB_ATOM_NODE*> atoms;
  // The objects behind the first 64 atom ids are kept so that the check after restoring compares
  // pointer identity, not only equal contents.
  for (unsigned id = 0; id < 64; ++id) atoms.push_back(design->netlist()->get_atom_by_id(id));

  // A new manager starts at checkpoint 0.
  VCM vcm(3, true, design->fitcc_env());
  EXPECT_EQ(vcm.get_checkpoint_id(), 0u);
  CDB_ATOM_NODE* copy = vcm.duplicate_atom(p.r0, nullptr, 0);
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(vcm.set_location(copy, free_ff_site(1, 2)));
  // The copy takes loads 2 and 3; loads 0 and 1 stay on r0.
  for (int k = 2; k < 4; ++k) vcm.connect(VCM_CONNECTION(copy->get_single_oterm(), in(p.loads[size_t(k)], 0)));
  // A null argument means implement runs with no delay budgets.
  VCM_RESULT result = vcm.implement(nullptr);
  ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
  EXPECT_EQ(vcm.get_checkpoint_id(), 1u);
  EXPECT_EQ(result.created_atoms, std::vector<unsigned>{copy->get_id()});
  // The copy's data, clock and new loads are routed; incremental timing agrees with a full update.
  EXPECT_GE(sink_index(copy->get_input_term_by_type(DB_DATA_IN)), 0);
  EXPECT_GE(sink_index(copy->get_input_term_by_type(DB_CLOCK)), 0);
  // All four loads must be routed: the two moved to the copy and the two left on r0.
  for (int k = 0; k < 4; ++k) EXPECT_GE(sink_index(in(p.loads[size_t(k)], 0)), 0) << k;
  EXPECT_NE(tdb()->get_re_hop_manager().get_re_hop_for_iterm(in(p.loads[3], 0)), -1);
  EXPECT_TRUE(sta_incr_check_slack());

  // This second edit builds on checkpoint 1, so the restore below has to undo two implements.
  vcm.set_lutmask(p.a, CDB_LUTMASK(2, 0x9));
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_EQ(vcm.get_checkpoint_id(), 2u);
  // This delete is queued after checkpoint 2 and never implemented. The restore to 0 must drop it
  // along with the implemented edits.
  vcm.delete_atom(p.loads[0]);  // pending, never implemented
  // Only the copy was created across both implements, so it is the one atom listed as removed.
  const VCM_RESTORE_RESULT restored = vcm.restore_checkpoint(0);
  EXPECT_EQ(restored.removed_atoms, std::vector<unsigned>{copy->get_id()});
  EXPECT_EQ(vcm.get_checkpoint_id(), 0u);
  expect_state(*design, first);
  for (unsigned id = 0; id < atoms.size(); ++id) EXPECT_EQ(design->netlist()->get_atom_by_id(id), atoms[id]) << id;
  EXPECT_TRUE(sta_incr_check_slack());
}

TEST_F(VcmTest, DeletedAtomsComeBackAsTheSameObjectsInTheirFanoutOrder) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  VCM vcm(3, true, design->fitcc_env());
  CDB_ATOM_ITERM* second = in(p.loads[1], 0);
  // The deletes are queued in this order. Deleting r0 also disconnects its remaining loads,
  // including the second one.
  vcm.delete_atom(p.loads[0]);
  vcm.delete_atom(p.r0);  // its loads come off with it
  vcm.delete_atom(p.r1);  // the output port keeps its required time without a driver
  // The disconnection shows in the netlist at once, before implement.
  EXPECT_EQ(second->get_source(), nullptr);
  const VCM_RESULT result = vcm.implement(nullptr);
  ASSERT_EQ(result.status, VCM_STATUS_SUCCESS);
  // After implement the removed connection has no leaf in the routing.
  EXPECT_EQ(sink_index(second), -1);
  EXPECT_TRUE(sta_incr_check_slack());
  vcm.restore_checkpoint(0);
  // Restoring reconnects the same iterm object to r0's own output terminal, not to a new one.
  EXPECT_EQ(second->get_source(), p.r0->get_single_oterm());
  expect_state(*design, first);
}

// r0's routed net goes to a copy in r0's own LAB or in the LAB of r1 (near
// c): the copy's route joins the old tree and every load keeps its leaf and
// its path below the join.
TEST_F(VcmTest, AMovedRoutingKeepsEachLoadsPathBelowTheJoin) {
  // The two sites are r0's own LAB and r1's LAB. reset_process gives each site a fresh process,
  // since the fixture setup runs only once for the loop.
  for (const auto& [x, y] : {std::pair{1, 2}, std::pair{4, 3}}) {
    SCOPED_TRACE(fmt::format("new driver at ({}, {})", x, y));
    host_test::reset_process();
    DESIGN_BUILDER b(route_fixture_description());
    PIPE p;
    HOST_DESIGN* design = route_pipe(b, p);
    const STATE first = state(*design);
    VCM vcm(3, true, design->fitcc_env());
    ORVIK::INCREMENTAL_ROUTER& router = *vcm.get_incr_router();
    std::vector<CDB_ATOM_ITERM*> loads;
    // Global sinks are skipped; only the six remaining loads are compared path by path.
    for (CDB_ATOM_ITERM* load : p.r0->get_single_oterm()->fanout(CDB_TRAVERSE::FLATTEN))
      if (!route_is_global_sink(load)) loads.push_back(load);
    ASSERT_EQ(loads.size(), 6u);
    std::vector<int> leaves;
    std::vector<std::vector<unsigned>> paths;
    // old_tree is the union of every element on every old load path. It is used below to find
    // where each new path first meets the old tree.
    std::set<unsigned> old_tree;
    for (CDB_ATOM_ITERM* load : loads) {
      leaves.push_back(sink_index(load));
      paths.push_back(router.path_of(load));
      old_tree.insert(paths.back().begin(), paths.back().end());
    }
    CDB_ATOM_NODE* copy = vcm.duplicate_atom(p.r0, nullptr, 0);
    ASSERT_TRUE(vcm.set_location(copy, free_ff_site(x, y)));
    // The loads switch their route source from r0's output to the copy's output. r0 keeps no
    // routed loads (checked at 471).
    vcm.move_port_map_and_routing(p.r0->get_single_oterm(), copy->get_single_oterm());
    const VCM_RESULT result = vcm.implement(nullptr);
    ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
    const DYGR_ROUTE_INFO& routes = *design->device()->get_die_info()->get_route_info();
    for (size_t k = 0; k < loads.size(); ++k) {
      SCOPED_TRACE(loads[k]->get_my_node()->get_name());
      EXPECT_EQ(sink_index(loads[k]), leaves[k]) << "the same leaf";
      const std::vector<unsigned> now = router.path_of(loads[k]);
      ASSERT_FALSE(now.empty());
      const DYGR_ROUTE_ELEMENT* start = routes.get_route_element(now.front());
      EXPECT_EQ(start->get_element_enum(), DEV_ELEMENT_OUTPUT);
      // Each new path must start at an output element in the copy's tile.
      EXPECT_EQ(std::pair(start->get_x(), start->get_y()), std::pair(x, y)) << "from the copy's output";
      // Below the join the old path is kept: a suffix of at least the pin.
      size_t kept = 0;
      // Counts the common suffix of the old and new paths from the pin back. For example, old [o,
      // w1, w2, pin] and new [o', w3, w2, pin] give kept = 2.
      while (kept < now.size() && kept < paths[k].size() &&
             now[now.size() - 1 - kept] == paths[k][paths[k].size() - 1 - kept])
        ++kept;
      EXPECT_GE(kept, 1u);
      // The kept suffix is shorter than the whole old path, so the old first element, r0's output,
      // is not part of the new path.
      EXPECT_LT(kept, paths[k].size()) << "the old driver's output is gone";
      // The join is where the new path first enters the old tree; from there
      // on the path is the old one.
      const size_t join = static_cast<size_t>(
          std::find_if(now.begin(), now.end(), [&](unsigned e) { return old_tree.count(e) != 0; }) - now.begin());
      EXPECT_EQ(kept, now.size() - join) << "the kept part reaches the old join";
      EXPECT_EQ(VCM_UTIL::get_route_source(loads[k]), copy->get_single_oterm());
    }
    EXPECT_TRUE(router.routed_loads(p.r0->get_single_oterm()).empty());
    // Each moved load is reconnected exactly once in this implement's router connections, with no
    // duplicates.
    for (CDB_ATOM_ITERM* load : loads)
      EXPECT_EQ(std::count_if(result.router->connections.begin(), result.router->connections.end(),
                              [&](const ORVIK::IR_CONNECTION& c) { return c.sink == load; }),
                1);
    for (CDB_ATOM_ITERM* load : loads) EXPECT_NE(tdb()->get_re_hop_manager().get_re_hop_for_iterm(load), -1);
    EXPECT_TRUE(sta_incr_check_slack());
    // The restore must also bring back r0's routing for the next site's setup to compare against.
    vcm.restore_checkpoint(0);
    expect_state(*design, first);
  }
}

TEST_F(VcmTest, AReconnectionToTheSameSourceKeepsItsRouteAndAForcedOneIsRoutedAgain) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  VCM vcm(3, true, design->fitcc_env());
  CDB_ATOM_ITERM* sink = in(p.c, 0);
  // The disconnect returns the removed connection with its driver, so it can be reconnected
  // unchanged.
  const VCM_CONNECTION old = vcm.disconnect(sink, false);
  EXPECT_TRUE(old.has_driver());
  vcm.connect(old);
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  // Reconnecting to the same source keeps the old route: the state matches the snapshot exactly.
  expect_state(*design, first);
  // Forced: the route is found anew on the same occupancy (the shortest free path).
  vcm.reroute(sink, false);
  const VCM_RESULT again = vcm.implement(nullptr);
  ASSERT_EQ(again.status, VCM_STATUS_SUCCESS);
  ASSERT_EQ(again.router->connections.size(), 1u);
  EXPECT_GE(sink_index(sink), 0);
  VCM_BUDGET_TABLE table;
  ASSERT_TRUE(vcm.get_current_delays_for_connection(sink, table));
  // The last entry of the sink's delay table, the edge's corner-0 max_rise and the router's
  // achieved delay must all agree.
  EXPECT_EQ(table[sink].back(), again.router->connections[0].achieved);
  EXPECT_EQ(tdb()->get_ic_edge_to_iterm(sink)->get_4_delays(0).max_rise, again.router->connections[0].achieved.upper);
  EXPECT_TRUE(sta_incr_check_slack());
}

// Windows on one rerouted connection: met (achieved inside) or status 4
// with the routing and timing untouched.
TEST_F(VcmTest, BudgetWindowsAreMetOrRefusedWithNothingChanged) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  VCM vcm(3, true, design->fitcc_env());
  CDB_ATOM_ITERM* sink = in(p.c, 0);
  VCM_BUDGET_TABLE now;
  ASSERT_TRUE(vcm.get_current_delays_for_connection(sink, now));
  const ORVIK::DELAY_BUDGET routed = now[sink].back();
  // One interconnect hop's delay. The detour case asks for at least one hop above the routed lower
  // bound.
  const int hop = delays().ic_per_hop;
  struct CASE {
    const char* name;
    ORVIK::DELAY_BUDGET window;
    int status;
  } cases[] = {
      {"wide", {0, 1000000}, VCM_STATUS_SUCCESS},
      {"no lower bound, upper at the route", {0, routed.upper}, VCM_STATUS_SUCCESS},
      {"detour", {routed.lower + hop, 1000000}, VCM_STATUS_SUCCESS},
      {"below the shortest path", {0, routed.upper - 1}, VCM_STATUS_NO_ROUTE},
      {"beyond any path", {1000000, 1000001}, VCM_STATUS_NO_ROUTE},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // A snapshot is taken per case, because successful cases change the routing that later cases
    // start from.
    const STATE before = state(*design);
    VCM_IMPLEMENT_ARGS args;
    args.budgets[sink] = {c.window};
    vcm.reroute(sink, false);
    const VCM_RESULT result = vcm.implement(&args);
    ASSERT_EQ(result.status, c.status);
    if (c.status == VCM_STATUS_SUCCESS) {
      ASSERT_EQ(result.router->connections.size(), 1u);
      EXPECT_TRUE(ORVIK::within(result.router->connections[0].achieved, c.window));
      VCM_BUDGET_TABLE table;
      ASSERT_TRUE(vcm.get_current_delays_for_connection(sink, table));
      EXPECT_EQ(table[sink].back(), result.router->connections[0].achieved);
      EXPECT_TRUE(sta_incr_check_slack());
    } else {
      expect_state(*design, before);
      // Restoring the current id undoes no implemented case; it only drops the refused reroute so
      // the next case starts with nothing pending.
      vcm.restore_checkpoint(vcm.get_checkpoint_id());  // drops the pending reroute
    }
  }
  // An empty list is no bound.
  VCM_IMPLEMENT_ARGS args;
  // An empty window list places no bound, so the reroute succeeds.
  args.budgets[sink] = {};
  vcm.reroute(sink, false);
  EXPECT_EQ(vcm.implement(&args).status, VCM_STATUS_SUCCESS);
  // Back to the start: the detour's delay leaves the edge again.
  vcm.restore_checkpoint(0);
  expect_state(*design, first);
  EXPECT_EQ(edge_delay(sink), routed.upper);
  EXPECT_TRUE(sta_incr_check_slack());
}

// r1 takes c's output from its own LAB, faster than two wire hops: with a
// lower bound out of reach, no detour can keep to the upper bound, so none
// is searched.
TEST_F(VcmTest, NoDetourIsSearchedWhereNoneCanMeetTheUpperBound) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  VCM vcm(3, true, design->fitcc_env());
  CDB_ATOM_ITERM* sink = p.r1->get_input_term_by_type(DB_DATA_IN);
  VCM_BUDGET_TABLE now;
  ASSERT_TRUE(vcm.get_current_delays_for_connection(sink, now));
  const ORVIK::DELAY_BUDGET routed = now[sink].back();
  // The routed upper bound is under two hops. A path of two or more wire hops would already miss
  // it, so any detour fails.
  ASSERT_LT(routed.upper, 2 * delays().ic_per_hop);
  VCM_IMPLEMENT_ARGS args;
  // The window's lower bound is far above its upper, so no path can fall inside it.
  args.budgets[sink] = {{1000000, routed.upper}};
  vcm.reroute(sink, false);
  // Search count before implement. Only the searches this implement runs are compared.
  const uint32_t before = vcm.get_incr_router()->searches();
  EXPECT_EQ(vcm.implement(&args).status, VCM_STATUS_NO_ROUTE);
  // Exactly one search runs for the shortest path. The refusal comes without trying any detour.
  EXPECT_EQ(vcm.get_incr_router()->searches() - before, 1u) << "the shortest path alone";
}

TEST_F(VcmTest, FailedChecksReportTheirStatusAndLeaveTheDesignRestorable) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  const DYGR_PLACE_INFO& place = *design->device()->get_die_info()->get_place_info();
  struct CASE {
    const char* name;
    std::function<void(VCM&)> edit;
    int status;
    // Cases that set no limit construct LBLK_LIMITS{} and pass it to the override like the others.
    LBLK_LIMITS limits{};  // of the LAB legality rules during the case
  } cases[] = {
      {"ALE with more input sources than it has",
       [&](VCM& v) {
         VCM_CONNECTION c;
         c.set_source(p.in->get_single_oterm());
         // loads[0]'s second data pin now reads from in, which adds a source to its ALE beyond the
         // one-source limit of this case.
         c.set_dest(p.loads[0], DB_DATAB, 0);
         v.connect(c);
       },
       VCM_STATUS_ALE_ILLEGAL, LBLK_LIMITS{.m_ale_input_sources = 1}},
      {"LAB with more outside drivers than lines",
       [&](VCM& v) { v.connect(VCM_CONNECTION(p.in->get_single_oterm(), in(p.loads[1], 0))); },
       VCM_STATUS_LAB_ILLEGAL, LBLK_LIMITS{.m_lab_input_lines = 1}},
      {"unplaced copy", [&](VCM& v) { v.duplicate_atom(p.r0, nullptr, 0); }, VCM_STATUS_UNPLACED},
      {"moved pad",
       [&](VCM& v) {
         // Tries every place block until set_location accepts one for the input pad, so the edit
         // is a pad move.
         for (unsigned gid = 0; gid < place.get_num_place_blocks(); ++gid)
           if (v.set_location(p.in, gid)) return;
       },
       VCM_STATUS_PERIPHERY},
      {"analyser mark on a changed atom",
       [&](VCM& v) {
         // a's timing node is marked before a's LUT mask is edited; implement refuses on the
         // marked node.
         host_test::sta_set_node_not_incremental(tdb()->get_tdb_node_from_oterm(p.a->get_single_oterm()), true);
         v.set_lutmask(p.a, CDB_LUTMASK(2, 0x9));
       },
       VCM_STATUS_TIMING_NODE},
      {"analyser mark on a rerouted connection",
       [&](VCM& v) {
         host_test::sta_set_node_not_incremental(tdb()->get_tdb_node_from_iterm(in(p.c, 0)), true);
         v.reroute(in(p.c, 0), false);
       },
       VCM_STATUS_TIMING_ROUTING},
      {"dedicated reroute",
       [&](VCM& v) {
         // c's second input is marked dedicated before it is rerouted; implement refuses the
         // reroute.
         in(p.c, 1)->set_dedicated_path(true);
         v.reroute(in(p.c, 1), false);
       },
       VCM_STATUS_UNSUPPORTED_ROUTE},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // The override lasts for one iteration, so each case sees only its own limits.
    host_test::LBLK_LIMITS_OVERRIDE limits(c.limits);
    VCM vcm(3, true, design->fitcc_env());
    c.edit(vcm);
    EXPECT_EQ(vcm.implement(nullptr).status, c.status);
    // A refused implement leaves the checkpoint at 0.
    EXPECT_EQ(vcm.get_checkpoint_id(), 0u);
    // The marks of every case are cleared before restoring, whichever case set them, so later
    // cases start clean.
    in(p.c, 1)->set_dedicated_path(false);
    host_test::sta_set_node_not_incremental(tdb()->get_tdb_node_from_oterm(p.a->get_single_oterm()), false);
    host_test::sta_set_node_not_incremental(tdb()->get_tdb_node_from_iterm(in(p.c, 0)), false);
    vcm.restore_checkpoint(0);
    expect_state(*design, first);
  }
}

// r0 and copies of it beside it in its LAB take the datum 72 values in turn;
// the device has no fourth setting (value 5).
TEST_F(VcmTest, ClockDelaySettingsAreCheckedAtImplement) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  const struct {
    std::vector<int> datum72;
    int status;
    const char* message;  // null: implemented
  } cases[] = {
      {{1, 2, 1}, VCM_STATUS_SUCCESS, nullptr},
      {{1, 2, 0}, VCM_STATUS_SUCCESS, nullptr},
      {{1, 2, 4}, VCM_STATUS_LAB_ILLEGAL, "the LAB at (1, 2) is not legal"},
      {{5},
       VCM_STATUS_LAB_ILLEGAL,
       "register 'r0' has clock-delay setting 5, which needs a device with four register delay values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.datum72));
    VCM vcm(3, true, design->fitcc_env());
    // The first value goes to r0 itself; each further value goes to a new copy in r0's LAB at (1,
    // 2).
    vcm.set_atom_parameter(p.r0, 72, c.datum72[0]);
    for (std::size_t k = 1; k < c.datum72.size(); ++k) {
      CDB_ATOM_NODE* copy = vcm.duplicate_atom(p.r0, nullptr, 0);
      ASSERT_TRUE(vcm.set_location(copy, free_ff_site(1, 2)));
      vcm.set_atom_parameter(copy, 72, c.datum72[k]);
    }
    const VCM_RESULT result = vcm.implement(nullptr);
    EXPECT_EQ(result.status, c.status) << (result.messages.empty() ? "" : result.messages[0]);
    // A successful implement returns no messages; each refusal returns exactly the one expected
    // message.
    EXPECT_EQ(result.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    vcm.restore_checkpoint(0);
    expect_state(*design, first);
  }
}

TEST_F(VcmTest, ForcedStatusesComeBackVerbatimWithNothingChanged) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  VCM vcm(3, true, design->fitcc_env());
  // Every forced value, whatever it is, must come back unchanged, with the checkpoint still 0 and
  // the design as it was. The reroute is queued again on each pass.
  for (int status = 0; status <= 11; ++status) {
    vcm.reroute(in(p.c, 0), false);
    host_test::vcm_force_next_implement_status(status);
    EXPECT_EQ(vcm.implement(nullptr).status, status);
    EXPECT_EQ(vcm.get_checkpoint_id(), 0u);
    expect_state(*design, first);
  }
  // The edit stayed pending: the next implement does it.
  EXPECT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_EQ(vcm.get_checkpoint_id(), 1u);
}

TEST_F(VcmTest, FreeSitesAreFoundForAnUnimplementedCopy) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  VCM vcm(3, true, design->fitcc_env());
  CDB_ATOM_NODE* copy = vcm.duplicate_atom(p.r0, nullptr, 0);
  int distance = -1;
  // Returns a site gid and writes its distance from (1, 2) through the pointer. Distance 0 means a
  // site in that LAB.
  const int gid = vcm.find_location_at_xy(copy, {1, 2}, &distance);
  ASSERT_GE(gid, 0);
  EXPECT_EQ(distance, 0);
  const auto sites = vcm.find_all_locations_at_xy(copy, 1, 2);
  ASSERT_FALSE(sites.empty());
  // The best site from find_location_at_xy heads the full list.
  EXPECT_EQ(sites.front().first, unsigned(gid));
  // None of the sites is r0's occupied one. set_location accepts each in turn, and each call
  // replaces the copy's pending location.
  for (const auto& [site, preference] : sites) {
    EXPECT_NE(site, p.r0->get_location_index());
    EXPECT_TRUE(vcm.set_location(copy, site));
  }
  // The list is sorted ascending by its preference value.
  EXPECT_TRUE(std::is_sorted(sites.begin(), sites.end(),
                             [](const auto& x, const auto& y) { return x.second < y.second; }));
  // The RAM column has no register site.
  EXPECT_TRUE(vcm.find_all_locations_at_xy(copy, 3, 0).empty());
}

// Every half-ALE has a clear and an enable slot at LAB level, on both kinds of
// family (one per half, or one per ALE that both halves share).
TEST_F(VcmTest, EachHalfAleFindsTheLabLevelSlotsServingIt) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_MORROWDALE}) {
    SCOPED_TRACE(int(family));
    DESIGN_BUILDER b(route_fixture_description(40, family));
    PIPE p;
    HOST_DESIGN* design = route_pipe(b, p);
    VCM vcm(3, true, design->fitcc_env());
    const auto info = vcm.get_lab_sublocation_info();
    const auto table = vcm.get_lab_subloc_to_lab_vimo_z();
    std::set<int> slots;
    for (int ale = 0; ale < DYGR_ALES_PER_LAB; ++ale)
      for (int half = 0; half < 2; ++half)
        for (int type : {DYGR_LAB_SLOT_VIMO_SCLR, DYGR_LAB_SLOT_VIMO_CEN}) {
          // Keyed by ALE, half and slot type. Each of the 2 types × 2 halves must map to some
          // LAB-level slot.
          auto it = table.find({ale, half, type});
          ASSERT_NE(it, table.end()) << ale << " " << half << " " << type;
          const LAB::LAB_SUBLOCATION_INFO& slot = info.at(it->second);
          EXPECT_TRUE(slot.is_vimo);
          EXPECT_EQ(slot.type, type);
          EXPECT_EQ(slot.index, ale);
          slots.insert(it->second);
        }
    // Varnel gives each half its own slots, 4 per ALE. Morrowdale halves share, 2 per ALE.
    EXPECT_EQ(slots.size(), family == DEV_FAMILY_VARNEL ? 4u * DYGR_ALES_PER_LAB : 2u * DYGR_ALES_PER_LAB);
  }
}

TEST_F(VcmTest, SetLocationRefusesOccupiedAndWrongKindSites) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  VCM vcm(3, true, design->fitcc_env());
  // Each refused call returns false and queues nothing (checked at 761).
  EXPECT_FALSE(vcm.set_location(p.r0, p.r1->get_location_index()));  // taken
  EXPECT_FALSE(vcm.set_location(p.r0, p.a->get_location_index()));   // a LUT site
  EXPECT_FALSE(vcm.set_location(p.a, 1u << 30));                      // unknown
  EXPECT_FALSE(vcm.has_pending_edits());
  // A free register site in the same LAB is accepted.
  EXPECT_TRUE(vcm.set_location(p.r0, free_ff_site(1, 2)));
}

TEST_F(VcmTest, ADestroyedManagerDropsItsPendingEdits) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  {
    // The manager goes out of scope with its edits still pending. Its destruction must leave the
    // design as in the snapshot.
    VCM vcm(3, true, design->fitcc_env());
    vcm.connect(VCM_CONNECTION(p.in->get_single_oterm(), in(p.c, 0)));
    vcm.set_atom_parameter(p.r1, 72, 100);
    CDB_ATOM_NODE* copy = vcm.duplicate_atom(p.r1, nullptr, 0);
    EXPECT_TRUE(vcm.set_location(copy, free_ff_site(4, 3)));
  }
  expect_state(*design, first);
}

// An id never handed out changes nothing: the pending edits stay, with the
// internal error the caller gets for believing them gone.
TEST_F(VcmTest, RestoringAnUnknownCheckpointIsAnInternalErrorAndChangesNothing) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  VCM vcm(3, true, design->fitcc_env());
  vcm.set_atom_parameter(p.r1, 72, 100);
  // The checkpoint is now 1. The connect below stays pending on top of it.
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  vcm.connect(VCM_CONNECTION(p.in->get_single_oterm(), in(p.c, 0)));
  const STATE pending = state(*design);
  // While this object lives, internal errors are thrown as exceptions that the test can catch.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    vcm.restore_checkpoint(2);
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& error) {
    // The message must name the failed check on the checkpoint count.
    EXPECT_NE(std::string(error.what()).find("m_checkpoints.size()"), std::string::npos) << error.what();
  }
  expect_state(*design, pending);
  EXPECT_TRUE(vcm.has_pending_edits());
  EXPECT_EQ(vcm.get_checkpoint_id(), 1u);
  // Restoring the current id drops the pending connect.
  vcm.restore_checkpoint(1);  // the known one drops them
  EXPECT_FALSE(vcm.has_pending_edits());
}

}  // namespace

namespace {

// The VCM fixture under its own name, for the routing diff tests.
class IncrementalDbTest : public VcmTest {};

TEST_F(IncrementalDbTest, DirectEditsAreRoutedByTheDiff) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  CDB_RE_ROUTING* routing = design->routing();
  CDB_ATOM_NETLIST& netlist = *design->netlist();
  CDB_ATOM_ITERM* moved_sink = in(p.loads[0], 0);
  CDB_ATOM_ITERM* gone = in(p.loads[1], 0);
  // The netlist is edited directly, not through VCM, so the diff below has to find both changes.
  netlist.connect(p.in->get_single_oterm(), moved_sink);  // a new source
  netlist.delete_atom_now(p.loads[1]);
  CDB_RE_ROUTING_INCREMENTAL_DB db(routing);
  // a's net has no netlist change; marking it makes the diff reroute it anyway.
  db.mark_oterm_with_changing_routing(p.a->get_single_oterm());
  std::string error;
  ASSERT_TRUE(db.perform_diff(&error)) << error;
  EXPECT_EQ(routing->get_sink_index(gone), -1);
  // The moved sink hangs under its new source's net now.
  const int leaf = routing->get_sink_index(moved_sink);
  ASSERT_GE(leaf, 0);
  int entry = leaf;
  while (routing->get_record(entry).parent >= 0) entry = routing->get_record(entry).parent;
  EXPECT_EQ(routing->get_output_port_oterm(entry), p.in->get_single_oterm());
  EXPECT_NE(tdb()->get_re_hop_manager().get_re_hop_for_iterm(moved_sink), -1);
  // The marked net was rerouted and its routed delay written.
  const auto& changed = db.get_changed_sinks();
  // c's first input is on a's marked net, so it appears among the changed sinks.
  EXPECT_NE(std::find(changed.begin(), changed.end(), in(p.c, 0)), changed.end());
  VCM vcm(3, true, design->fitcc_env());
  VCM_BUDGET_TABLE table;
  ASSERT_TRUE(vcm.get_current_delays_for_connection(in(p.c, 0), table));
  EXPECT_EQ(edge_delay(in(p.c, 0)), table[in(p.c, 0)].back().upper);
  // A second diff finds nothing to do.
  db.reset();
  const std::string settled = host_test::routing_digest(*design, tdb());
  ASSERT_TRUE(db.perform_diff());
  EXPECT_TRUE(db.get_changed_sinks().empty());
  EXPECT_EQ(host_test::routing_digest(*design, tdb()), settled);
}

TEST_F(IncrementalDbTest, WithoutRoutingNothingIsRecorded) {
  // With null routing, the diff still reports success and records no change.
  CDB_RE_ROUTING_INCREMENTAL_DB db(nullptr);
  EXPECT_TRUE(db.perform_diff());
  EXPECT_TRUE(db.get_changed_sinks().empty());
}

}  // namespace

namespace {

// The slot design: x feeds a register on the line slot of the LAB at (2, 2),
// which feeds y0 and y1 on one pin and y2 on another.
class VcmUtilTest : public VcmTest {
 protected:
  // Follows next_sibling from the first root until a negative id.
  static std::vector<CDB_ATOM_ITERM*> roots(const ZGL::FOREST<int, CDB_ATOM_ITERM*>& f) {
    std::vector<CDB_ATOM_ITERM*> out;
    for (int id = f.first_root(); id >= 0; id = f.node(id).next_sibling) out.push_back(f.node(id).value);
    return out;
  }
  // Collects the values of a node's direct children, following next_sibling from first_child.
  static std::set<CDB_ATOM_ITERM*> children(const ZGL::FOREST<int, CDB_ATOM_ITERM*>& f, int id) {
    std::set<CDB_ATOM_ITERM*> out;
    for (int c = f.node(id).first_child; c >= 0; c = f.node(c).next_sibling) out.insert(f.node(c).value);
    return out;
  }
};

TEST_F(VcmUtilTest, GroupsForestsAndRouteSourcesFollowTheRouting) {
  DESIGN_BUILDER b(route_fixture_description());
  const SLOT_DESIGN s = build_slot_design(b);
  HOST_DESIGN* design = b.make_current();
  ASSERT_TRUE(route_design(*design).routed);
  const CDB_RE_ROUTING& routing = *design->routing();
  const DYGR_ROUTE_INFO& routes = *design->device()->get_die_info()->get_route_info();
  CDB_ATOM_ITERM *y0 = in(s.y0, 0), *y1 = in(s.y1, 0), *y2 = in(s.y2, 0);
  CDB_ATOM_ITERM* d = s.onslot->get_input_term_by_type(DB_DATA_IN);

  // y0 and y1 share y0's pin; y2 reads from another pin.
  const auto pin = VCM_UTIL::get_shared_tlp_iterms(y0, routing, routes);
  EXPECT_EQ(std::set<CDB_ATOM_ITERM*>(pin.begin(), pin.end()), (std::set<CDB_ATOM_ITERM*>{y0, y1}));
  const auto line = VCM_UTIL::get_shared_lab_line_iterms(y0, routing, routes);
  const std::set<CDB_ATOM_ITERM*> on_line(line.begin(), line.end());
  // Every load sharing the pin also shares the LAB line.
  for (CDB_ATOM_ITERM* load : pin) EXPECT_TRUE(on_line.count(load));
  // The register's data input has its route ending at the register's slot, so it shares no pin.
  EXPECT_TRUE(VCM_UTIL::get_shared_tlp_iterms(d, routing, routes).empty());  // ends at its slot

  // The route source walks back through the slot register to x's output, for y2 and for the
  // register's own data input alike.
  EXPECT_EQ(VCM_UTIL::get_route_source(y2), s.x->get_single_oterm());  // through the register
  EXPECT_EQ(VCM_UTIL::get_route_source(d), s.x->get_single_oterm());

  const auto from_x = VCM_UTIL::get_iterm_forest_for_reroute(s.x->get_single_oterm());
  // From x, the register's data input is the single root, and the register's three loads hang
  // under it.
  ASSERT_EQ(roots(from_x), std::vector<CDB_ATOM_ITERM*>{d});
  EXPECT_EQ(children(from_x, from_x.first_root()), (std::set<CDB_ATOM_ITERM*>{y0, y1, y2}));
  const auto from_y0 = VCM_UTIL::get_iterm_forest_for_reroute(y0);
  const auto r = roots(from_y0);
  // From y0, the forest's roots are the loads on y0's shared pin.
  EXPECT_EQ(std::set<CDB_ATOM_ITERM*>(r.begin(), r.end()), (std::set<CDB_ATOM_ITERM*>{y0, y1}));
}

// Two registers on wire slots feeding each other, ra also feeding y: the
// route has no source, and every walk through the registers ends.
TEST_F(VcmUtilTest, ARingOfRegistersOnSlotsEndsEveryWalk) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
  const DYGR_ROUTE_INFO& routes = *b.device()->get_die_info()->get_route_info();
  CDB_ATOM_NODE* pad = b.input("pad");
  b.place_pad(pad, 0, 1, 1);
  CDB_ATOM_NODE* ra = b.reg("ra", pad, clk);
  CDB_ATOM_NODE* rb = b.reg("rb", ra, clk);
  CDB_ATOM_ITERM* ra_d = ra->get_input_term_by_type(DB_DATA_IN);
  // ra now reads rb's output, and rb reads ra, closing the ring. The pad no longer drives
  // anything.
  b.netlist().disconnect(ra_d);
  b.netlist().connect(rb->get_single_oterm(), ra_d);
  // ra goes on the first wire register of tile (2, 2), rb on the second wire register of tile (3,
  // 2).
  ra->set_location(DYGR_ROUTE_INFO::gid_of_index(size_t(routes.get_tile(2, 2)->first_wire_register)), DEV_ELEMENT_H_VR);
  ra->set_eplace_location(2, 2);
  rb->set_location(DYGR_ROUTE_INFO::gid_of_index(size_t(routes.get_tile(3, 2)->first_wire_register + 1)),
                   DEV_ELEMENT_H_VR);
  rb->set_eplace_location(3, 2);
  CDB_ATOM_NODE* y = lut(b, "y", {ra}, 2, 2, 6);
  b.place_pad(b.output("o", y), 6, 1, 2);
  HOST_DESIGN* design = b.make_current();
  tdc_create_timing_netlist(*design);
  ASSERT_TRUE(route_design(*design).routed);

  // The backward walk from y's input only circles the two registers, so it returns no source.
  EXPECT_EQ(VCM_UTIL::get_route_source(in(y, 0)), nullptr);
  const auto forest = VCM_UTIL::get_iterm_forest_for_reroute(ra->get_single_oterm());
  std::set<CDB_ATOM_ITERM*> rooted;
  for (CDB_ATOM_ITERM* root : roots(forest)) rooted.insert(root);
  // The forest from ra's output has y's input and rb's data input as its roots.
  EXPECT_EQ(rooted, (std::set<CDB_ATOM_ITERM*>{in(y, 0), rb->get_input_term_by_type(DB_DATA_IN)}));
  VCM vcm(3, true, design->fitcc_env());
  VCM_BUDGET_TABLE table;
  // With no route source, the delay query for y's input fails.
  EXPECT_FALSE(vcm.get_current_delays_for_connection(in(y, 0), table));
}

TEST_F(VcmUtilTest, DelaysThroughASlotRegisterComeBySegment) {
  DESIGN_BUILDER b(route_fixture_description());
  const SLOT_DESIGN s = build_slot_design(b);
  HOST_DESIGN* design = b.make_current();
  ASSERT_TRUE(route_design(*design).routed);
  VCM vcm(3, true, design->fitcc_env());
  VCM_BUDGET_TABLE table;
  CDB_ATOM_ITERM* y2 = in(s.y2, 0);
  ASSERT_TRUE(vcm.get_current_delays_for_connection(y2, table));
  // Two segments: into the slot register's data input, then from the register to y2. Each
  // segment's upper bound matches its edge's delay.
  ASSERT_EQ(table[y2].size(), 2u);
  EXPECT_EQ(table[y2][0].upper, edge_delay(s.onslot->get_input_term_by_type(DB_DATA_IN)));
  EXPECT_EQ(table[y2][1].upper, edge_delay(y2));
  EXPECT_LE(table[y2][0].lower, table[y2][0].upper);
}

TEST_F(VcmUtilTest, StableItermsFindTheTerminalsAfterImplementAndRestore) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  VCM vcm(3, true, design->fitcc_env());
  CDB_ATOM_NODE* copy = vcm.duplicate_atom(p.r0, nullptr, 0);
  ASSERT_TRUE(vcm.set_location(copy, free_ff_site(1, 2)));
  // connect returns the iterm it creates on r1's enable input, driven by the copy.
  CDB_ATOM_ITERM* created = vcm.connect([&] {
    VCM_CONNECTION c;
    c.set_source(copy->get_single_oterm());
    c.set_dest(p.r1, DB_ENA, 0);
    return c;
  }());
  const std::vector<CDB_ATOM_ITERM*> iterms{in(p.c, 0), created, in(p.loads[2], 0)};
  const auto handles = VCM_UTIL::get_all_stable_iterms(iterms);
  vcm.delete_atom(p.loads[2]);
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  // After implement, the deleted load's handle resolves to null, and the created terminal and c's
  // input resolve to their objects.
  EXPECT_EQ(VCM_UTIL::get_iterms_from_stable_iterms(handles),
            (std::vector<CDB_ATOM_ITERM*>{iterms[0], iterms[1], nullptr}));
  vcm.restore_checkpoint(0);
  // The deleted atom's input is back as the same object; the created one is gone.
  EXPECT_EQ(VCM_UTIL::get_iterms_from_stable_iterms(handles),
            (std::vector<CDB_ATOM_ITERM*>{iterms[0], nullptr, iterms[2]}));
}

}  // namespace
