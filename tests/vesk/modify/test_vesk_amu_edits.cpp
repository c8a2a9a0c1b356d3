// Behaviour of single edits beyond the round trip: deferred deletion, the
// truth tables of the mask edits, refusals.
#include "cfg/cfg.h"
#include "cdb/cdb_constraints_mgr.h"
#include "cga/cga.h"
#include "hdb/hdb_assignment.h"
#include "hdb/hdb_instance_name.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "ztl/ztl_bool_vector.h"
#include "host_test/recompile_hooks.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_walks.h"
#include "vesk_amu_fixture.h"

namespace {

// LUT output for electrical input levels (bit k of `levels` = input k HIGH):
// index bit k is set when input k is LOW.
bool eval(uint64_t mask6, unsigned levels) { return (mask6 >> ((~levels) & 63u)) & 1u; }

// Each test gets a freshly built fixture design; `tree` is declared after `f` so that `f.amu`
// already exists when `tree` is initialised from it.
class AmuEdits : public ::testing::Test {
 protected:
  VESK_AMU_FIXTURE f;
  VESK_CTREE* tree = f.amu->ctree();
};

// The fixture's three LUTs are AND, OR and XOR of inputs a (bit 0) and b (bit 1). Example: v = 3
// has both inputs HIGH, so eval reads index (~3) & 63 = 60; v = 0 reads index 63.
TEST_F(AmuEdits, FixtureMasksFollowTheActiveLowIndex) {
  // Only the two used inputs vary; the unused inputs stay LOW, so index bits 2 to 5 are always set
  // here.
  for (unsigned v = 0; v < 4; ++v) {
    const bool a = v & 1, b = v & 2;
    EXPECT_EQ(eval(vesk_get_lutmask(f.l1), v), a && b) << v;
    EXPECT_EQ(eval(vesk_get_lutmask(f.l2), v), a || b) << v;
    EXPECT_EQ(eval(vesk_get_lutmask(f.l3), v), a != b) << v;
  }
}

// Inverting an input is checked as a relabelling of the truth table: the new output at levels v
// equals the old output with input 0 flipped, v ^ 1.
TEST_F(AmuEdits, InvertingAnInputFlipsThatInputInTheTruthTable) {
  const uint64_t before = vesk_get_lutmask(f.l1);
  ASSERT_TRUE(f.amu->invert_iterm(f.in(f.l1, DB_DATAA)));
  const uint64_t after = vesk_get_lutmask(f.l1);
  // All 64 level patterns are compared, so the entries of the four unused inputs must follow the
  // same rule.
  for (unsigned v = 0; v < 64; ++v) EXPECT_EQ(eval(after, v), eval(before, v ^ 1u)) << v;
  // (not a) and b
  EXPECT_TRUE(eval(after, 0b10));
  EXPECT_FALSE(eval(after, 0b11));
  // A second inversion of the same input must give back the original mask bit for bit.
  ASSERT_TRUE(f.amu->invert_iterm(f.in(f.l1, DB_DATAA)));
  EXPECT_EQ(vesk_get_lutmask(f.l1), before);
  EXPECT_EQ(f.l1->get_lutmask().get_num_inputs(), 2);  // written back exactly
}

// With the extended-LUT bit set, the 64-entry mask is split into two 32-entry halves chosen by
// index bit 5; DATAC and DATAF are input 2 of the lower and upper half, and DATAH cannot be
// inverted.
TEST_F(AmuEdits, ExtendedLutInputsInvertOnlyTheirHalf) {
  f.l3->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  f.amu->set_lutmask(f.l3, 0x123456789abcdef0ull);
  const uint64_t m = vesk_get_lutmask(f.l3);
  CDB_ATOM_ITERM* datac = f.l3->create_input_term(DB_DATAC);
  CDB_ATOM_ITERM* dataf = f.l3->create_input_term(DB_DATAF);
  CDB_ATOM_ITERM* datah = f.l3->create_input_term(DB_DATAH);

  ASSERT_TRUE(f.amu->invert_iterm(datac));
  // Index bit 5 is clear when input 5 is HIGH, so levels v | 32 select the lower half (index below
  // 32). Only that half may change, and inside it input 2 (level bit 4) is flipped.
  uint64_t low = vesk_get_lutmask(f.l3);
  EXPECT_EQ(low >> 32, m >> 32);
  for (unsigned v = 0; v < 32; ++v) EXPECT_EQ(eval(low, v | 32u), eval(m, (v ^ 4u) | 32u)) << v;

  // The mask is reset to m so that the upper-half check starts from the same table as the
  // lower-half one.
  f.amu->set_lutmask(f.l3, m);
  ASSERT_TRUE(f.amu->invert_iterm(dataf));  // input 2 of the upper half
  // Levels below 32 leave input 5 LOW, which sets index bit 5 and reads the upper half; here the
  // lower 32 mask bits must stay as they were.
  uint64_t high = vesk_get_lutmask(f.l3);
  EXPECT_EQ(high & 0xffffffffull, m & 0xffffffffull);
  for (unsigned v = 0; v < 32; ++v) EXPECT_EQ(eval(high, v), eval(m, v ^ 4u)) << v;

  // The query and the edit must both refuse DATAH.
  EXPECT_FALSE(f.amu->can_invert_iterm(datah));
  EXPECT_FALSE(f.amu->invert_iterm(datah));
}

// Inverting an output must complement every one of the 64 entries. Registers are refused: on r1
// both the output and the input inversion return false.
TEST_F(AmuEdits, InvertingAnOutputComplementsTheTruthTableAndRefusesOthers) {
  const uint64_t before = vesk_get_lutmask(f.l2);
  ASSERT_TRUE(f.amu->invert_lut_output(f.out(f.l2)));
  for (unsigned v = 0; v < 64; ++v) EXPECT_NE(eval(vesk_get_lutmask(f.l2), v), eval(before, v));
  EXPECT_FALSE(f.amu->invert_lut_output(f.out(f.r1)));
  EXPECT_FALSE(f.amu->invert_iterm(f.in(f.r1, DB_DATA_IN)));
}

// A LUT on a carry chain keeps its inputs: its function goes in as a full
// six-input sum mask; other LUTs keep the width their inputs give the mask.
TEST_F(AmuEdits, ArithmeticLutsTakeTheirMaskAsASumMask) {
  // Feeding l3's CARRY_IN from the fixture's atom c puts l3 on a carry chain.
  f.netlist->connect(f.out(f.c), f.l3->create_input_term(DB_CARRY_IN));
  const int inputs = f.l3->get_input_count();
  // Each nibble is 0x8, so index 3 (input bits 0 and 1 set, both inputs LOW) is true. The pattern
  // repeats every four entries, so the four upper inputs do not change the result.
  const uint64_t nor6 = 0x8888888888888888ull;  // both inputs LOW, over six inputs
  f.amu->set_lutmask(f.l3, nor6);
  EXPECT_EQ(f.l3->get_lutmask(), CDB_LUTMASK(6, nor6));
  EXPECT_EQ(f.l3->get_input_count(), inputs);
  // l1 is not arithmetic, so only its two-input slice survives: the lowest four entries of nor6,
  // 0x8.
  f.amu->set_lutmask(f.l1, nor6);
  EXPECT_EQ(f.l1->get_lutmask(), CDB_LUTMASK(2, 0x8));
  // A new LUT's mask is written as the edit writes it.
  CDB_ATOM_NODE* lut = f.amu->create_lut(f.l1, "new", CDB_LUTMASK(2, 0x8), false);
  // The two-input mask 0x8 is widened by repeating it every four entries, which gives exactly
  // nor6.
  EXPECT_EQ(lut->get_lutmask(), CDB_LUTMASK(6, nor6));
}

// Power-up equality: two don't-care registers match whatever their levels; a don't-care and a
// fixed register never match; two fixed registers match only on equal levels.
TEST_F(AmuEdits, PowerUpQueries) {
  CGA_INTERFACE* cga = cga_current_interface();
  // Sets the don't-care flag through the CGA interface and the power-up level on the atom itself.
  const auto set = [cga](CDB_ATOM_NODE* reg, bool dont_care, bool high) {
    cga->set_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, dont_care);
    reg->set_power_up_high(high);
  };
  const struct {
    bool dc1, high1, dc2, high2, same;
  } cases[] = {{true, false, true, true, true},   {true, false, false, false, false},
               {false, true, false, true, true},  {false, true, false, false, false},
               {false, false, false, false, true}};
  for (const auto& c : cases) {
    set(f.r1, c.dc1, c.high1);
    set(f.r2, c.dc2, c.high2);
    EXPECT_EQ(vesk_same_power_up(f.r1, f.r2), c.same) << c.dc1 << c.high1 << c.dc2 << c.high2;
  }
  // vesk_get_power_up returns whether the register is don't-care; only when it is not does it
  // write the fixed level into `high`, here overwriting true with false.
  bool high = true;
  set(f.r1, false, false);
  EXPECT_FALSE(vesk_get_power_up(f.r1, high));
  EXPECT_FALSE(high);
  set(f.r1, true, true);
  high = false;
  EXPECT_TRUE(vesk_get_power_up(f.r1, high));
  EXPECT_FALSE(high);  // untouched
  // While this guard is alive, internal errors become host_test::INTERNAL_ERROR exceptions, so the
  // is_ff check on a LUT can be caught and its expression text compared.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    vesk_get_power_up(f.l1, high);
    // Reached only if the call on a LUT returns normally.
    FAIL();
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "atom->is_ff()");
  }
}

