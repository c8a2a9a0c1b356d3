// Register predicates and cell modes of atoms in placed LABs.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "cga/cga.h"
#include "design/host_design.h"
#include "design/vesk_node_kind.h"
#include "design_builder.h"
#include "dev/dygr_route_info.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"

namespace {

// Fixture whose build method makes a small placed design, a LUT fed by input a driving a register
// on clk, and opens a VESK design on it; the pointer fields refer to atoms of the latest build and
// stay null before it.
class VeskNodeKind : public ::testing::Test {
 protected:
  // Deletes the VESK design left open by the last build and resets process state, so the next test
  // starts from a fresh process.
  void TearDown() override {
    vesk_delete_design();
    host_test::reset_process();
  }
  // A LUT in `lut_slot` feeding a register in `reg_slot` of the LAB at (1, 0).
  void build(DEV_FAMILY_ENUM family, int lut_slot, int reg_slot, int strategy = 8) {
    // Resetting first lets a test loop call build again; the loops delete their VESK design at the
    // end of each iteration before the next build.
    host_test::reset_process();
    DESIGN_BUILDER b(family);
    clk = b.clock("clk", 1000);
    a = b.input("a");
    lut = b.lut("lut", {a}, 0x1);
    reg = b.reg("reg", lut, clk);
    b.output("out", reg);
    b.place(lut, 1, 0, lut_slot);
    b.place(reg, 1, 0, reg_slot);
    // The hook runs after the LUT and register are placed and before make_current, so a subclass
    // can add atoms to the same builder, as PAIRED does.
    extra(b);
    design = b.make_current();
    // The strategy value is cast unchanged into VESK_STRATEGY_TYPE; the routing test passes
    // VESK_POST_ROUTE instead of the default.
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{});
  }
  // Adds nothing by default.
  virtual void extra(DESIGN_BUILDER&) {}
  VESK_DESIGN& vd() { return *VESK_DESIGN::Get(); }

  HOST_DESIGN* design = nullptr;
  CDB_ATOM_OTERM* clk = nullptr;
  CDB_ATOM_NODE* a = nullptr;
  CDB_ATOM_NODE* lut = nullptr;
  CDB_ATOM_NODE* reg = nullptr;
};

// Each case gives a family, the LUT's fragment, how many data inputs are connected and whether the
// LUT output is used as a sum output, with the two register fragments the design is expected to
// return.
TEST_F(VeskNodeKind, LutToRegisterFragmentsByFamily) {
  const struct {
    DEV_FAMILY_ENUM family;
    int lut_frag;
    int inputs;
    bool sum_usage;
    int first, second;
  } cases[] = {
      {DEV_FAMILY_SOLBRIGHT, 0, 1, false, 1, 2},   {DEV_FAMILY_SOLBRIGHT, 3, 1, false, 4, 5},
      {DEV_FAMILY_MORROWDALE, 0, 1, false, 2, 2},  {DEV_FAMILY_MORROWDALE, 0, 1, true, 1, 1},
      {DEV_FAMILY_VARNEL, 3, 6, false, 4, 4},      {DEV_FAMILY_MORROWDALE, 0, 6, true, 4, 4},
  };
  // Each case builds its own design and deletes it at the end, so added inputs and the sum usage
  // never carry into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.family << " frag " << c.lut_frag << " inputs " << c.inputs);
    build(c.family, 0, 1);
    // build connects one data input; this adds ports DB_DATAA+1 up to DB_DATAA+inputs-1, all
    // driven by a, so inputs 6 adds five ports.
    for (int i = 1; i < c.inputs; ++i)
      design->netlist()->connect(a->get_single_oterm(),
                                 lut->create_input_term(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + i)));
    CDB_ATOM_OTERM* out = lut->get_single_oterm();
    if (c.sum_usage) out->set_usage_as(DB_SUM_OUT);
    // Both start at -1, so a call that leaves either unset fails the checks below.
    int first = -1, second = -1;
    vd().get_lut_register_frags(out, c.lut_frag, first, &second);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    // The slot form adds the ALE's first slot.
    vd().get_lut_fragment_inputs(out, 12 + c.lut_frag, first, &second);
    // For example, Solbright fragment 3 asks about slot 15 and expects slots 16 and 17.
    EXPECT_EQ(first, 12 + c.first);
    EXPECT_EQ(second, 12 + c.second);
    vesk_delete_design();
  }
}

