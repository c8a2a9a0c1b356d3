// Registers on in-routing slots through the change manager and the slot
// manager on its own; row clocks with delay settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "cut/cut_atom_util.h"
#include "fitcc/fitcc_env.h"
#include "lchip/lchip_vimo_manager.h"
#include "route/route_install.h"
#include "tdb/tdb_cell.h"
#include "vcm_fixture.h"

namespace {

class VcmSlotTest : public VcmTest {
 protected:
  // The slot design with a global clock pad that drives nothing (so no
  // global clock is routed for it).
  HOST_DESIGN* route_slots(DESIGN_BUILDER& b, SLOT_DESIGN& s) {
    s = build_slot_design(b);
    m_idle_clock = b.clock("idle", 4000);
    b.place_pad(m_idle_clock->get_my_node(), 0, 3, 0);
    HOST_DESIGN* design = b.make_current();
    tdc_create_timing_netlist(*design);
    const ROUTE_REPORT report = route_design(*design);
    EXPECT_TRUE(report.routed) << report.error;
    return design;
  }
  // The free line-register slots of the LAB at (x, y); with a router, only
  // those no net's route passes.
  static std::vector<unsigned> free_line_slots(LCHIP_VIMO_MANAGER& vimo, int x, int y,
                                               const ORVIK::INCREMENTAL_ROUTER* router = nullptr) {
    const DYGR_ROUTE_INFO& routes = *HOST_DESIGN::current()->device()->get_die_info()->get_route_info();
    const DYGR_ROUTE_TILE* tile = routes.get_tile(x, y);
    std::vector<unsigned> slots;
    for (int k = 0; k < tile->num_lines; ++k) {
      const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_line_register + k));
      if (vimo.is_slot(gid) && !vimo.is_placed(gid) && (!router || router->get_element_occupancy(gid) == 0))
        slots.push_back(gid);
    }
    return slots;
  }
  // The slow corner's maximum delay on the register's clock edge.
  static int clock_edge(const CDB_ATOM_NODE* reg) {
    const TDB_NETLIST_CELL* cell = tdb()->get_cell_from_atom_id(reg->get_id());
    for (int id : cell->buried_ids())
      if (const TDB_NODE* node = tdb()->get_node(id); node && node->has_flag(tdb_node_flag::REGISTER_KIND))
        for (TDB_EDGE* edge : node->fanin_edges(TDB_EDGE_FANIN_TYPE_CLOCK)) return edge->get_4_delays(0).max_rise;
    ADD_FAILURE() << "no clock edge";
    return 0;
  }
  // The connection into the clock pin, where a row clock's delay shows.
  static int clock_pin_edge(const CDB_ATOM_NODE* reg) {
    const TDB_EDGE* edge = tdb()->get_ic_edge_to_iterm(reg->get_input_term_by_type(DB_CLOCK));
    if (!edge) ADD_FAILURE() << "no connection into the clock pin";
    return edge ? edge->get_4_delays(0).max_rise : 0;
  }
  static void set_clock(VCM& vcm, CDB_ATOM_NODE* reg, CDB_ATOM_OTERM* clock, bool inverted) {
    VCM_CONNECTION c(clock, reg->get_input_term_by_type(DB_CLOCK));
    c.set_inverted(inverted);
    vcm.connect(c);
  }

  // The registers r0 -> r1 -> r2 on one clock, r0 and r1 on one clock line
  // of the LAB at (1, 2), r2 in the LAB at (x2, y2), routed; null when the
  // routing fails.
  HOST_DESIGN* route_chain(DESIGN_BUILDER& b, int x2, int y2, CDB_ATOM_NODE*& r0, CDB_ATOM_NODE*& r1,
                           CDB_ATOM_NODE*& r2) {
    CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
    CDB_ATOM_NODE* d = b.input("d");
    b.place_pad(d, 0, 2, 1);
    r0 = reg(b, "r0", d, clk, 1, 2, 1);
    r1 = reg(b, "r1", r0, clk, 1, 2, 7);
    r2 = reg(b, "r2", r1, clk, x2, y2, 1);
    b.place_pad(b.output("q", r2), 6, 1, 2);
    HOST_DESIGN* design = b.make_current();
    tdc_create_timing_netlist(*design);
    return route_design(*design).routed ? design : nullptr;
  }
  // An element some net's tree holds twice, 0 when none.
  static int element_twice(const CDB_RE_ROUTING& routing) {
    for (const ROUTE_TREE& tree : route_trees_of(routing)) {
      std::set<unsigned> seen;
      for (unsigned gid : tree.gids)
        if (!seen.insert(gid).second) return static_cast<int>(gid);
    }
    return 0;
  }

  CDB_ATOM_OTERM* m_idle_clock = nullptr;
};