// After routing a moved atom's old and new locations, and the location of
// an atom whose configuration changed, go to the port-mapping update, with
// the batch or with edits forwarded at once.
TEST_F(AmuEdits, ChangedLocationsReachThePortMappingUpdate) {
  // `to` is a LAB slot gid taken from the device's place info; `from` is r2's current location.
  const unsigned from = f.r2->get_location_index();
  const unsigned to = f.b.device()->get_die_info()->get_place_info()->get_lab_slot_gid(2, 1, 1);
  // The same edits run with TDC tainting on and off; the design and change manager are rebuilt
  // after each config change, in this order: destroy the manager, delete the design, create the
  // design, create the manager.
  for (const char* tainting : {"on", "off"}) {
    SCOPED_TRACE(tainting);
    cfg_set_value("vesk_use_tdc_taint", tainting);
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
    VESK_AMU::create_instance(true);
    VESK_AMU* amu = VESK_AMU::Get();
    amu->set_gid(f.r2, to, false);
    amu->set_bool_parameter(f.r1, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true, false);
    VESK_WNS_MAP map;
    // Asking for the WNS map flushes the edits. The last port-mapping call must name exactly three
    // locations: r2's old and new ones, and r1's, whose power-up don't-care flag changed.
    amu->m_tdb_api->get_wns_map(map);
    const auto& calls = f.design->fitcc_env().u2b2_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().locations, (std::set<unsigned>{from, to, f.r1->get_location_index()}));
    // Back where it was, for the next round.
    amu->set_gid(f.r2, from, false);
    cga_current_interface()->set_bool_data(f.r1, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false);
    amu->m_tdb_api->get_wns_map(map);
  }
  // Clears the config value so later tests do not inherit it.
  cfg_set_value("vesk_use_tdc_taint", "");
}

