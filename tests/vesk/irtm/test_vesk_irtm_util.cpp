// The in-routing retimer's device utility on routed designs: the TCO table
// of the slot kinds (the host times each kind apart), the LUT minimum delay
// and the port slack.
#include "cdb/cdb_atom_logical_port.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_block_ports.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_route_info.h"
#include "pti/pti_delay_model.h"
#include "tdb/tdb_node.h"
#include "vesk_irtm_fixture.h"
#include "vesk_routed_fixture.h"
#include "zsym/zsym.h"

namespace {

using IrtmUtil = VESK_ROUTED_TEST;

// The slot design has a register on a line slot and one on a LAB-level
// clear slot: two kinds, measured apart, both faster than an ALM register.
TEST_F(IrtmUtil, EachSlotKindHasItsOwnClockToOutput) {
  IRTM_ENGINE engine;
  engine.load_corners();
  const unsigned lab_slot = s.lab_slot->get_location_index();
  const int line = util()->get_slot_tco(s.slot);
  const int lab = util()->get_slot_tco(lab_slot);
  EXPECT_EQ(line, util()->get_ff_tco(s.onslot));
  EXPECT_EQ(lab, util()->get_ff_tco(s.lab_slot));
  EXPECT_NE(line, lab);
  EXPECT_LT(line, util()->get_ff_tco(s.cleared));
  EXPECT_EQ(util()->get_slot_kind(lab_slot), IRTM_SLOT_KIND(DEV_ELEMENT_LAB_REG, DYGR_LAB_VIMO_SCLR));
  EXPECT_EQ(util()->get_slot_kind(s.slot), IRTM_SLOT_KIND(DEV_ELEMENT_LEIM_VR, 3));
  EXPECT_EQ(util()->get_slot_kind(IRTM_NO_GID).first, 0);
}

// A kind no register sits on yet takes the device's value of the kind (a
// wire slot is faster than a line slot), so the forward budget can weigh it.
TEST_F(IrtmUtil, AnUnmeasuredKindTakesTheDevicesValue) {
  IRTM_ENGINE engine;
  engine.load_corners();
  const DYGR_ROUTE_INFO& routes = *design->device()->get_die_info()->get_route_info();
  const unsigned wire_slot = DYGR_ROUTE_INFO::gid_of_index(size_t(routes.get_tile(2, 2)->first_wire_register));
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE messages;
  const IRTM_SLOT_KIND kind = util()->get_slot_kind(wire_slot);
  const int tco = util()->get_slot_tco(wire_slot);
  EXPECT_EQ(tco, pti_slot_tco(design->device()->get_family(), kind.first, kind.second));
  EXPECT_GT(tco, 0);
  EXPECT_LT(tco, util()->get_slot_tco(s.slot));
  for (const std::string& text : messages.texts()) EXPECT_NE(text.rfind("Missing TCO delay", 0), 0u) << text;
}

TEST_F(IrtmUtil, PortSlackOfThePortsNamespaces) {
  IRTM_ENGINE engine;
  engine.load_corners();
  const CDB_ATOM_ITERM* in = s.y0->get_input_term_by_type(DB_DATAA);
  EXPECT_EQ(util()->get_port_slack(CDB_ATOM_LOGICAL_PORT()), IRTM_NOT_SET);
  EXPECT_EQ(util()->get_port_slack(CDB_ATOM_LOGICAL_PORT(in)), api->get_iterm_worst_slack(in));
  const CDB_ATOM_OTERM* out = s.y0->get_output_term_by_type(DB_COMB_OUT);
  EXPECT_EQ(util()->get_port_slack(CDB_ATOM_LOGICAL_PORT(out)), api->get_oterm_worst_slack(out));
  const CDB_ATOM_LOGICAL_PORT other(int(s.y0->get_id()), ZSYM::use(ZSYM::DEV_ELEMENT_NAMESPACE, "LAB_LEIM"), 0);
  EXPECT_EQ(util()->get_port_slack(other), IRTM_NOT_SET);
}

// The LUT minimum delay is measured on a 6-input LUT; one whose inputs have
// no timing node measures nothing and leaves the default.
TEST(IrtmUtilLut, TheMinimumLutDelayComesFromASixInputLut) {
  for (const bool untimed_inputs : {false, true}) {
    SCOPED_TRACE(untimed_inputs);
    IRTM_FIXTURE f;
    CDB_ATOM_NODE* a = f.input("a");
    std::vector<CDB_ATOM_NODE*> regs;
    for (int k = 0; k < 6; ++k) regs.push_back(f.reg(fmt::format("r{}", k), a, 1, 1, 1 + (k / 2) * 6 + k % 2));
    CDB_ATOM_NODE* six = f.lut("six", {regs[0], regs[1], regs[2], regs[3], regs[4], regs[5]}, 0x8000000000000001ull,
                               2, 2, 0);
    f.output("o", f.reg("r_out", six, 2, 2, 1));
    f.start(false);
    TDB_NETLIST* tdb = f.api->m_tdb_netlist;
    if (untimed_inputs) {
      // The output keeps six fan-in edges, from nodes that are no inputs of the LUT.
      TDB_NODE* out = tdb->get_tdb_node_from_oterm(six->get_output_term_by_type(DB_COMB_OUT));
      for (int k = 0; k < 6; ++k) {
        TDB_NODE* pin = f.api->get_iterm_node(IRTM_FIXTURE::in(six, k));
        TDB_NODE* q = tdb->get_tdb_node_from_oterm(IRTM_FIXTURE::q(regs[size_t(k)]));
        tdb->delete_node(pin);
        tdb->create_edge(q, out, TDB_EDGE_TYPE_CELL, DB_DATAA + k, 0);
      }
    }
    f.make_engine();
    const int expected = untimed_inputs ? 50 : pti_family_delays(DEV_FAMILY_VARNEL).lut_input[5];
    EXPECT_EQ(util()->lut_min_delay(), expected);
  }
}

// The move log names a terminal by its port, except on memory and DSP
// blocks, whose terminals the port alone does not name.
TEST(IrtmUtilText, PortNamesLeftOutForIndexNumberedPorts) {
  CDB_ATOM_NETLIST netlist;
  CDB_ATOM_NODE* lut = netlist.create_node(CDB_ATOM_LCELL_COMB, "l");
  CDB_ATOM_NODE* dsp = netlist.create_node(CDB_ATOM_MAC, "m");
  const CDB_ATOM_ITERM* lut_in = lut->create_input_term(DB_DATAA);
  const CDB_ATOM_OTERM* lut_out = lut->create_output_term(DB_COMB_OUT);
  const CDB_ATOM_ITERM* dsp_in = dsp->create_input_term(DB_MAC_AX, 3);
  const CDB_ATOM_OTERM* dsp_out = dsp->create_output_term(DB_MAC_RESULTA, 3);
  EXPECT_EQ(IRTM_UTIL::iterm_text(lut_in, true), "l|" + lut_in->get_wysiwyg_port_name());
  EXPECT_EQ(IRTM_UTIL::oterm_text(lut_out, false), lut_out->get_wysiwyg_port_name());
  EXPECT_FALSE(lut_in->get_wysiwyg_port_name().empty());
  EXPECT_EQ(IRTM_UTIL::iterm_text(dsp_in, true), "m|");
  EXPECT_EQ(IRTM_UTIL::oterm_text(dsp_out, false), "");
  EXPECT_EQ(IRTM_UTIL::iterm_text(nullptr, true), "");
}

}  // namespace