// A copy of the slot register goes onto another line slot of the same LAB;
// each case then breaks one rule (or none) and implement reports it.
TEST_F(VcmSlotTest, EachSlotRuleProducesItsStatusAndRestoresExactly) {
  struct CASE {
    const char* name;
    std::function<void(VCM&, const SLOT_DESIGN&, CDB_ATOM_NODE* copy, CDB_ATOM_OTERM* idle)> edit;
    int status;
  } cases[] = {
      {"legal", [](VCM& v, const SLOT_DESIGN& s, CDB_ATOM_NODE* copy,
                   CDB_ATOM_OTERM*) { v.connect(VCM_CONNECTION(copy->get_single_oterm(), in(s.y2, 0))); },
       VCM_STATUS_SUCCESS},
      {"clock from a LUT",
       [](VCM& v, const SLOT_DESIGN& s, CDB_ATOM_NODE* copy, CDB_ATOM_OTERM*) {
         set_clock(v, copy, s.y0->get_single_oterm(), false);
       },
       VCM_STATUS_NON_GLOBAL_VIMO_CLOCK},
      {"clock without a global clock",
       [](VCM& v, const SLOT_DESIGN&, CDB_ATOM_NODE* copy, CDB_ATOM_OTERM* idle) { set_clock(v, copy, idle, false); },
       VCM_STATUS_UNROUTED_CLOCK},
      {"three clocks on the tile's two lines",
       [](VCM& v, const SLOT_DESIGN& s, CDB_ATOM_NODE* copy, CDB_ATOM_OTERM*) {
         set_clock(v, copy, s.clk, true);  // clk and inverted clk: both lines
         CDB_ATOM_NODE* third = v.duplicate_atom(copy, nullptr, 0);
         set_clock(v, third, s.other->get_input_term_by_type(DB_CLOCK)->get_source(), false);
         ASSERT_TRUE(v.set_location(third, free_line_slots(*v.get_vimo_legality(), 2, 2, v.get_incr_router()).at(0)));
       },
       VCM_STATUS_CLOCK_OVERUSE},
      {"load in another LAB",
       [](VCM& v, const SLOT_DESIGN& s, CDB_ATOM_NODE* copy, CDB_ATOM_OTERM*) {
         v.connect(VCM_CONNECTION(copy->get_single_oterm(), in(s.x, 0)));
       },
       VCM_STATUS_VIMO_UNREACHABLE},
  };
  for (const DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_MORROWDALE}) {
    for (const CASE& c : cases) {
      SCOPED_TRACE(fmt::format("{} on family {}", c.name, int(family)));
      DESIGN_BUILDER b(route_fixture_description(40, family));
      SLOT_DESIGN s;
      HOST_DESIGN* design = route_slots(b, s);
      const STATE first = state(*design);
      VCM vcm(3, true, design->fitcc_env());
      LCHIP_VIMO_MANAGER& vimo = *vcm.get_vimo_legality();
      EXPECT_TRUE(vimo.is_placed(s.slot));  // read from the routed design
      CDB_ATOM_NODE* copy = vcm.duplicate_atom(s.onslot, nullptr, 0);
      const unsigned slot = free_line_slots(vimo, 2, 2, vcm.get_incr_router()).at(0);
      ASSERT_TRUE(vcm.set_location(copy, slot));
      EXPECT_TRUE(CUT_ATOM_UTIL::is_vimo_marked_reg(copy));
      EXPECT_TRUE(vimo.is_placed(slot));
      CDB_ATOM_NODE* extra = vcm.duplicate_atom(s.onslot, nullptr, 0);
      EXPECT_FALSE(vcm.set_location(extra, slot));  // taken
      vcm.delete_atom(extra);
      c.edit(vcm, s, copy, m_idle_clock);
      const VCM_RESULT result = vcm.implement(nullptr);
      ASSERT_EQ(result.status, c.status) << (result.messages.empty() ? "" : result.messages[0]);
      if (c.status == VCM_STATUS_SUCCESS) {
        const CDB_ATOM_ITERM* clock = copy->get_input_term_by_type(DB_CLOCK);
        EXPECT_GE(sink_index(clock), 0);
        EXPECT_EQ(vimo.get_routed_rowclock(clock),
                  vimo.get_routed_rowclock(s.onslot->get_input_term_by_type(DB_CLOCK)));
        EXPECT_EQ(vimo.check_register(copy), LCHIP_VIMO_LEGAL);
        // Through the register: into it, then out of it, as timing has them.
        VCM_BUDGET_TABLE table;
        ASSERT_TRUE(vcm.get_current_delays_for_connection(in(s.y2, 0), table));
        ASSERT_EQ(table[in(s.y2, 0)].size(), 2u);
        EXPECT_EQ(table[in(s.y2, 0)][0].upper, edge_delay(copy->get_input_term_by_type(DB_DATA_IN)));
        EXPECT_EQ(table[in(s.y2, 0)][1].upper, edge_delay(in(s.y2, 0)));
        EXPECT_TRUE(sta_incr_check_slack());
        // Off the slot: the mark and the slot go; a restore brings both back.
        ASSERT_TRUE(vcm.set_location(copy, free_ff_site(2, 2)));
        EXPECT_FALSE(CUT_ATOM_UTIL::is_vimo_marked_reg(copy));
        EXPECT_FALSE(vimo.is_placed(slot));
        ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
        vcm.restore_checkpoint(1);
        EXPECT_TRUE(CUT_ATOM_UTIL::is_vimo_marked_reg(copy));
        EXPECT_TRUE(vimo.is_placed(slot));
      } else {
        EXPECT_EQ(vcm.get_checkpoint_id(), 0u);
      }
      vcm.restore_checkpoint(0);
      EXPECT_FALSE(vimo.is_placed(slot));
      expect_state(*design, first);
      EXPECT_TRUE(sta_incr_check_slack());
    }
  }
}