// Duplication asks the fitter first, keeps a register's options, and, during
// a placement fix-up, withdraws the copy's drivers from routing preservation
// once the copy is final.
TEST_F(AmuEdits, DuplicationFollowsTheFittersRulesOptionsAndRoutingPreservation) {
  // An unmodifiable driver makes dup_oterm refuse: it returns null and the design digest is
  // unchanged.
  f.l3->set_modifiable(false);
  const std::string before = f.digest();
  EXPECT_EQ(f.amu->dup_oterm(f.out(f.l3), {f.in(f.r2, DB_DATA_IN)}), nullptr);
  EXPECT_EQ(f.digest(), before);

  HDB_SOURCE_COMPONENT* options = f.r1->get_instance_name()->get_source_component();
  // An assignment with value "ON" is attached to r1's instance; the copy's hierarchical path must
  // later find the assignment keyed 647 with the same value.
  options->create_assignment({37, 647, "ON", f.r1->get_instance_name()});
  // In placement fix-up mode, drivers that are routing-preservation candidates are vetoed once the
  // copy is final; l2's gid is the only candidate.
  VESK_DESIGN::Get()->m_recompile_place_fixup = true;
  const unsigned l2_gid = f.l2->get_location_index();  // r1's data driver
  host_test::set_routing_preservation_candidates({l2_gid});
  // No marker is open, so the copy is final at once and l2's gid is vetoed right away.
  CDB_ATOM_OTERM* copy = f.amu->dup_oterm(f.out(f.r1), {f.in(f.o1, DB_DATA_IN)});
  ASSERT_NE(copy, nullptr);
  const HDB_ASSIGNMENT* kept = options->find(copy->get_my_node()->get_instance_name()->get_hpath_to_root(), 647, false);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->get_value_string(), "ON");
  EXPECT_EQ(host_test::routing_preservation_vetoes(), std::vector<unsigned>{l2_gid});

  // Under a marker the veto waits for the copy to be final.
  host_test::set_routing_preservation_candidates({l2_gid});
  VESK_CTREE_MARKER* m = tree->get_marker();
  ASSERT_NE(f.amu->dup_oterm(f.out(f.r1), {f.in(f.o1, DB_DATA_IN)}), nullptr);
  EXPECT_EQ(host_test::routing_preservation_vetoes().size(), 1u);
  tree->free_marker(m);
  EXPECT_EQ(host_test::routing_preservation_vetoes(), (std::vector<unsigned>{l2_gid, l2_gid}));
}

