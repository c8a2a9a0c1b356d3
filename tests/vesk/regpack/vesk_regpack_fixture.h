// A DSP block between LUTs for the register-packing tests: inputs ax[0..1]
// from LUTs, outputs resulta[0..1] into LUTs that feed registers, one clock;
// ax and resulta registered on clock 1, no pipeline stage.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cfg/cfg.h"
#include "cut/cut_block_util.h"
#include "regpack/vesk_regpack.h"
#include "vesk_legal_fixture.h"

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
  void set(int id, int value) {
    dsp->get_parameters().set(CDB_PARAMETER_KIND(cut_mac_param_kind(id)), id, int64_t{value});
  }
  void width(int port, int bits) {
    dsp->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + port, int64_t{bits});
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
