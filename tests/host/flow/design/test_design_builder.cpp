// The fixture builder's designs, seen through the host's own queries: netlist
// verification, the timing graph, LAB legality, the LAB manager, the fitter's
// constraints and the partitions.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "a2c/a2c.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "dev/dev_element.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "lblk/lblk_cell.h"
#include "lblk/lblk_lab.h"
#include "place/lab_manager.h"
#include "tdc/tdc_accessories.h"
#include "vesk_test_support.h"
#include "zhd/zhd.h"

namespace {

// Adds helpers that read a built design through the netlist, the LAB manager and the timing
// netlist.
class DesignBuilderTest : public HOST_PROCESS_TEST {
 protected:
  // Both the atom netlist and the LAB manager must pass their own checks; each failure prints its
  // reason.
  void expect_verified(HOST_DESIGN* design) {
    std::string why;
    EXPECT_TRUE(design->netlist()->verify(&why)) << why;
    EXPECT_TRUE(design->facade().get_lab_mgr()->verify(&why)) << why;
  }
  // The timing node that stands for an atom input terminal.
  static const TDB_NODE* node(const TDB_NETLIST* tdb, const CDB_ATOM_ITERM* iterm) {
    return tdb->get_tdb_node_from_iterm(iterm);
  }
  // The cell arcs leaving an input's timing node, by destination.
  static std::vector<const TDB_NODE*> arc_ends(const TDB_NETLIST* tdb, const CDB_ATOM_ITERM* iterm) {
    std::vector<const TDB_NODE*> ends;
    for (const TDB_EDGE* e : node(tdb, iterm)->fanout_edges()) ends.push_back(e->get_dst_node());
    return ends;
  }
  // The LAB's atoms at their slots through the legality library, as the
  // placer checks a LAB.
  static LBLK_LAB check_lab(FMAIN_LAB_MANAGER* labs, int lab) {
    LBLK_TX_ON_ATOMS tx;
    const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i]) tx.add_atom(slots[i], static_cast<int>(i));
    LBLK_OPTS opts;
    labs->fill_lblk_opts(&opts);
    LBLK_LAB state;
    state.apply(tx, opts);
    return state;
  }
};