// A copy given up leaves no constraint naming it or its terms.
TEST_F(AmuEdits, AbandonedDuplicateLeavesNoConstraints) {
  // The copy is made under a marker, then named in two constraints together with other targets;
  // undoing and freeing the marker finalises its removal.
  VESK_CTREE_MARKER* m = tree->get_marker();
  CDB_ATOM_OTERM* copy = f.amu->dup_oterm(f.out(f.l1), {f.in(f.o2, DB_DATA_IN)});
  ASSERT_NE(copy, nullptr);
  CDB_ATOM_NODE* atom = copy->get_my_node();
  using T = CDB_CONSTRAINT_TARGET;
  CDB_CONSTRAINTS_MGR* mgr = CDB_CONSTRAINTS_MGR::get(f.netlist);
  CDB_CONSTRAINT* pair = mgr->add_constraint(1, {T::of(atom), T::of(f.r1)});
  CDB_CONSTRAINT* pins = mgr->add_constraint(2, {T::of(copy), T::of(f.in(atom, DB_DATAA)), T::of(f.l2)});
  tree->goto_marker(m);
  tree->free_marker(m);
  EXPECT_FALSE(atom->is_alive());
  // Only the surviving targets remain: r1 in the first constraint and l2 in the second. The copy's
  // output and its DATAA input are gone as well.
  EXPECT_EQ(pair->get_targets(), (std::set<T>{T::of(f.r1)}));
  EXPECT_EQ(pins->get_targets(), (std::set<T>{T::of(f.l2)}));
  // The reverse index must drop its keys for the dead atom and its term, and must still map l2 to
  // its one constraint.
  EXPECT_EQ(mgr->m_target_to_constraints.count(T::of(atom)), 0u);
  EXPECT_EQ(mgr->m_target_to_constraints.count(T::of(copy)), 0u);
  EXPECT_EQ(mgr->m_target_to_constraints.at(T::of(f.l2)).size(), 1u);
}

// The duplicate matches r1's physical implementation and gets a DATA_IN term that is left
// unconnected; its clock is connected to the fixture clock.
TEST_F(AmuEdits, UndoneCreationKeepsItsInputsUntilFinalised) {
  VESK_CTREE_MARKER* m = tree->get_marker();
  CDB_ATOM_NODE* copy = f.amu->duplicate_register(f.r1, "copy", false);
  EXPECT_EQ(copy->get_physical_implementation(), f.r1->get_physical_implementation());
  ASSERT_NE(f.in(copy, DB_DATA_IN), nullptr);
  EXPECT_FALSE(f.in(copy, DB_DATA_IN)->is_connected());
  // A second marker taken after the creation keeps the undone branch alive, so after going back to
  // `m` the copy is only marked deleted: still alive and still clocked.
  VESK_CTREE_MARKER* made = tree->get_marker();  // keeps the undone branch
  tree->goto_marker(m);
  EXPECT_TRUE(f.amu->is_deleted_node(copy));
  EXPECT_TRUE(copy->is_alive());
  EXPECT_EQ(f.in(copy, DB_CLOCK)->get_source(), f.clk);
  // Freeing the marker that held the branch finalises the copy: it is gone and no longer listed as
  // deleted.
  tree->free_marker(made);
  EXPECT_FALSE(copy->is_alive());
  EXPECT_FALSE(f.amu->is_deleted_node(copy));
  tree->free_marker(m);
}

// With the clock-only flag the copy gets the clock from f.clk but no ENA term, even though r1's
// ENA is driven here.
TEST_F(AmuEdits, ClockOnlyDuplicateCopiesTheClockAlone) {
  CDB_ATOM_ITERM* ena = f.r1->create_input_term(DB_ENA);
  f.netlist->connect(f.out(f.c), ena);
  CDB_ATOM_NODE* copy = f.amu->duplicate_register(f.r1, "clk_only", true);
  EXPECT_EQ(copy->get_physical_implementation(), 401);
  EXPECT_EQ(f.in(copy, DB_CLOCK)->get_source(), f.clk);
  EXPECT_EQ(f.in(copy, DB_ENA), nullptr);
}