// Solbright only: the register counts as LUT-fed and packed for slot pairs (0,1), (0,2) and (3,4),
// and not when it sits at slot 4 or 7 with the LUT at 0.
TEST_F(VeskNodeKind, PackedRegistersAndPairs) {
  const struct {
    int lut_slot, reg_slot;
    bool fed;
  } cases[] = {{0, 1, true}, {0, 2, true}, {3, 4, true}, {0, 4, false}, {0, 7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lut_slot << " -> " << c.reg_slot);
    build(DEV_FAMILY_SOLBRIGHT, c.lut_slot, c.reg_slot);
    CDB_ATOM_ITERM* d = reg->get_input_term_by_type(DB_DATA_IN);
    EXPECT_EQ(vesk_is_lut_fed_ff_data(d, false), c.fed);
    EXPECT_EQ(vesk_has_lut_data_source(reg), c.fed);
    // packed_in is checked only when a packed register is reported, and must then be the
    // register's own data input.
    CDB_ATOM_ITERM* packed_in = nullptr;
    EXPECT_EQ(vesk_get_packed_ff(lut, &packed_in), c.fed);
    if (c.fed) {
      EXPECT_EQ(packed_in, d);
    }
    vesk_delete_design();
  }
}

// Adds a second register, driven straight from input a, at slot 2 of the same LAB beside reg at
// slot 1.
struct PAIRED : VeskNodeKind {
  void extra(DESIGN_BUILDER& b) override {
    partner = b.reg("partner", a, clk);
    b.place(partner, 1, 0, 2);
  }
  CDB_ATOM_NODE* partner = nullptr;
};

// The pairing holds both ways between slots 1 and 2, and a LUT has no paired register.
TEST_F(PAIRED, PairedRegisterOfTheAleHalf) {
  build(DEV_FAMILY_SOLBRIGHT, 0, 1);
  EXPECT_EQ(vd().get_paired_register(reg), partner);
  EXPECT_EQ(vd().get_paired_register(partner), reg);
  EXPECT_EQ(vd().get_paired_register(lut), nullptr);
}

TEST_F(VeskNodeKind, OutputsWithFanout) {
  build(DEV_FAMILY_SOLBRIGHT, 0, 1);
  EXPECT_EQ(vd().single_comb_out(lut), lut->get_output_term_by_type(DB_COMB_OUT));
  EXPECT_EQ(vesk_single_fanout_oterm(lut), lut->get_output_term_by_type(DB_COMB_OUT));
  EXPECT_EQ(vd().single_comb_out(reg), nullptr);  // its only fanout is on the register output
  // lonely has a comb output with no loads: single_comb_out still returns it, while
  // vesk_single_fanout_oterm returns null.
  CDB_ATOM_NODE* lonely = design->netlist()->create_node(CDB_ATOM_LCELL_COMB, "lonely");
  CDB_ATOM_OTERM* comb = lonely->create_output_term(DB_COMB_OUT);
  EXPECT_EQ(vd().single_comb_out(lonely), comb);
  EXPECT_EQ(vesk_single_fanout_oterm(lonely), nullptr);
  // The LUT's only connected data input is the one from a.
  EXPECT_EQ(vesk_count_connected_data_inputs(lut), 1);
  EXPECT_TRUE(vesk_has_connected_data_input(lut));
  EXPECT_FALSE(vesk_has_connected_data_input(lonely));
}

// A scan of a LUT's data inputs covers every input its family's LUT has:
// G and H on families 28 and 48, G on 50 and 15.
TEST_F(VeskNodeKind, DataInputScansCoverTheFamilysInputs) {
  const struct {
    DEV_FAMILY_ENUM family;
    DB_INPUT_PORT_TYPE last;
  } cases[] = {{DEV_FAMILY_MORROWDALE, DB_DATAH}, {DEV_FAMILY_VARNEL, DB_DATAH}, {DEV_FAMILY_SOLBRIGHT, DB_DATAG},
               {DEV_FAMILY_BRENLOW20KT, DB_DATAG}};
  // Each port from DB_DATAG through the case's last port gets a fresh design, so Morrowdale and
  // Varnel run two builds each, Solbright and Brenlow one.
  for (const auto& c : cases)
    for (int port = DB_DATAG; port <= c.last; ++port) {
      SCOPED_TRACE(::testing::Message() << c.family << " port " << port);
      build(c.family, 0, 1);
      CDB_ATOM_ITERM* input = lut->create_input_term(static_cast<DB_INPUT_PORT_TYPE>(port));
      design->netlist()->connect(a->get_single_oterm(), input);
      // Two: the input from build plus the port just added.
      EXPECT_EQ(vesk_count_connected_data_inputs(lut), 2);
      EXPECT_FALSE(vesk_has_inverted_data_input(lut));
      // Only the new high port is inverted, so the check shows the scan reaches that port.
      input->set_inverted(true);
      EXPECT_TRUE(vesk_has_inverted_data_input(lut));
      vesk_delete_design();
    }
}

TEST_F(VeskNodeKind, ArithmeticCells) {
  build(DEV_FAMILY_SOLBRIGHT, 0, 1);
  EXPECT_FALSE(vesk_is_arith_lcell(lut));
  // next is a bare comb cell that gets only a carry input.
  CDB_ATOM_NODE* next = design->netlist()->create_node(CDB_ATOM_LCELL_COMB, "next");
  CDB_ATOM_OTERM* carry = lut->create_output_term(DB_CARRY_OUT);
  design->netlist()->connect(carry, next->create_input_term(DB_CARRY_IN));
  EXPECT_TRUE(vesk_is_arith_lcell(lut));   // its carry output has a load
  EXPECT_TRUE(vesk_is_arith_lcell(next));  // its carry input is connected
  EXPECT_FALSE(vesk_is_arith_lcell(reg));
}