TEST_F(DesignBuilderTest, RegisterControlsAreDrivenTiedOrInvertedAndTimed) {
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* d = b.input("d");
  CDB_ATOM_NODE* e = b.lut("e", {d}, 0x2);
  CDB_ATOM_NODE* c = b.lut("c", {d}, 0x1);
  CDB_ATOM_NODE* s = b.input("s");
  // A pin given as {source, true} is inverted, and gnd() and vcc() tie the pin to a constant
  // instead of a net.
  CDB_ATOM_NODE* r0 = b.reg("r0", d, {.clk = clk, .ena = e, .sclr = DESIGN_PIN::gnd(), .aclr = {c, true},
                                       .sdata = s, .sload = DESIGN_PIN::vcc()});
  // clk also drives r1's enable, to show that a control pin on a global net reads as global.
  CDB_ATOM_NODE* r1 = b.reg("r1", d, {.clk = {clk, true}, .ena = clk, .sclr = {c, true},
                                       .aclr = DESIGN_PIN::gnd(), .sdata = {s, true}, .sload = e});
  // plain gives only a clock, so it must get no control terminals at all.
  CDB_ATOM_NODE* plain = b.reg("plain", d, clk);
  HOST_DESIGN* design = b.make_current();
  expect_verified(design);

  enum LEVEL { DRIVEN, VCC, GND };
  // In this table a pin tied to ground reads back as inverted and one tied to VCC does not; source
  // is null for either tie.
  const struct {
    CDB_ATOM_NODE* reg;
    DB_INPUT_PORT_TYPE port;
    LEVEL level;
    CDB_ATOM_OTERM* source;
    bool inverted;
    bool global;
  } cases[] = {
      {r0, DB_CLOCK, DRIVEN, clk, false, true},
      {r0, DB_ENA, DRIVEN, e->get_single_oterm(), false, false},
      {r0, DB_SCLR, GND, nullptr, true, false},
      {r0, DB_ACLR, DRIVEN, c->get_single_oterm(), true, false},
      {r0, DB_SDATA, DRIVEN, s->get_single_oterm(), false, false},
      {r0, DB_SLOAD, VCC, nullptr, false, false},
      {r1, DB_CLOCK, DRIVEN, clk, true, true},
      {r1, DB_ENA, DRIVEN, clk, false, true},  // on a global net
      {r1, DB_SCLR, DRIVEN, c->get_single_oterm(), true, false},
      {r1, DB_ACLR, GND, nullptr, true, false},
      {r1, DB_SDATA, DRIVEN, s->get_single_oterm(), true, false},
      {r1, DB_SLOAD, DRIVEN, e->get_single_oterm(), false, false},
  };
  // The timing netlist is built from the finished design and must verify before its arcs are read.
  TDB_NETLIST* tdb = tdc_create_timing_netlist(*design);
  tdb->verify();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.reg->get_name() + " port " + std::to_string(k.port));
    const CDB_ATOM_ITERM* iterm = k.reg->get_input_term_by_type(k.port);
    ASSERT_NE(iterm, nullptr);
    EXPECT_EQ(iterm->get_source(), k.source);
    EXPECT_EQ(iterm->is_inverted(), k.inverted);
    EXPECT_EQ(iterm->is_logical_vcc(), k.level == VCC);
    EXPECT_EQ(iterm->is_logical_gnd(), k.level == GND);
    EXPECT_EQ(iterm->is_global(), k.global);
    // Every control reaches the register's keeper; only driven ones have a net.
    const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(k.reg->get_id()));
    ASSERT_EQ(cell->keeper_ids().size(), 1u);
    const std::vector<const TDB_NODE*> ends = arc_ends(tdb, iterm);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], tdb->get_node(cell->keeper_ids()[0]));
    // Only the clock pin's arc is a clock edge.
    EXPECT_EQ((*node(tdb, iterm)->begin_fanout())->is_clock_edge(), k.port == DB_CLOCK);
    // Only a driven pin has an interconnect edge, and that edge must start at the timing node of
    // the pin's source.
    const TDB_EDGE* ic = tdb->get_ic_edge_to_iterm(iterm);
    EXPECT_EQ(ic != nullptr, k.level == DRIVEN);
    if (ic) {
      EXPECT_EQ(ic->get_src_node(), tdb->get_tdb_node_from_oterm(k.source));
    }
  }
  // Pins left out get no terminal.
  std::vector<int> plain_ports;
  // The builder creates only the terminals it is given, so plain ends up with its clock and data
  // input in that order.
  for (const CDB_ATOM_ITERM* iterm : plain->iterms()) plain_ports.push_back(iterm->get_port_type());
  EXPECT_EQ(plain_ports, (std::vector<int>{DB_CLOCK, DB_DATA_IN}));
}