// Deletion under a marker is deferred: r2 stays alive and keeps its clock, but its data input is
// disconnected at once. Freeing the marker removes the atom and empties m_deleted_nodes.
TEST_F(AmuEdits, DeletedRegisterKeepsItsClockUntilFinal) {
  VESK_CTREE_MARKER* m = tree->get_marker();
  f.amu->delete_atom(f.r2);
  EXPECT_TRUE(f.r2->is_alive());
  EXPECT_TRUE(f.amu->is_deleted_node(f.r2));
  EXPECT_EQ(f.in(f.r2, DB_CLOCK)->get_source(), f.clk);
  EXPECT_FALSE(f.in(f.r2, DB_DATA_IN)->is_connected());
  tree->free_marker(m);
  EXPECT_FALSE(f.r2->is_alive());
  EXPECT_TRUE(f.amu->m_deleted_nodes.empty());
}

// l1 still drives loads, so deleting it raises an internal error.
TEST_F(AmuEdits, DeletingAnAtomThatDrivesALoadIsAnInternalError) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(f.amu->delete_atom(f.l1), host_test::INTERNAL_ERROR);
}

// While tracking, a change of source may take the last load of the
// driver's data output (its atom is bypassed or goes), not of another output.
TEST_F(AmuEdits, ChangeOfSourceThatTakesTheLastLoadOfAnotherOutputIsRefusedWhileTracking) {
  // c drove only l2's DATAB, so moving that load takes the last load of c's data output, which is
  // allowed; going back to the marker restores c as the source.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  VESK_CTREE_MARKER* m = tree->get_marker();
  f.amu->change_iterms_source({f.in(f.l2, DB_DATAB)}, f.out(f.d));  // c drove only l2
  EXPECT_EQ(f.in(f.l2, DB_DATAB)->get_source(), f.out(f.d));
  tree->goto_marker(m);
  EXPECT_EQ(f.in(f.l2, DB_DATAB)->get_source(), f.out(f.c));
  // A carry output is not a data output: taking its last load throws, and the source is left as it
  // was.
  CDB_ATOM_OTERM* carry_out = f.l3->create_output_term(DB_CARRY_OUT);
  f.netlist->connect(carry_out, f.in(f.l2, DB_DATAC));
  EXPECT_THROW(f.amu->change_iterms_source({f.in(f.l2, DB_DATAC)}, f.out(f.d)), host_test::INTERNAL_ERROR);
  EXPECT_EQ(f.in(f.l2, DB_DATAC)->get_source(), carry_out);
  tree->free_marker(m);
  // The extra carry connection is removed after the marker is freed, so that the fixture's netlist
  // is left as it was built.
  f.netlist->disconnect(f.in(f.l2, DB_DATAC));
}

// After the loads of l3 move to l2 it drives nothing, so it can be deleted. When the marker is
// freed, the atom is finalised before the DATAB disconnect record, which must then leave the dead
// atom's term alone.
TEST_F(AmuEdits, DeleteIterRecordOfADeletedAtomLeavesTheTermAlone) {
  VESK_CTREE_MARKER* m = tree->get_marker();
  f.amu->disconnect_iterm(f.in(f.l3, DB_DATAB), nullptr, true);
  f.amu->disconnect_iterm(f.in(f.l3, DB_DATAA), nullptr, false);
  f.amu->move_all_loads(f.out(f.l3), f.out(f.l2));
  f.amu->delete_atom(f.l3);
  tree->free_marker(m);  // the atom goes first, then the iterm record finalises
  EXPECT_FALSE(f.l3->is_alive());
  f.expect_valid();
}

// The timing source saved for a reconnect is the net's, clock nets included.
TEST_F(AmuEdits, DisconnectSavesTheTimingSourceOfClockAndDataInputs) {
  // For a clock and a data input alike, the disconnect stores the timing node of the local source
  // in `old.src_node`; after the undo the net's fan-in edge must come from that same node.
  for (int port : {DB_CLOCK, DB_DATA_IN}) {
    SCOPED_TRACE(port);
    CDB_ATOM_ITERM* iterm = f.in(f.r1, port);
    TDB_NODE* source = f.api->m_tdb_netlist->get_tdb_node_from_oterm(iterm->get_source(CDB_TRAVERSE::LOCAL));
    ASSERT_NE(source, nullptr);
    VESK_CTREE_MARKER* m = tree->get_marker();
    VESK_CONNECTION old;
    f.amu->disconnect_iterm(iterm, &old, false);
    EXPECT_EQ(old.src_node, source);
    tree->goto_marker(m);
    tree->free_marker(m);
    ASSERT_NE(f.api->get_iterm_node(iterm), nullptr);
    const TDB_EDGE* edge = vesk_get_net_fanin_edge(f.api->get_iterm_node(iterm));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->get_src_node(), source);
  }
}

