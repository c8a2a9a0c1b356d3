// A DSP block between LUTs for the register-packing tests: inputs ax[0..1]
// from LUTs, outputs resulta[0..1] into LUTs that feed registers, one clock;
// ax and resulta registered on clock 1, no pipeline stage.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cfg/cfg.h"
#include "cut/cut_block_util.h"
#include "dev/dev_element.h"
#include "regpack/vesk_regpack.h"
#include "sta/sta.h"
#include "vesk_legal_fixture.h"
#include "vesk_vcm_fixture.h"

inline void regpack_set_mac_param(CDB_ATOM_NODE* dsp, int id, int value) {
  dsp->get_parameters().set(CDB_PARAMETER_KIND(cut_mac_param_kind(id)), id, int64_t{value});
}

struct REGPACK_DSP_FIXTURE : ::testing::Test {
  explicit REGPACK_DSP_FIXTURE(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL) : f(family, 12) {}

  void SetUp() override {
    cfg_set_value("msg_debug_level.VESK", "2");
    CDB_ATOM_NETLIST& netlist = f.b.netlist();
    dsp = netlist.create_node(CDB_ATOM_MAC, "dsp");
    width(DB_MAC_AX, 2);
    width(DB_MAC_RESULTA, 2);
    netlist.connect(f.clk, dsp->create_input_term(DB_CLOCK, 0));
    for (unsigned i = 0; i < 2; ++i) {
      CDB_ATOM_NODE* lut = f.b.lut(fmt::format("in{}", i), {f.b.input(fmt::format("pad{}", i))}, 0x2);
      netlist.connect(lut->get_single_oterm(), dsp->create_input_term(DB_MAC_AX, i));
      CDB_ATOM_OTERM* out = dsp->create_output_term(DB_MAC_RESULTA, i);
      f.b.reg(fmt::format("q{}", i), f.b.lut(fmt::format("out{}", i), {out}, 0x2), f.clk);
    }
    set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, 1);
    set(CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 1);
  }
  void set(int id, int value) { regpack_set_mac_param(dsp, id, value); }
  void width(int port, int bits) {
    dsp->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + port, int64_t{bits});
  }
  // A register-to-register path through `luts` LUTs on the DSP's clock: the
  // clock's critical path then lies outside the block.
  void slow_path(int luts) {
    CDB_ATOM_NODE* node = f.b.reg("slow_from", f.b.input("slow_pad"), f.clk);
    for (int i = 0; i < luts; ++i) node = f.b.lut(fmt::format("slow{}", i), {node}, 0x2);
    f.b.reg("slow_to", node, f.clk);
  }
  VESK_REGPACK& pass() {
    if (!regpack) {
      f.start(VESK_POST_APL_BLE);
      regpack = std::make_unique<VESK_REGPACK>(nullptr, TDC_INCR_WNS_DOMAIN());
    }
    return *regpack;
  }
  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE* dsp = nullptr;
  std::unique_ptr<VESK_REGPACK> regpack;
};

// After routing (family 48): a DSP on the DSP column with three inputs from
// LAB (4, 2) (ax[0] at the end of a LUT chain from a register far away,
// ax[1] and ax[2] straight from registers), resulta[0] into an output pad at
// (6, 1) and resulta[1] without fanout; inputs and outputs registered, and
// the parameters given set before routing. Margins are read against `map`,
// which the test sets.
struct REGPACK_ROUTED_DSP_FIXTURE : ::testing::Test {
  explicit REGPACK_ROUTED_DSP_FIXTURE(std::vector<std::pair<int, int>> params = {}, int clock_period = 2000)
      : m_params(std::move(params)),
        f(VESK_VCM_FIXTURE_OPTIONS{.family = DEV_FAMILY_VARNEL,
                                   .clock_period = clock_period,
                                   .design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) { build(b, clk); }}) {}

  CDB_ATOM_ITERM* ax(unsigned i) const { return dsp->get_input_term_by_type(DB_MAC_AX, i); }
  CDB_ATOM_OTERM* result(unsigned i) const { return dsp->get_output_term_by_type(DB_MAC_RESULTA, i); }
  int slack(const CDB_ATOM_ITERM* input) const {
    STA_WNS_MAP zero = sta_get_wns_map();
    for (auto& [key, values] : zero) values.m_words[1] = 0;
    return sta_get_min_margin(zero, f.api->get_iterm_node(input), true);
  }
  // Every domain's WNS set so that `input` has margin `margin`.
  void margin_of(const CDB_ATOM_ITERM* input, int margin) {
    const int wns = slack(input) - margin;
    map = sta_get_wns_map();
    for (auto& [key, values] : map) values.m_words[1] = wns;
  }
  std::pair<int, int> xy(const CDB_ATOM_NODE* atom) const {
    return PLACE_DB::get()->get_xy_from_gid(atom->get_location_index());
  }

  std::vector<std::pair<int, int>> m_params;
  CDB_ATOM_NODE* dsp = nullptr;  // set while the fixture builds the design
  CDB_ATOM_NODE* pad = nullptr;
  VESK_VCM_FIXTURE f;
  STA_WNS_MAP map;

 private:
  void build(DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
    CDB_ATOM_NETLIST& netlist = b.netlist();
    dsp = netlist.create_node(CDB_ATOM_MAC, "dsp");
    // The router places no block: the DSP takes the site at (5, 1).
    const DYGR_PLACE_INFO& place = *b.device()->get_die_info()->get_place_info();
    for (unsigned gid = 0; gid < place.get_num_place_blocks(); ++gid) {
      const DYGR_PLACE_BLOCK* block = place.get_place_block(gid);
      if (block->get_element_enum() == DEV_ELEMENT_DSP && block->get_x() == 5 && block->get_y() == 1)
        dsp->set_location(gid, DEV_ELEMENT_DSP);
    }
    dsp->set_eplace_location(5.0f, 1.0f);
    dsp->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_AX, int64_t{3});
    dsp->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_RESULTA, int64_t{2});
    regpack_set_mac_param(dsp, CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, 1);
    regpack_set_mac_param(dsp, CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 1);
    for (const auto& [id, value] : m_params) regpack_set_mac_param(dsp, id, value);
    CDB_ATOM_ITERM* clock = dsp->create_input_term(DB_CLOCK, 0);
    netlist.connect(clk, clock);
    clock->set_global(1);

    CDB_ATOM_NODE* in = b.input("in");
    b.place_pad(in, 0, 3, 0);
    CDB_ATOM_NODE* far = b.reg("far", in, clk);
    b.place(far, 1, 3, 1);
    CDB_ATOM_NODE* k1 = b.lut("k1", {far}, 0x2);
    b.place(k1, 1, 0, 0);
    CDB_ATOM_NODE* k2 = b.lut("k2", {k1}, 0x2);
    b.place(k2, 2, 3, 0);
    CDB_ATOM_NODE* drivers[] = {b.lut("d0", {k2}, 0x2), b.reg("d1", in, clk), b.reg("d2", in, clk)};
    for (int i = 0; i < 3; ++i) {
      b.place(drivers[i], 4, 2, i == 0 ? 0 : 6 * i + 1);
      netlist.connect(drivers[i]->get_single_oterm(), dsp->create_input_term(DB_MAC_AX, i));
    }
    // A clock load in LAB (4, 1), where registers moved out of the DSP go.
    b.place(b.reg("c41", in, clk), 4, 1, 1);
    pad = b.output("o", dsp->create_output_term(DB_MAC_RESULTA, 0));
    b.place_pad(pad, 6, 1, 0);
    dsp->create_output_term(DB_MAC_RESULTA, 1);
  }
};