// The manager made on the chip entry, as the timing interface makes it.
TEST_F(VcmSlotTest, AManagerOnTheChipEntryChecksPlacesAndRoutesSlotClocks) {
  DESIGN_BUILDER b(route_fixture_description());
  SLOT_DESIGN s;
  HOST_DESIGN* design = route_slots(b, s);
  LCHIP_VIMO_MANAGER vimo(design->fitcc_env().get_chip_db_entry());
  vimo.initialize(true, false, false, false);
  const std::vector<unsigned> free = free_line_slots(vimo, 2, 2);
  ASSERT_GE(free.size(), 2u);
  CDB_ATOM_OTERM* clk_b = s.other->get_input_term_by_type(DB_CLOCK)->get_source();
  using R = std::pair<bool, LCHIP_VIMO_REASON>;
  EXPECT_EQ(vimo.can_place(s.slot, s.clk, false, true), R(false, LCHIP_VIMO_NOT_A_FREE_SLOT));
  EXPECT_EQ(vimo.can_place(free[0], s.y0->get_single_oterm(), false, true), R(false, LCHIP_VIMO_NON_GLOBAL_CLOCK));
  EXPECT_EQ(vimo.can_place(free[0], m_idle_clock, false, true), R(false, LCHIP_VIMO_UNROUTED_CLOCK));
  EXPECT_EQ(vimo.can_place(free[0], m_idle_clock, false, false), R(true, LCHIP_VIMO_LEGAL));
  EXPECT_EQ(vimo.can_place(free[0], clk_b, false, true), R(true, LCHIP_VIMO_LEGAL));
  EXPECT_TRUE(vimo.place(free[0], s.clk, true, true));
  EXPECT_EQ(vimo.can_place(free[1], clk_b, false, true), R(false, LCHIP_VIMO_CLOCK_OVERUSE));
  EXPECT_FALSE(vimo.place(free[1], clk_b, false, true));
  EXPECT_TRUE(vimo.place(free[1], s.clk, false, true));  // a line already in use
  vimo.unplace(free[0]);
  EXPECT_TRUE(vimo.can_place(free[0], clk_b, false, true).first);

  // The slot register's clock off the clock network and back.
  CDB_ATOM_ITERM* clock = s.onslot->get_input_term_by_type(DB_CLOCK);
  const std::pair<int, int> row = vimo.get_routed_rowclock(clock);
  ASSERT_NE(row.first, -1);
  vimo.incremental_unroute_vimo_clock(s.onslot);
  EXPECT_EQ(sink_index(clock), -1);
  std::vector<CDB_ATOM_OTERM*> clocks;
  std::vector<CDB_ATOM_ITERM*> inputs;
  vimo.incremental_get_clocks_to_be_rerouted({s.onslot, s.y0}, clocks, inputs);
  EXPECT_EQ(clocks, std::vector<CDB_ATOM_OTERM*>{s.clk});
  EXPECT_EQ(inputs, std::vector<CDB_ATOM_ITERM*>{clock});
  EXPECT_TRUE(vimo.incremental_commit_clock_routing({s.onslot}));
  EXPECT_EQ(vimo.get_routed_rowclock(clock), row);

  EXPECT_EQ(vimo.get_num_unused_labclks(2, 2), 0);  // clk and clk_b
  EXPECT_EQ(vimo.get_num_unused_labclks(1, 1), 2);  // no register
  EXPECT_EQ(vimo.get_num_unused_labclks(3, 1), 0);  // no LAB
}