// A black box passes register a through its LUT u to the top-level LUT t:
//   a.Q -> bb.I ==> in.O -> u.A;  u.O -> out.I ==> bb.O -> t.A;  t.O -> r2.D (instead of l3)
// Moving the box's output port from u to its input port rewires t.A to a.Q.
TEST_F(AmuEdits, ChangeOfSourceOfAHierarchicalTermRewiresTheLoadsBelowIt) {
  // The timing netlist is destroyed before the netlist is edited, then rebuilt, followed by the
  // design and the change manager, so that all three see the hierarchy.
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  CDB_ATOM_NODE* bb = f.netlist->create_node(CDB_ATOM_BLACKBOX, "bb");
  CDB_ATOM_ITERM* bb_in = bb->create_input_term(DB_ASYNC_0);
  CDB_ATOM_OTERM* bb_out = bb->create_output_term(DB_CARRY_OUT);
  f.netlist->connect(f.out(f.a), bb_in);
  CDB_ATOM_NETLIST* child = bb->create_child_netlist();
  CDB_ATOM_OTERM* in = child->create_node(CDB_ATOM_PORT, "bb|in")->create_output_term(DB_CARRY_OUT);
  CDB_ATOM_ITERM* out = child->create_node(CDB_ATOM_PORT, "bb|out")->create_input_term(DB_ASYNC_0);
  // These calls pair the box's input with the child's `in` port and the child's `out` port with
  // the box's output.
  CDB_ATOM_NETLIST::set_hier_equivalent(bb_in, in);
  CDB_ATOM_NETLIST::set_hier_equivalent(out, bb_out);
  CDB_ATOM_NODE* u = child->create_node(CDB_ATOM_LCELL_COMB, "bb|u");
  // A one-input mask of 0x1 sets only index 0, where the input is HIGH, so u and t are buffers.
  u->set_lutmask(CDB_LUTMASK(1, 0x1));
  child->connect(in, u->create_input_term(DB_DATAA));
  child->connect(u->create_output_term(DB_COMB_OUT), out);
  CDB_ATOM_NODE* t = f.netlist->create_node(CDB_ATOM_LCELL_COMB, "t");
  t->set_lutmask(CDB_LUTMASK(1, 0x1));
  f.netlist->connect(bb_out, t->create_input_term(DB_DATAA));
  // r2's data input is moved to t, so the path a to bb to u to t to r2 is timed.
  f.netlist->disconnect(f.in(f.r2, DB_DATA_IN));
  f.netlist->connect(t->create_output_term(DB_COMB_OUT), f.in(f.r2, DB_DATA_IN));
  tdc_create_timing_netlist(*f.design, 2);
  vesk_create_design(VESK_POST_CLUSTER, VESK_OPTIONS{});
  VESK_AMU::create_instance(true);
  VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
  CDB_ATOM_ITERM* t_a = f.in(t, DB_DATAA);
  // Reads t.A's timing source from the fan-in edge of its net.
  const auto source_of_t = [&] { return vesk_get_net_fanin_edge(api->get_iterm_node(t_a))->get_src_node(); };
  ASSERT_EQ(source_of_t(), api->m_tdb_netlist->get_tdb_node_from_oterm(u->get_single_oterm()));

  // Sourcing `out` from `in` bypasses u, so t.A now flattens to a.Q. The timing edge must follow,
  // and the incremental slack must still agree with a full check.
  VESK_AMU::Get()->change_iterms_source({out}, in);
  EXPECT_EQ(out->get_source(CDB_TRAVERSE::LOCAL), in);
  EXPECT_EQ(t_a->get_source(CDB_TRAVERSE::FLATTEN), f.out(f.a));
  EXPECT_EQ(source_of_t(), api->m_tdb_netlist->get_tdb_node_from_oterm(f.out(f.a)));
  EXPECT_TRUE(sta_incr_check_slack());
}

// Disconnecting a term that is already unconnected, with the delete flag set, keeps the term and
// adds no record: only the tree's single node remains.
TEST_F(AmuEdits, DisconnectOfAnUnconnectedTermDoesNothing) {
  VESK_CTREE_MARKER* m = tree->get_marker();
  CDB_ATOM_ITERM* spare = f.in(f.l2, DB_DATAC);
  f.amu->disconnect_iterm(spare, nullptr, true);
  EXPECT_EQ(f.in(f.l2, DB_DATAC), spare);
  tree->free_marker(m);
  EXPECT_EQ(tree->num_nodes(), 1);
}