TEST_F(DesignBuilderTest, CarryChainLinksCellToCellForTimingAndLegality) {
  const struct {
    int slots[3];
    bool legal;
  } cases[] = {{{0, 3, 6}, true}, {{3, 6, 9}, true}, {{0, 3, 9}, false}, {{6, 3, 0}, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.slots[0] << " " << k.slots[1] << " " << k.slots[2]);
    // Each case builds a fresh design in the same process, so the previous case's design must be
    // cleared first.
    host_test::reset_process();
    DESIGN_BUILDER b;
    CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
    CDB_ATOM_NODE* x = b.input("x");
    CDB_ATOM_NODE* y = b.input("y");
    CDB_ATOM_NODE* chain[3];
    chain[0] = b.arith("c0", {x, y}, 0x6);
    // The fourth argument chains c1's carry and share inputs to c0's outputs.
    chain[1] = b.arith("c1", {x, y}, 0x6, chain[0]);
    // The fifth argument marks c2 as shared arithmetic, checked by the bits below; c1 does not get
    // the mark.
    chain[2] = b.arith("c2", {x, y}, 0x6, chain[1], true);
    CDB_ATOM_NODE* r = b.reg("r", chain[2], clk);  // from the sum
    // All three cells go into the LAB at (1, 0), in the slots the case gives.
    for (int i = 0; i < 3; ++i) b.place(chain[i], 1, 0, k.slots[i]);
    HOST_DESIGN* design = b.make_current();
    expect_verified(design);

    EXPECT_EQ(r->get_input_term_by_type(DB_DATA_IN)->get_source(), chain[2]->get_output_term_by_type(DB_SUM_OUT));
    // The head of the chain has no predecessor, so its carry and share inputs are tied to ground.
    EXPECT_TRUE(chain[0]->get_input_term_by_type(DB_CARRY_IN)->is_logical_gnd());
    EXPECT_TRUE(chain[0]->get_input_term_by_type(DB_SHARE_IN)->is_logical_gnd());
    EXPECT_FALSE(chain[1]->test_bit(CDB_ATOM_BITS_SHARED_ARITH));
    EXPECT_TRUE(chain[2]->test_bit(CDB_ATOM_BITS_SHARED_ARITH));
    TDB_NETLIST* tdb = tdc_create_timing_netlist(*design);
    // Starts at 1 because only c1 and c2 have a predecessor to link to.
    for (int i = 1; i < 3; ++i) {
      EXPECT_TRUE(lblk_describe(chain[i]).m_arithmetic);
      for (const auto& [in, out] : {std::pair{DB_CARRY_IN, DB_CARRY_OUT}, std::pair{DB_SHARE_IN, DB_SHARE_OUT}}) {
        const CDB_ATOM_ITERM* link = chain[i]->get_input_term_by_type(in);
        const CDB_ATOM_OTERM* prev_out = chain[i - 1]->get_output_term_by_type(out);
        EXPECT_EQ(link->get_source(), prev_out);
        // The predecessor's output must be marked as used in that role, not just connected.
        EXPECT_TRUE(prev_out->is_used_as(out));
        const TDB_EDGE* ic = tdb->get_ic_edge_to_iterm(link);
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(ic->get_src_node(), tdb->get_tdb_node_from_oterm(prev_out));
        // The link feeds sum, carry-out and share-out.
        EXPECT_EQ(arc_ends(tdb, link).size(), 3u);
      }
    }
    // LAB 0 is the only LAB the case uses; its legality decides the case.
    const LBLK_LAB state = check_lab(design->facade().get_lab_mgr(), 0);
    EXPECT_EQ(state.is_legal(), k.legal);
    if (!k.legal) {
      ASSERT_FALSE(state.get_illegality_reasons().empty());
      // A broken chain must be reported as a carry-chain fault before any other reason.
      EXPECT_EQ(state.get_illegality_reasons().front(), LBLK_REASON_CARRY_CHAIN);
    }
  }
}

