// A small placed design for timing tests: an IO pad drives the clock,
// registers and LUTs sit at given positions; build() makes the timing netlist.
#pragma once

#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "tdc/tdc_accessories.h"

// Owns its netlist by value, so the atoms it makes last as long as the fixture. clock_pad is
// created at (0, 0) and feeds every register's clock.
struct TDC_FIXTURE {
  CDB_ATOM_NETLIST netlist;
  CDB_ATOM_NODE* clock_pad = nullptr;

  TDC_FIXTURE() {
    clock_pad = netlist.create_node(CDB_ATOM_IO_PAD, "clk_pad");
    clock_pad->create_output_term(DB_COMB_OUT);
    clock_pad->set_eplace_location(0, 0);
  }
  CDB_ATOM_NODE* reg(const std::string& name, float x, float y) {
    CDB_ATOM_NODE* r = netlist.create_node(CDB_ATOM_FF, name);
    // The D input is created but left unconnected; connect(from, d(r)) wires it later.
    netlist.connect(out(clock_pad), r->create_input_term(DB_CLOCK));
    r->create_input_term(DB_DATA_IN);
    r->create_output_term(DB_REG_OUT);
    r->set_eplace_location(x, y);
    return r;
  }
  CDB_ATOM_NODE* lut(const std::string& name, float x, float y, int inputs) {
    CDB_ATOM_NODE* l = netlist.create_node(CDB_ATOM_LCELL_COMB, name);
    // Inputs from DATAA upward are created unconnected; in(l, i) returns input i for use with
    // connect().
    for (int i = 0; i < inputs; ++i) l->create_input_term(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + i));
    l->create_output_term(DB_COMB_OUT);
    l->set_eplace_location(x, y);
    return l;
  }
  // Expects the atom to have exactly one output.
  static CDB_ATOM_OTERM* out(CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }
  static CDB_ATOM_ITERM* d(CDB_ATOM_NODE* reg) { return reg->get_input_term_by_type(DB_DATA_IN); }
  static CDB_ATOM_ITERM* in(CDB_ATOM_NODE* lut, int i) {
    return lut->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + i));
  }
  void connect(CDB_ATOM_NODE* from, CDB_ATOM_ITERM* to) { netlist.connect(out(from), to); }
  TDB_NETLIST* build(int period = 1000, int family = 15) {
    // Builds one clock named "clk" on the pad's output with the given period; family and the last
    // argument are passed through unchanged.
    return tdc_create_timing_netlist(&netlist, family, {{"clk", out(clock_pad), period}}, 2);
  }
};
