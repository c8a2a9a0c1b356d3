// Design-context queries: binding per strategy, names, positions, element
// kinds, location constraints and terminal helpers.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_logical_port.h"
#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "design/vesk_logical_port.h"
#include "design/vesk_terminals.h"
#include "design_builder.h"
#include "dev/dygr_route_info.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_design.h"
#include "hdb/hdb_assignment.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "tdc/tdc_accessories.h"

namespace {

class VeskDesignQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets process-wide host state before the netlist is built, so that each test starts from
    // the same small design.
    host_test::reset_process();
    DESIGN_BUILDER b;
    CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
    in = b.input("in");
    // The LUT has the single input `in`; its mask value is passed through as it stands.
    lut = b.lut("lut", {in}, 0x1);
    reg = b.reg("reg", lut, clk);
    // The LUT and the register share the place position (2, 1) at indices 0 and 1; the position
    // test expects (2, 1) when no other position is known.
    b.place(lut, 2, 1, 0);
    b.place(reg, 2, 1, 1);
    design = b.make_current();
  }
  void TearDown() override {
    // The design is deleted before the process reset, in the same order `start` and the tests use.
    vesk_delete_design();
    host_test::reset_process();
  }
  // Deletes any current design first, because a second creation does not replace the first (see
  // ASecondCreationKeepsTheFirstDesign). The strategy is a plain int so the table can pass raw
  // values such as 1024, and the reference is to the singleton that `Get` returns.
  VESK_DESIGN& start(int strategy) {
    vesk_delete_design();
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{});
    return *VESK_DESIGN::Get();
  }

  HOST_DESIGN* design = nullptr;
  CDB_ATOM_NODE* in = nullptr;
  CDB_ATOM_NODE* lut = nullptr;
  CDB_ATOM_NODE* reg = nullptr;
};

// Strategies 1, 3, 8 and 1024 bind the facade and its LAB manager and no route info. Strategies 32
// and 64 bind route info and set VCM use instead. Every strategy keeps its own value, the current
// netlist and the same family value.
TEST_F(VeskDesignQueries, BindingFollowsTheStrategy) {
  const struct {
    int strategy;
    bool facade, route_info, use_vcm;
  } cases[] = {{1, true, false, false},   {8, true, false, false},  {1024, true, false, false},
               {32, false, true, true},   {64, false, true, true},  {3, true, false, false}};
  for (const auto& c : cases) {
    // The strategy is traced so that a failed expectation names the case.
    SCOPED_TRACE(c.strategy);
    const VESK_DESIGN& d = start(c.strategy);
    EXPECT_EQ(d.m_has_facade, c.facade);
    // The LAB manager is present exactly when the facade is, so both columns come from `c.facade`.
    EXPECT_EQ(d.m_lab_mgr != nullptr, c.facade);
    EXPECT_EQ(d.m_route_info != nullptr, c.route_info);
    EXPECT_EQ(d.m_use_vcm, c.use_vcm);
    EXPECT_EQ(d.m_strategy, c.strategy);
    EXPECT_EQ(d.m_atom_netlist, design->netlist());
    EXPECT_EQ(d.get_family(), 28);
    EXPECT_TRUE(d.m_vimo_family);
  }
}

// The design created at strategy 8 stays current after a second creation at VESK_POST_ROUTE, and
// its strategy is still 8.
TEST_F(VeskDesignQueries, ASecondCreationKeepsTheFirstDesign) {
  const VESK_DESIGN* first = &start(8);
  vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
  EXPECT_EQ(VESK_DESIGN::Get(), first);
  EXPECT_EQ(first->m_strategy, 8);
}

// The LUT-RAM grid is empty after creation and is filled only by `build_location_grid`. It is
// indexed [x][y], and only a LUT-RAM with an eplace position marks a cell: "ram" at (3, 2) marks
// one, and "unplaced" marks none.
TEST_F(VeskDesignQueries, LutramGridMarksEplacePositions) {
  CDB_ATOM_NODE* ram = design->netlist()->create_node(CDB_ATOM_LUTRAM, "ram");
  ram->set_eplace_location(3.0f, 2.0f);
  design->netlist()->create_node(CDB_ATOM_LUTRAM, "unplaced");
  VESK_DESIGN& d = start(8);
  EXPECT_TRUE(d.m_lutram_grid.empty());
  d.build_location_grid();
  int marked = 0;
  // Summing every cell to 1 shows that the unplaced LUT-RAM adds nothing and that the marked cell
  // holds 1.
  for (const auto& column : d.m_lutram_grid)
    for (unsigned char cell : column) marked += cell;
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(d.m_lutram_grid[3][2], 1);
  EXPECT_EQ(d.m_lutram_grid[2][1], 0);  // the LUT there is no LUT-RAM
}