TEST_F(DesignBuilderTest, LutKindsCarryTheirAtomBits) {
  DESIGN_BUILDER b;
  std::vector<DESIGN_SOURCE> in;
  // Eight pad inputs, enough for the extended LUT's eight data inputs.
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) in.push_back(b.input(name));
  const struct {
    CDB_ATOM_NODE* lut;
    bool shared, extended, post_route;
    int inputs;
    uint64_t mask;
  } cases[] = {
      {b.lut("plain", {in[0], in[1]}, 0x6), false, false, false, 2, 0x6},
      {b.ext_lut("ext", {in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7]}, 0x0123456789abcdefull),
       false, true, false, 8, 0x0123456789abcdefull},
      {b.post_route_lut("pr", {in[0]}, 0x2), false, false, true, 1, 0x2},
      {b.arith("sa", {in[0], in[1]}, 0x6, nullptr, true), true, false, false, 2, 0x6},
  };
  HOST_DESIGN* design = b.make_current();
  expect_verified(design);
  const TDB_NETLIST* tdb = tdc_create_timing_netlist(*design);
  tdb->verify();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lut->get_name());
    EXPECT_EQ(k.lut->test_bit(CDB_ATOM_BITS_SHARED_ARITH), k.shared);
    EXPECT_EQ(k.lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT), k.extended);
    EXPECT_EQ(k.lut->test_bit(CDB_ATOM_BITS_POST_ROUTE_CREATED), k.post_route);
    EXPECT_EQ(k.lut->get_lutmask().get_value(), k.mask);
    EXPECT_EQ(k.lut->get_number_of_fanin(), k.inputs);
    // Data inputs are found by offsetting DATAA by the input count minus one; for ext that is
    // DATAA + 7, driven by in[7].
    const CDB_ATOM_ITERM* last = k.lut->get_input_term_by_type(DB_DATAA + k.inputs - 1);
    EXPECT_EQ(last->get_source(), in[k.inputs - 1].m_oterm);
    // The number of outputs differs by LUT kind, so it is counted from the atom rather than fixed.
    const auto outputs = std::distance(k.lut->oterms().begin(), k.lut->oterms().end());
    // The last data input needs an arc to every output.
    EXPECT_EQ(static_cast<long>(arc_ends(tdb, last).size()), outputs);  // to every output
  }
}

TEST_F(DesignBuilderTest, LutRamSitsInALutRamCapableLab) {
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* data = b.input("data");
  CDB_ATOM_NODE* a0 = b.input("a0");
  CDB_ATOM_NODE* a1 = b.input("a1");
  // Two address bits, so index 1 exists on both address ports.
  CDB_ATOM_NODE* ram = b.lutram("ram", clk, data, {a0, a1});
  CDB_ATOM_NODE* q = b.reg("q", ram, clk);
  b.place(ram, 4, 0, 0);  // x = 4 is the default device's LUT-RAM column
  b.place(q, 4, 0, 1);
  HOST_DESIGN* design = b.make_current();
  expect_verified(design);

  EXPECT_TRUE(ram->is_lutram());
  // Placing the RAM on that column puts it on an MLAB cell, not a plain LAB cell.
  EXPECT_EQ(ram->get_location_element(), DEV_ELEMENT_MLAB_CELL);
  FMAIN_LAB_MANAGER* labs = design->facade().get_lab_mgr();
  EXPECT_EQ(labs->lab_slots(0)[0], ram);
  // The same address source drives bit 1 of both the write and the read address.
  EXPECT_EQ(ram->get_input_term_by_type(DB_WRITE_ADDRESS, 1)->get_source(), a1->get_single_oterm());
  EXPECT_EQ(ram->get_input_term_by_type(DB_READ_ADDRESS, 1)->get_source(), a1->get_single_oterm());

  TDB_NETLIST* tdb = tdc_create_timing_netlist(*design);
  const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(ram->get_id()));
  ASSERT_EQ(cell->keeper_ids().size(), 1u);
  // A LUT RAM's single keeper is flagged as a memory keeper.
  EXPECT_TRUE(tdb->get_node(cell->keeper_ids()[0])->has_flag(tdb_node_flag::MEM_KEEPER));
  EXPECT_TRUE((*node(tdb, ram->get_input_term_by_type(DB_CLK0))->begin_fanout())->is_clock_edge());
}