// A register on the slot in front of any wire leaving (2, 2) reaches the
// pins of its own tile and of (1, 1), whichever way its wire leads first;
// no clock input.
TEST_F(VcmSlotTest, AWireSlotReachesLoadsBehindItsWire) {
  DESIGN_BUILDER b(route_fixture_description());
  SLOT_DESIGN s;
  HOST_DESIGN* design = route_slots(b, s);
  LCHIP_VIMO_MANAGER vimo(design->fitcc_env().get_chip_db_entry());
  const DYGR_ROUTE_TILE* tile = design->device()->get_die_info()->get_route_info()->get_tile(2, 2);
  ASSERT_GT(tile->num_wires, 0);
  for (int k = 0; k < tile->num_wires; ++k) {
    const unsigned slot = DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_wire_register + k));
    s.onslot->set_location(slot, DEV_ELEMENT_H_VR);
    ASSERT_TRUE(vimo.is_slot(slot));
    EXPECT_EQ(vimo.check_load(s.onslot, in(s.y0, 0)), LCHIP_VIMO_LEGAL) << k;
    EXPECT_EQ(vimo.check_load(s.onslot, in(s.x, 0)), LCHIP_VIMO_LEGAL) << k;
    EXPECT_EQ(vimo.check_load(s.onslot, s.cleared->get_input_term_by_type(DB_CLOCK)), LCHIP_VIMO_UNREACHABLE_LOADS);
  }
}