TEST_F(VeskNodeKind, CellModes) {
  build(DEV_FAMILY_MORROWDALE, 0, 1);
  CDB_ATOM_NETLIST& n = *design->netlist();
  // On Morrowdale both the LUT and the register of the placed pair report ALM_FF.
  EXPECT_EQ(vd().get_node_kind(lut), ALM_FF);
  EXPECT_EQ(vd().get_node_kind(reg), ALM_FF);
  EXPECT_EQ(vd().get_node_kind(n.create_node(CDB_ATOM_LUTRAM, "m")), TAV_LATRAM);
  EXPECT_EQ(vd().get_node_kind(n.create_node(CDB_ATOM_RAM, "r")), TAV_RAM);
  EXPECT_EQ(vd().get_node_kind(n.create_node(CDB_ATOM_MAC, "d")), TAV_DSP);

  // With the CGA bypass flag set, the register's kind depends on whether an enable input is
  // connected.
  cga_current_interface()->set_bool_data(reg, CGA_BOOL_DATA_FF_BYPASS, true);
  EXPECT_TRUE(vesk_is_bypassed_ff(reg));
  EXPECT_EQ(vd().get_node_kind(reg), COMB_BYPASS);  // no enable input
  n.connect(a->get_single_oterm(), reg->create_input_term(DB_ENA));
  EXPECT_EQ(vd().get_node_kind(reg), SEQ_BYPASS);
  // The LUT's fanout register now carries the CGA flag.
  EXPECT_TRUE(vesk_fanout_reg_has_cga_flag(lut));

  // A Vimo mark without routing information has no location kind.
  CDB_ATOM_NODE* marked = n.create_node(CDB_ATOM_FF, "marked");
  marked->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  EXPECT_TRUE(vd().is_vimo_reg(marked));
  EXPECT_FALSE(vd().is_movable_register(marked));
  EXPECT_EQ(vd().get_node_kind(marked), INVALID_VESK_CELL_MODE);
  // An rfpar register without the mark counts as Vimo, yet has no location kind.
  CDB_ATOM_NODE* rfpar = n.create_node(CDB_ATOM_FF, "rfpar");
  // Membership in m_rfpar_regs alone makes is_vimo_reg true.
  vd().m_rfpar_regs.insert(rfpar);
  EXPECT_TRUE(vd().is_vimo_reg(rfpar));
  EXPECT_EQ(vd().get_node_kind(rfpar), INVALID_VESK_CELL_MODE);
  // reg, unmarked and not in the set, is movable, unlike marked.
  EXPECT_TRUE(vd().is_movable_register(reg));
}

TEST_F(VeskNodeKind, VimoLocationKindsAfterRouting) {
  // VESK_POST_ROUTE is what gives the design a route info to loop over.
  build(DEV_FAMILY_MORROWDALE, 0, 1, VESK_POST_ROUTE);
  const DYGR_ROUTE_INFO* routes = vd().m_route_info;
  ASSERT_NE(routes, nullptr);
  reg->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  // Maps each expected kind to the number of elements that gave it.
  std::map<int, int> seen;  // kind -> count of elements tried
  for (size_t i = 0; i < routes->get_num_elements(); ++i) {
    const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(i);
    const DYGR_ROUTE_ELEMENT* element = routes->get_route_element(gid);
    const int kind = element->get_element_enum();
    // Only elements of kinds DEV_ELEMENT_LEIM_VR and DEV_ELEMENT_H_VR are tried; reg is placed on
    // each in turn.
    if (kind != DEV_ELEMENT_LEIM_VR && kind != DEV_ELEMENT_H_VR) continue;
    reg->set_location(gid, kind);
    // An H_VR element gives 0 with a bypass-only flavour, else 5; a LEIM_VR element gives 1 when
    // its first fanout is a LAB_LEIM, else 3.
    int expected = element->get_flavour().m_bypass_only ? 0 : 5;
    if (kind == DEV_ELEMENT_LEIM_VR) {
      // Only the first fanout gid is looked at.
      const int next = routes->get_route_element(*routes->begin_fanout_gids(gid))->get_element_enum();
      expected = next == DEV_ELEMENT_LAB_LEIM ? 1 : 3;
    }
    EXPECT_EQ(vd().get_vimo_location_kind(reg), expected) << element->get_name();
    ++seen[expected];
  }
  // The device must yield kinds 1 and 5 at least once; kinds 0 and 3 need not occur.
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[5], 0);
  // With the Vimo mark still set, a LAB register location at gid 1 leaves the node with no cell
  // mode.
  reg->set_location(1, DEV_ELEMENT_LAB_REG);
  EXPECT_EQ(vd().get_node_kind(reg), INVALID_VESK_CELL_MODE);
}

}  // namespace