TEST_F(DesignBuilderTest, UnslottedAtomsAndLabManagerMarks) {
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NODE* l = b.lut("l", {a}, 0x2);
  CDB_ATOM_NODE* loose = b.reg("loose", l, clk);
  b.place(l, 1, 1, 0);
  // loose gets the LAB at (1, 1) but no slot inside it.
  b.place_unslotted(loose, 1, 1);
  // The SLM data {4, 7} is read back below by remove_slm_data, which hands the data out.
  b.slm(l, {4, 7});
  // Metadata goes on l's input and a constraint on loose's input; the checks below show that
  // neither shows up as the other.
  b.a2c_metadata(l->get_input_term_by_type(DB_DATAA));
  b.a2c_constraint(loose->get_input_term_by_type(DB_DATA_IN));
  HOST_DESIGN* design = b.make_current();
  expect_verified(design);

  FMAIN_LAB_MANAGER* labs = design->facade().get_lab_mgr();
  int ale = 0, frag = 0;
  // An unslotted atom still reports its LAB, with -1 for both ALE and fragment.
  EXPECT_EQ(labs->lab_of_atom(loose, &ale, &frag), labs->lab_of_atom(l));
  EXPECT_EQ(ale, -1);
  EXPECT_EQ(frag, -1);
  EXPECT_EQ(labs->lab_unslotted_atoms(labs->lab_of_atom(l)), std::vector<CDB_ATOM_NODE*>{loose});
  EXPECT_EQ(loose->get_location_index(), CDB_ATOM_NO_LOCATION);
  int x = -1, y = -1;
  // With no slot, the atom's estimated position is the LAB's site, (1, 1).
  EXPECT_TRUE(loose->get_eplace_location(x, y));
  EXPECT_EQ(std::pair(x, y), std::pair(1, 1));

  std::vector<int> slm;
  EXPECT_TRUE(labs->lut_is_slm(l));
  labs->remove_slm_data(l, &slm);
  EXPECT_EQ(slm, (std::vector<int>{4, 7}));
  EXPECT_TRUE(labs->has_a2c_metadata(l->get_input_term_by_type(DB_DATAA)));
  // A constraint on an input does not count as LAB-manager metadata.
  EXPECT_FALSE(labs->has_a2c_metadata(loose->get_input_term_by_type(DB_DATA_IN)));
  const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
  ASSERT_NE(a2c, nullptr);
  // The constraint counts per atom: loose has one, and l, which holds only metadata, does not.
  EXPECT_TRUE(a2c->atom_has_a2c_constraints(loose));
  EXPECT_FALSE(a2c->atom_has_a2c_constraints(l));
  EXPECT_FALSE(a2c->get_atom_mapping(loose->get_input_term_by_type(DB_DATA_IN)).empty());
}

TEST_F(DesignBuilderTest, BoxesAndRegionsReachTheFitter) {
  DESIGN_BUILDER b;
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NODE* boxed = b.lut("boxed", {a}, 0x2);
  CDB_ATOM_NODE* physyn = b.lut("physyn", {a}, 0x2);
  CDB_ATOM_NODE* fixed = b.lut("fixed", {a}, 0x2);
  CDB_ATOM_NODE* floating = b.lut("floating", {a}, 0x2);
  // With no source given, the box is read back below under the effective source.
  b.constrain(boxed, {1, 0, 2, 1});
  b.constrain(physyn, {4, 1, 4, 1}, FMAIN_CONSTRAINT_SOURCE_PHYSYN);
  // Region -2 is fixed and region 0 is floating (the last argument), as the checks at the end
  // show.
  b.region(-2, {1, 1, 2, 2});
  b.region(0, {0, 0, 5, 2}, true);
  b.constrain_to_region(fixed, -2);
  b.constrain_to_region(floating, 0);
  HOST_DESIGN* design = b.make_current();

  const FITCC_DESIGN& fitter = *design->fitcc_env().get_design();
  const FMAIN_XACTO_REGION_LIST& regions = *design->fitcc_env().get_xacto_region_list();
  // Returns the atom's locked box under one constraint source.
  const auto locked = [&](CDB_ATOM_NODE* atom, int source) {
    return fitter.get_atom_location_constraint(atom->get_id()).get_locked_constraint(source);
  };
  EXPECT_EQ(locked(boxed, FMAIN_CONSTRAINT_SOURCE_EFFECTIVE), (FMAIN_LOCKED_CONSTRAINT{1, 0, 2, 1}));
  // The sources are kept apart: the box given to boxed does not show under PHYSYN.
  EXPECT_FALSE(locked(boxed, FMAIN_CONSTRAINT_SOURCE_PHYSYN).has_constraint());
  EXPECT_EQ(locked(physyn, FMAIN_CONSTRAINT_SOURCE_PHYSYN), (FMAIN_LOCKED_CONSTRAINT{4, 1, 4, 1}));
  EXPECT_EQ(design->facade().get_atom_constraint_region(fixed), -2);
  // Having a box does not put an atom in a region.
  EXPECT_EQ(design->facade().get_atom_constraint_region(boxed), FMAIN_NO_REGION);
  EXPECT_FALSE(regions.is_floating(-2));
  EXPECT_EQ(regions.get_xr(-2), (std::vector<FMAIN_XR>{{1, 1, 2, 2}}));
  EXPECT_EQ(design->facade().get_atom_constraint_region(floating), 0);
  EXPECT_TRUE(regions.is_floating(0));
}