// Two registers of the LAB at (1, 2) share a clock line; a third sits at (4, 3).
TEST_F(VcmSlotTest, RowClockDelaysMoveClockEdgesAndComeBack) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_NODE *r0 = nullptr, *r1 = nullptr, *r2 = nullptr;
  HOST_DESIGN* design = route_chain(b, 4, 3, r0, r1, r2);
  ASSERT_TRUE(design);
  const STATE first = state(*design);
  const int arc0 = clock_edge(r0), edge0 = clock_pin_edge(r0), edge2 = clock_pin_edge(r2);

  VCM vcm(3, true, design->fitcc_env());
  LCHIP_VIMO_MANAGER& vimo = *vcm.get_vimo_legality();
  CDB_ATOM_ITERM* pin = r0->get_input_term_by_type(DB_CLOCK);
  const auto [row, region] = vimo.get_routed_rowclock(pin);
  ASSERT_NE(row, -1);
  EXPECT_EQ(vimo.get_rowclock_gid_region_id(row), region);
  EXPECT_EQ(vimo.get_routed_rowclock_delay(pin), 0);
  EXPECT_LT(vimo.get_routed_rowclock_delay(r0->get_input_term_by_type(DB_DATA_IN)), 0);  // no row clock
  const std::vector<int> spare = vimo.get_unused_rowclocks(row);
  ASSERT_FALSE(spare.empty());
  EXPECT_EQ(std::count(spare.begin(), spare.end(), row), 0);
  EXPECT_EQ(vimo.get_num_unused_labclks(1, 2), 1);  // one clock in the LAB

  EXPECT_FALSE(vcm.assign_rowclock_to_delay(spare[0], 0));
  EXPECT_EQ(vcm.assign_rowclock_to_delay(spare[0], 4), design->device()->has_trait(DEV_DEVICE_TRAIT_4SKEW));
  EXPECT_FALSE(vcm.assign_rowclock_to_delay(spare[0], 5));
  EXPECT_FALSE(vcm.assign_rowclock_to_delay(pin->get_source()->get_my_node()->get_location_index(), 1));
  ASSERT_TRUE(vcm.assign_rowclock_to_delay(spare[0], 3));
  std::vector<const CDB_ATOM_ITERM*> moved;
  ASSERT_TRUE(vcm.move_iterm_to_rowclock(pin, spare[0], moved));
  EXPECT_EQ(moved, (std::vector<const CDB_ATOM_ITERM*>{pin, r1->get_input_term_by_type(DB_CLOCK)}));
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_EQ(vimo.get_routed_rowclock(pin).first, spare[0]);
  EXPECT_EQ(vimo.get_routed_rowclock_delay(pin), 3);
  // Setting 3: 500 ps more on the connections into the clock pins of both
  // registers of the line; their clock arcs keep their own settings.
  EXPECT_EQ(clock_pin_edge(r0), edge0 + 500);
  EXPECT_EQ(clock_pin_edge(r1), edge0 + 500);
  EXPECT_EQ(clock_pin_edge(r2), edge2);
  EXPECT_EQ(clock_edge(r0), arc0);
  const std::vector<int> spare_now = vimo.get_unused_rowclocks(row);
  EXPECT_EQ(std::count(spare_now.begin(), spare_now.end(), spare[0]), 0);
  EXPECT_TRUE(sta_incr_check_slack());

  vcm.unassign_delayed_rowclock(spare[0]);
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_EQ(clock_pin_edge(r0), edge0);
  EXPECT_EQ(vimo.get_routed_rowclock_delay(pin), 0);
  vcm.restore_checkpoint(1);
  EXPECT_EQ(clock_pin_edge(r0), edge0 + 500);
  vcm.restore_checkpoint(0);
  EXPECT_EQ(vimo.get_routed_rowclock(pin).first, row);
  EXPECT_EQ(clock_pin_edge(r0), edge0);
  expect_state(*design, first);
  EXPECT_TRUE(sta_incr_check_slack());
}

// The slot register's clock hangs on its tile's clock tap, and below the
// same tap hangs the LAB clock line of the register `cleared`. The net's
// tree holds the tap once, so neither input can move onto another row clock
// without the other: both moves are refused and the routing stays as it was.
TEST_F(VcmSlotTest, AClockInputSharingItsTapWithAnotherBranchDoesNotMove) {
  DESIGN_BUILDER b(route_fixture_description());
  SLOT_DESIGN s;
  HOST_DESIGN* design = route_slots(b, s);
  const STATE first = state(*design);
  const CDB_RE_ROUTING& routing = *design->routing();
  CDB_ATOM_ITERM* pin = s.onslot->get_input_term_by_type(DB_CLOCK);
  CDB_ATOM_ITERM* line_pin = s.cleared->get_input_term_by_type(DB_CLOCK);
  auto parent_gid = [&](int record) { return routing.get_id(routing.get_record(record).parent); };
  const int line = routing.get_record(routing.get_sink_index(line_pin)).parent;
  ASSERT_EQ(parent_gid(line), parent_gid(routing.get_sink_index(pin)));

  VCM vcm(3, true, design->fitcc_env());
  LCHIP_VIMO_MANAGER& vimo = *vcm.get_vimo_legality();
  const int row = vimo.get_routed_rowclock(pin).first;
  ASSERT_NE(row, -1);
  const std::vector<int> spare = vimo.get_unused_rowclocks(row);
  ASSERT_FALSE(spare.empty());
  for (const CDB_ATOM_ITERM* input : {pin, line_pin}) {
    std::vector<const CDB_ATOM_ITERM*> moved;
    EXPECT_FALSE(vcm.move_iterm_to_rowclock(const_cast<CDB_ATOM_ITERM*>(input), spare[0], moved));
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(vimo.get_routed_rowclock(input).first, row);
  }
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_EQ(element_twice(routing), 0);
  expect_state(*design, first);
}