// The disconnect clears the input's global type to 0; the undo brings back the value 5.
TEST_F(AmuEdits, GlobalTypeComesBackWithTheDriver) {
  CDB_ATOM_ITERM* clk_in = f.in(f.r1, DB_CLOCK);
  clk_in->set_global(5);
  VESK_CTREE_MARKER* m = tree->get_marker();
  f.amu->disconnect_iterm(clk_in, nullptr, false);
  EXPECT_EQ(clk_in->get_global_type(), 0);
  tree->goto_marker(m);
  EXPECT_EQ(clk_in->get_global_type(), 5);
  tree->free_marker(m);
}

}  // namespace

namespace {

// Before BLE placement the placer owns the positions: a BLE location edit
// and its undo leave them.
TEST_F(AmuEdits, BleLocationStaysBeforeAplBle) {
  // The design is rebuilt at the pre-BLE-placement stage; the tree is taken from the new change
  // manager.
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  vesk_create_design(VESK_PRE_APL_BLE, VESK_OPTIONS{});
  VESK_AMU::create_instance(true);
  VESK_CTREE* tree16 = VESK_AMU::Get()->ctree();
  VESK_CTREE_MARKER* m = tree16->get_marker();
  // A BLE location of (5, 3) is requested, but l2 stays at (1, 0) after the edit and after its
  // undo.
  VESK_AMU::Get()->set_ble_location(f.l2, 5, 3);
  int x = -1, y = -1;
  ASSERT_TRUE(f.l2->get_eplace_location(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(1, 0));
  tree16->goto_marker(m);
  ASSERT_TRUE(f.l2->get_eplace_location(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(1, 0));
  tree16->free_marker(m);
}

TEST_F(AmuEdits, MoveToLabRoundsTheLabLocationAndAddToNoLabDoesNothing) {
  // A LAB location of (3.5, 7.49) gives l3 the position (4, 7): 3.5 rounds up and 7.49 rounds
  // down. l3 takes ALE 1 in lab2.
  f.lab_mgr->set_lab_location(f.lab2, 3.5f, 7.49f, 0);
  f.amu->move_to_lab(f.l3, f.lab2, 1, 0);
  int x = -1, y = -1;
  ASSERT_TRUE(f.l3->get_eplace_location(x, y));
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 7);
  int ale = -1, frag = -1;
  EXPECT_EQ(f.lab_mgr->lab_of_atom(f.l3, &ale, &frag), f.lab2);
  EXPECT_EQ(ale, 1);

  VESK_CTREE_MARKER* m = tree->get_marker();
  // Adding to LAB -1 is a no-op: no record is added and l3 stays in lab2.
  f.amu->add_to_lab(f.l3, -1, 0, 0);
  EXPECT_EQ(tree->num_nodes(), 1);
  EXPECT_EQ(f.lab_mgr->lab_of_atom(f.l3), f.lab2);
  tree->free_marker(m);
}

}  // namespace

namespace {

TEST_F(AmuEdits, TimingFollowsAnEditAndComesBackWithItsUndo) {
  // Timing of every fixture atom is snapshotted; a move plus a disconnect must change it, and the
  // undo must restore it exactly.
  const std::vector<CDB_ATOM_NODE*> atoms = f.atoms();
  const VESK_AMU_FIXTURE::TIMING before = f.timing(atoms);
  VESK_CTREE_MARKER* m = tree->get_marker();
  f.amu->move_to_lab(f.l2, f.lab2, 0, 0);
  f.amu->disconnect_iterm(f.in(f.l2, DB_DATAB), nullptr, false);
  EXPECT_NE(f.timing(atoms), before);
  tree->goto_marker(m);
  tree->free_marker(m);
  EXPECT_EQ(f.timing(atoms), before);
}

}  // namespace

namespace {

TEST_F(AmuEdits, ParameterEditsRecordOnlyRealChanges) {
  VESK_CTREE_MARKER* m = tree->get_marker();
  // Writing a value that the parameter already holds adds no record; only the change to 3 adds one
  // node, and the undo reads back 0.
  f.amu->set_bool_parameter(f.r1, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false, false);
  EXPECT_EQ(tree->num_nodes(), 1);
  f.amu->set_enum_parameter(f.r1, CGA_ENUM_DATA_CLOCK_DELAY, 0);  // reads 0 already
  EXPECT_EQ(tree->num_nodes(), 1);
  int value = -1;
  EXPECT_TRUE(cga_current_interface()->get_enum_data(f.r1, CGA_ENUM_DATA_CLOCK_DELAY, value));
  f.amu->set_enum_parameter(f.r1, CGA_ENUM_DATA_CLOCK_DELAY, 3);
  EXPECT_EQ(tree->num_nodes(), 2);
  tree->goto_marker(m);
  EXPECT_TRUE(cga_current_interface()->get_enum_data(f.r1, CGA_ENUM_DATA_CLOCK_DELAY, value));
  EXPECT_EQ(value, 0);
  tree->free_marker(m);
}

TEST_F(AmuEdits, BreakingAnSlmPairTakesBothLutsDataAndUndoGivesItBack) {
  // Before l1 is paired, breaking the pair must have no effect. l3 is then placed in fragment 3 of
  // f.lab, and both LUTs are given SLM data.
  f.amu->break_slm_pair(f.l1, true, true);  // not SLM: nothing at all
  f.amu->add_to_lab(f.l3, f.lab, 0, 3);     // l1's partner fragment
  f.lab_mgr->restore_slm_data(f.l1, {1});
  f.lab_mgr->restore_slm_data(f.l3, {2});
  VESK_CTREE_MARKER* m = tree->get_marker();
  // One break clears the SLM state of both LUTs, and the undo restores it for both.
  f.amu->break_slm_pair(f.l1, true, true);
  EXPECT_FALSE(f.lab_mgr->lut_is_slm(f.l1));
  EXPECT_FALSE(f.lab_mgr->lut_is_slm(f.l3));
  tree->goto_marker(m);
  tree->free_marker(m);
  EXPECT_TRUE(f.lab_mgr->lut_is_slm(f.l1));
  EXPECT_TRUE(f.lab_mgr->lut_is_slm(f.l3));
}

}  // namespace

namespace {

TEST_F(AmuEdits, PlaceFixupWithdrawsKeptDriversAndDeletedAtomsFromRoutingPreservation) {
  // Both a kept connect (from l1) and a deletion (of r2) veto their gids only when finalised;
  // freeing the marker finalises the newest record first, so r2 is vetoed before l1.
  VESK_DESIGN::Get()->m_recompile_place_fixup = true;
  const unsigned l1_gid = f.l1->get_location_index(), r2_gid = f.r2->get_location_index();
  host_test::set_routing_preservation_candidates({l1_gid, r2_gid});
  VESK_CTREE_MARKER* m = tree->get_marker();
  VESK_CONNECTION c;
  c.oterm = f.out(f.l1);
  c.iterm = f.in(f.l2, DB_DATAC);
  f.amu->connect_iterm(c, true);
  f.amu->delete_atom(f.r2);
  EXPECT_TRUE(host_test::routing_preservation_vetoes().empty());  // nothing final yet
  tree->free_marker(m);
  // Finalised newest first: the deletion, then the connect.
  EXPECT_EQ(host_test::routing_preservation_vetoes(), (std::vector<unsigned>{r2_gid, l1_gid}));
}

}  // namespace

namespace {

TEST_F(AmuEdits, LutramSliceGetsItsPortsAndTheModelsPlace) {
  // Eight content bits, all set, serve both LUTRAMs created here.
  const ZTL_BOOL_VECTOR contents(8, true);
  // The slice gets write- and read-address terms for indices 0 and 1 only, a CLK0 term, and no
  // term of type 41. It takes the BLE x position of l1 rather than a location gid.
  CDB_ATOM_NODE* ram = f.amu->create_lutram(2, 4, 2, 0, f.l1, "sr", nullptr, contents);
  EXPECT_TRUE(ram->is_lutram());
  // The model's BLE position, not its location gid: one site holds one atom.
  EXPECT_EQ(ram->get_location_index(), CDB_ATOM_NO_LOCATION);
  int x = -1, y = -1;
  ASSERT_TRUE(ram->get_eplace_location(x, y));
  EXPECT_EQ(x, 1);
  for (int type : {DB_WRITE_ADDRESS, DB_READ_ADDRESS})
    for (unsigned i = 0; i < 2; ++i) EXPECT_NE(ram->get_input_term_by_type(type, i), nullptr) << type << i;
  EXPECT_EQ(ram->get_input_term_by_type(DB_WRITE_ADDRESS, 2), nullptr);
  EXPECT_NE(ram->get_input_term_by_type(DB_CLK0), nullptr);
  EXPECT_EQ(ram->get_input_term_by_type(41), nullptr);  // the model has no driven enable
  f.expect_valid();

  // The narrower slice gets no write-address term at all.
  CDB_ATOM_NODE* narrow = f.amu->create_lutram(0, 1, 1, 0, f.l1, "sr0", nullptr, contents);
  EXPECT_EQ(narrow->get_input_term_by_type(DB_WRITE_ADDRESS), nullptr);
}

}  // namespace