// a --> core|in0 ==> r (inside), l (inside) --> core|out0 ==> core.O --> o
TEST_F(DesignBuilderTest, AtomsBelowABoundarySeeTheOtherLevelFlattened) {
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NODE* box = b.black_box("core");
  // Makes a port atom inside the box, fed by a from outside; its output is what inner atoms read.
  CDB_ATOM_NODE* in = b.port_in(box, a);
  CDB_ATOM_NODE* clk_in = b.port_in(box, clk);
  // Atoms made between enter and leave go into the box's child netlist, and their names take the
  // "core|" prefix.
  b.enter(box);
  CDB_ATOM_NODE* r = b.reg("r", in, clk_in->get_single_oterm());
  CDB_ATOM_NODE* l = b.lut("l", {r}, 0x1);
  b.leave();
  // port_out carries l out through the box to o.
  CDB_ATOM_NODE* o = b.output("o", b.port_out(box, l));
  CDB_ATOM_NODE* outside = b.lut("outside", {a}, 0x2);
  // The partition is rooted at the box, so the atoms inside it belong to pr.
  ZHD_PARTITION* pr = b.partition("pr", box);
  HOST_DESIGN* design = b.make_current();
  expect_verified(design);

  EXPECT_EQ(r->get_name(), "core|r");
  EXPECT_EQ(r->get_parent_netlist(), box->get_child_netlist());
  EXPECT_EQ(outside->get_parent_netlist(), design->netlist());
  const CDB_ATOM_ITERM* d = r->get_input_term_by_type(DB_DATA_IN);
  // Within its own netlist, r's D is driven by the boundary port, not by a.
  EXPECT_TRUE(cdb_is_hierarchical(d->get_source()->get_my_node()));
  // Flattened, the source is a itself, across the boundary.
  EXPECT_EQ(d->get_source(CDB_TRAVERSE::FLATTEN), a->get_single_oterm());
  const CDB_ATOM_ITERM* o_in = o->get_input_term_by_type(DB_DATA_IN);
  EXPECT_EQ(o_in->get_source(CDB_TRAVERSE::FLATTEN), l->get_single_oterm());
  // l's load in its own netlist is the boundary port, not o.
  EXPECT_TRUE(cdb_is_hierarchical(l->get_single_oterm()->get_first_fanout()->get_my_node()));

  TDB_NETLIST* tdb = tdc_create_timing_netlist(*design);
  // The timing netlist is flat: the interconnect edge runs straight from a to r's D, skipping the
  // ports.
  EXPECT_EQ(tdb->get_ic_edge_to_iterm(d)->get_src_node(), tdb->get_tdb_node_from_oterm(a->get_single_oterm()));
  EXPECT_EQ(tdb->get_ic_edge_to_iterm(o_in)->get_src_node(), tdb->get_tdb_node_from_oterm(l->get_single_oterm()));

  ZHD_DESIGN* partitions = design->partitions().get_design(nullptr);
  // Atoms inside the box map to pr by instance name, and the atom outside maps to the top
  // partition.
  EXPECT_EQ(partitions->get_partition_of(r->get_instance_name()), pr);
  EXPECT_EQ(partitions->get_partition_of(outside->get_instance_name()), partitions->get_top_partition());
}

}  // namespace