// r0 and r1 share the clock line of the LAB at (1, 2), which moves with its
// tap onto a spare row clock while r2 at (1, 3) keeps the first row clock of
// the region. A register then put between r0 and r1 on a slot of that LAB
// hangs its clock on the tap where it now is, not on a second copy of the
// tap on the first row.
TEST_F(VcmSlotTest, ASlotRegisterClockJoinsItsTapOnTheRowClockTheTapIsOn) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_NODE *r0 = nullptr, *r1 = nullptr, *r2 = nullptr;
  HOST_DESIGN* design = route_chain(b, 1, 3, r0, r1, r2);
  ASSERT_TRUE(design);
  const STATE first = state(*design);
  const CDB_RE_ROUTING& routing = *design->routing();

  VCM vcm(3, true, design->fitcc_env());
  LCHIP_VIMO_MANAGER& vimo = *vcm.get_vimo_legality();
  CDB_ATOM_ITERM* pin = r0->get_input_term_by_type(DB_CLOCK);
  const auto [row, region] = vimo.get_routed_rowclock(pin);
  ASSERT_NE(row, -1);
  ASSERT_EQ(vimo.get_routed_rowclock(r2->get_input_term_by_type(DB_CLOCK)), std::make_pair(row, region));
  const std::vector<int> spare = vimo.get_unused_rowclocks(row);
  ASSERT_FALSE(spare.empty());
  std::vector<const CDB_ATOM_ITERM*> moved;
  ASSERT_TRUE(vcm.move_iterm_to_rowclock(pin, spare[0], moved));
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);

  CDB_ATOM_NODE* copy = vcm.duplicate_atom(r1, nullptr, 0);
  ASSERT_TRUE(vcm.set_location(copy, free_line_slots(vimo, 1, 2, vcm.get_incr_router()).at(0)));
  vcm.connect(VCM_CONNECTION(copy->get_single_oterm(), r1->get_input_term_by_type(DB_DATA_IN)));
  const VCM_RESULT result = vcm.implement(nullptr);
  ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
  EXPECT_EQ(vimo.get_routed_rowclock(copy->get_input_term_by_type(DB_CLOCK)).first, spare[0]);
  EXPECT_EQ(vimo.get_routed_rowclock(r2->get_input_term_by_type(DB_CLOCK)).first, row);
  EXPECT_EQ(element_twice(routing), 0);
  EXPECT_TRUE(sta_incr_check_slack());
  vcm.restore_checkpoint(0);
  expect_state(*design, first);
}

// y2's list bounds the segment into the slot register (position 0) and the
// one out of it (position 1): each rerouted connection takes its own.
TEST_F(VcmSlotTest, SegmentBudgetsThroughASlotRegisterApplyByPosition) {
  DESIGN_BUILDER b(route_fixture_description());
  SLOT_DESIGN s;
  HOST_DESIGN* design = route_slots(b, s);
  const STATE first = state(*design);
  VCM vcm(3, true, design->fitcc_env());
  CDB_ATOM_ITERM *d = s.onslot->get_input_term_by_type(DB_DATA_IN), *y2 = in(s.y2, 0);
  const ORVIK::DELAY_BUDGET wide{0, 1000000}, impossible{1000000, 1000001};
  struct CASE {
    const char* name;
    CDB_ATOM_ITERM* rerouted;
    std::vector<ORVIK::DELAY_BUDGET> list;
    int status;
  } cases[] = {
      {"into the register, its window wide", d, {wide, impossible}, VCM_STATUS_SUCCESS},
      {"into the register, its window impossible", d, {impossible, wide}, VCM_STATUS_NO_ROUTE},
      {"out of the register, its window wide", y2, {impossible, wide}, VCM_STATUS_SUCCESS},
      {"out of the register, its window impossible", y2, {wide, impossible}, VCM_STATUS_NO_ROUTE},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    VCM_IMPLEMENT_ARGS args;
    args.budgets[y2] = c.list;
    vcm.reroute(c.rerouted, false);
    const VCM_RESULT result = vcm.implement(&args);
    EXPECT_EQ(result.status, c.status);
    if (c.status == VCM_STATUS_SUCCESS) {
      ASSERT_EQ(result.router->connections.size(), 1u);
      EXPECT_TRUE(ORVIK::within(result.router->connections[0].achieved, wide));
    }
    vcm.restore_checkpoint(0);
    expect_state(*design, first);
  }
}

}  // namespace