TEST_F(VeskDesignQueries, TerminalNamesWithoutTimingNodes) {
  const VESK_DESIGN& d = start(8);
  // A null output term is named "NewLut". An input term is named "<atom>/<WYSIWYG port name>", and
  // the output term of a port atom takes the atom's own name.
  EXPECT_EQ(d.get_oterm_name(nullptr), "NewLut");
  EXPECT_EQ(d.get_iterm_name(reg->get_input_term_by_type(DB_DATA_IN)),
            "reg/" + reg->get_input_term_by_type(DB_DATA_IN)->get_wysiwyg_port_name());
  CDB_ATOM_NODE* port = design->netlist()->create_node(CDB_ATOM_PORT, "top|p");
  EXPECT_EQ(d.get_oterm_name(port->create_output_term(DB_COMB_OUT)), "top|p");
}

// Positions are chosen in this order: the facade's LAB location if there is a facade, then the
// eplace position, then the place block. Strategy 8 has a facade and strategy 32 has none.
TEST_F(VeskDesignQueries, PositionsPreferFacadeThenEplaceThenBlock) {
  FMAIN_LAB_MANAGER* labs = design->facade().get_lab_mgr();
  // Moves the LUT's LAB to (3, 2) so that the facade position differs from the eplace position (4,
  // 3) and from the block position (2, 1).
  labs->set_lab_location(labs->lab_of_atom(lut), 3.0f, 2.0f, 0);
  lut->set_eplace_location(4.0f, 3.0f);
  const CDB_ATOM_OTERM* out = lut->get_single_oterm();
  int x = -1, y = -1;
  // Each `start` call builds a new design over the same netlist, so `out` stays valid across the
  // calls.
  ASSERT_TRUE(start(8).get_oterm_location(out, x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(3, 2));  // the facade's LAB location
  ASSERT_TRUE(start(32).get_oterm_location(out, x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(4, 3));  // no facade: the eplace position
  // A negative eplace position counts as none, which makes the lookup fall back to the place block
  // from SetUp.
  lut->set_eplace_location(-1.0f, -1.0f);
  ASSERT_TRUE(start(32).get_oterm_location(out, x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(2, 1));  // the place block
  // An unplaced atom without a BLE position has no location.
  EXPECT_FALSE(start(32).get_oterm_location(in->get_single_oterm(), x, y));
}

// Location -1 gives element kind 0 and is not a register location. The register's own location
// gives its element kind but does not count as a register location. The first route element of
// kind DEV_ELEMENT_H_VR does count.
TEST_F(VeskDesignQueries, ElementKindsOfLocations) {
  const VESK_DESIGN& d = start(32);
  EXPECT_EQ(d.get_gid_element_enum(-1), 0);
  EXPECT_FALSE(d.is_register_element_location(-1));
  EXPECT_EQ(d.get_gid_element_enum(static_cast<int>(reg->get_location_index())),
            reg->get_location_element());
  EXPECT_FALSE(d.is_register_element_location(static_cast<int>(reg->get_location_index())));
  const DYGR_ROUTE_INFO* routes = d.m_route_info;
  bool found = false;
  // The walk stops at the first H_VR element, and `found` must end up true, so the test needs a
  // device that has at least one such element.
  for (size_t i = 0; i < routes->get_num_elements() && !found; ++i) {
    // Route elements are visited by index and queried by the global id that `gid_of_index` gives
    // for that index.
    const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(i);
    const int kind = routes->get_route_element(gid)->get_element_enum();
    EXPECT_EQ(d.get_gid_element_enum(static_cast<int>(gid)), kind);
    if (kind == DEV_ELEMENT_H_VR) {
      found = true;
      EXPECT_TRUE(d.is_register_element_location(static_cast<int>(gid)));
    }
  }
  EXPECT_TRUE(found);
}

// A locked constraint gives its own box, and region -2 gives its region box. Region -3, whose
// first flag is set, and an empty constraint give no box: the query returns false and writes -1
// into all four outputs.
TEST_F(VeskDesignQueries, LocationConstraintBoxes) {
  FITCC_DESIGN* fitcc = design->fitcc_env().get_design();
  FMAIN_XACTO_REGION_LIST* regions = design->fitcc_env().get_xacto_region_list();
  // Region -2 has the box (1, 2, 3, 4), which the second case expects back unchanged.
  regions->set_region(-2, {false, {1, 2, 3, 4}, {{1, 2, 3, 4}}});
  regions->set_region(-3, {true, {0, 0, 5, 5}, {{0, 0, 5, 5}}});
  const struct {
    FMAIN_LOCATION_CONSTRAINT constraint;
    bool found;
    int box[4];
  } cases[] = {
      {FMAIN_LOCATION_CONSTRAINT(FMAIN_LOCKED_CONSTRAINT(2, 1, 2, 3), FMAIN_CONSTRAINT_SOURCE_PHYSYN),
       true, {2, 1, 2, 3}},
      {FMAIN_LOCATION_CONSTRAINT::in_region(-2), true, {1, 2, 3, 4}},
      {FMAIN_LOCATION_CONSTRAINT::in_region(-3), false, {-1, -1, -1, -1}},
      {FMAIN_LOCATION_CONSTRAINT(), false, {-1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    // The register's constraint is replaced for each case, and `start(8)` builds a fresh design
    // that reads it.
    fitcc->set_atom_location_constraint(reg->get_id(), c.constraint);
    // `box` is left uninitialised on purpose: the expected -1 values show that the query writes
    // all four outputs on the not-found path as well.
    int box[4];
    EXPECT_EQ(start(8).get_location_constraint_box(reg, box[0], box[1], box[2], box[3]), c.found);
    EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>(c.box, c.box + 4));
  }
}

// After the register's data input is re-marked as DB_SDATA, its usage type reports DB_SDATA. A
// flip-flop with a DB_SDATA input then matches it, and the LUT, which has no such input, does not.
TEST_F(VeskDesignQueries, MatchingInputsAndLogicalPorts) {
  const VESK_DESIGN& d = start(8);
  CDB_ATOM_ITERM* d_in = reg->get_input_term_by_type(DB_DATA_IN);
  CDB_ATOM_NODE* copy = design->netlist()->create_node(CDB_ATOM_FF, "copy");
  CDB_ATOM_ITERM* copy_d = copy->create_input_term(DB_SDATA);
  // The old usages are cleared first, so DB_SDATA is the only usage the lookup can find.
  d_in->clear_usages();
  d_in->set_usage_as(DB_SDATA);
  EXPECT_EQ(vesk_get_iterm_usage_type(d_in), DB_SDATA);
  EXPECT_EQ(vesk_get_matching_input_term(copy, d_in), copy_d);
  EXPECT_EQ(vesk_get_matching_input_term(lut, d_in), nullptr);

  // A default-constructed logical port maps to no input term; a port built from `d_in` maps back
  // to `d_in`.
  EXPECT_EQ(d.get_iterm_of_logical_port(CDB_ATOM_LOGICAL_PORT()), nullptr);
  EXPECT_EQ(d.get_iterm_of_logical_port(CDB_ATOM_LOGICAL_PORT(d_in)), d_in);

  // Only a port of the input namespace is an input port; the atom of any
  // port that is not null.
  const CDB_ATOM_LOGICAL_PORT q(reg->get_output_term_by_type(DB_REG_OUT));
  EXPECT_TRUE(vesk_is_input_port(CDB_ATOM_LOGICAL_PORT(d_in)));
  EXPECT_FALSE(vesk_is_input_port(q));
  EXPECT_FALSE(vesk_is_input_port(CDB_ATOM_LOGICAL_PORT()));
  EXPECT_EQ(vesk_atom_of_logical_port(CDB_ATOM_LOGICAL_PORT(d_in)), reg);
  EXPECT_EQ(vesk_atom_of_logical_port(q), reg);
  EXPECT_EQ(vesk_atom_of_logical_port(CDB_ATOM_LOGICAL_PORT()), nullptr);
}

// An output port inside a black box: its loads are the loads of the black
// box's output, one level up.
TEST_F(VeskDesignQueries, HierarchicalFanoutAndItsCentroid) {
  // The design must exist before the hierarchy queries run, even though the nodes are added to the
  // netlist afterwards.
  start(8);
  CDB_ATOM_NETLIST& top = *design->netlist();
  CDB_ATOM_NODE* bb = top.create_node(CDB_ATOM_BLACKBOX, "bb");
  CDB_ATOM_NETLIST* child = bb->create_child_netlist();
  CDB_ATOM_NODE* port = child->create_node(CDB_ATOM_PORT, "bb|out");
  CDB_ATOM_ITERM* port_in = port->create_input_term(DB_ASYNC_0);
  CDB_ATOM_OTERM* bb_out = bb->create_output_term(DB_CARRY_OUT);
  // Links the port's input inside the child netlist to the black box's output in the top netlist;
  // this is the step the fanout walk goes up through.
  CDB_ATOM_NETLIST::set_hier_equivalent(port_in, bb_out);
  CDB_ATOM_NODE* leaf_a = top.create_node(CDB_ATOM_LCELL_COMB, "a");
  CDB_ATOM_NODE* leaf_b = top.create_node(CDB_ATOM_LCELL_COMB, "b");
  CDB_ATOM_ITERM* a_in = leaf_a->create_input_term(DB_DATAA);
  CDB_ATOM_ITERM* b_in = leaf_b->create_input_term(DB_DATAA);
  top.connect(bb_out, a_in);
  top.connect(bb_out, b_in);
  // The centroid is the mean of the load positions: a at (2, 4) and b at (4, 0) give ((2+4)/2,
  // (4+0)/2) = (3, 2).
  leaf_a->set_eplace_location(2.0f, 4.0f);
  leaf_b->set_eplace_location(4.0f, 0.0f);

  std::vector<CDB_ATOM_ITERM*> loads;
  // The loads come back in connection order, a before b.
  vesk_collect_hier_fanout(port_in, loads);
  EXPECT_EQ(loads, (std::vector<CDB_ATOM_ITERM*>{a_in, b_in}));
  float x = -1, y = -1;
  ASSERT_TRUE(vesk_get_fanout_centroid(port_in, x, y));
  EXPECT_FLOAT_EQ(x, 3.0f);
  EXPECT_FLOAT_EQ(y, 2.0f);

  // With no loads left, the centroid query returns false and sets both outputs to 0.
  top.disconnect(a_in);
  top.disconnect(b_in);
  EXPECT_FALSE(vesk_get_fanout_centroid(port_in, x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(0.0f, 0.0f));
}

// Strategy 8 moves the atom and re-annotates it. Strategy 16 leaves the LUT at x = 5, the value
// from the case before it, so the order of the cases matters. Strategy 32 moves the atom but has
// no annotator, so it reports the move instead.
TEST_F(VeskDesignQueries, EplaceMovesExceptBeforeAplBle) {
  // The timing netlist has to exist before any design is created, because each case asserts that
  // `m_tdb_api` is set.
  tdc_create_timing_netlist(*design);
  // The VESK debug level is raised so that the "No delay annotator" message is printed and can be
  // captured.
  cfg_set_value("msg_debug_level.VESK", "2");
  const struct {
    int strategy, x;
    int expected_x;  // strategy 16 leaves the position
    bool annotated;  // after routing there is no annotator
  } cases[] = {{8, 5, 5, true}, {16, 6, 5, true}, {32, 7, 7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strategy);
    VESK_DESIGN& d = start(c.strategy);
    ASSERT_NE(d.m_tdb_api, nullptr);
    host_test::MESSAGE_CAPTURE capture;
    vesk_set_eplace_location(&d, lut, c.x, 3, false);
    int x = 0, y = 0;
    ASSERT_TRUE(lut->get_eplace_location(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.expected_x, 3));
    EXPECT_EQ(capture.contains("No delay annotator: atom " + std::to_string(lut->get_id()) + " moved to (" +
                               std::to_string(c.x) + ", 3) without re-annotation"),
              !c.annotated);
    // Each design is deleted inside the loop, so none is left when the timing netlist is destroyed
    // after the loop.
    vesk_delete_design();
  }
  tdc_destroy_timing_netlist();
}

// The assignment is stored on the instance's source component, where it can be found by the name
// "reg" and the id 647. It keeps type 37 and the value "ON" and has flag 5 set.
TEST_F(VeskDesignQueries, StringAssignmentsOnInstances) {
  start(8);
  HDB_INSTANCE_NAME* instance = reg->get_instance_name();
  vesk_add_string_assignment(instance, 37, 647, "ON");
  const HDB_ASSIGNMENT* asgn = instance->get_source_component()->find("reg", 647, false);
  ASSERT_NE(asgn, nullptr);
  EXPECT_EQ(asgn->get_type(), 37);
  EXPECT_EQ(asgn->get_value_string(), "ON");
  EXPECT_TRUE(asgn->test_flag(5));
}

}  // namespace
