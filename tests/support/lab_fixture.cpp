/*
 * Builds LAB test atoms directly in an owned atom netlist: pads, clock buffers, LUTs and
 * registers. Each atom is wired to its sources as it is made, and out() picks which output of a
 * source to use.
 */
#include "lab_fixture.h"

CDB_ATOM_NODE* LAB_FIXTURE::input(const std::string& name) {
  CDB_ATOM_NODE* pad = m_netlist.create_node(CDB_ATOM_IO_PAD, name);
  pad->create_output_term(DB_COMB_OUT);
  return pad;
}

CDB_ATOM_NODE* LAB_FIXTURE::clock(const std::string& name) {
  CDB_ATOM_NODE* buffer = m_netlist.create_node(CDB_ATOM_CLKBUF, name);
  buffer->create_output_term(DB_COMB_OUT);
  return buffer;
}

CDB_ATOM_NODE* LAB_FIXTURE::lut(const std::string& name, const std::vector<CDB_ATOM_NODE*>& sources,
                                CDB_ATOM_NODE* carry_from) {
  CDB_ATOM_NODE* lut = m_netlist.create_node(CDB_ATOM_LCELL_COMB, name);
  lut->create_output_term(DB_COMB_OUT);
  // Source k goes to DATAA + k, so sources {a, b} feed DATAA and DATAB.
  for (size_t k = 0; k < sources.size(); ++k)
    m_netlist.connect(out(sources[k]),
                      lut->create_input_term(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + k)));
  if (carry_from) {
    // Adds a carry output to the source if it lacks one, so the first LUT of a chain needs no
    // extra setup before the next LUT links to it.
    if (!carry_from->get_output_term_by_type(DB_CARRY_OUT)) carry_from->create_output_term(DB_CARRY_OUT);
    m_netlist.connect(carry_from->get_output_term_by_type(DB_CARRY_OUT),
                      lut->create_input_term(DB_CARRY_IN));
  }
  return lut;
}

CDB_ATOM_NODE* LAB_FIXTURE::reg(const std::string& name, CDB_ATOM_NODE* d, CDB_ATOM_NODE* clk) {
  CDB_ATOM_NODE* reg = m_netlist.create_node(CDB_ATOM_FF, name);
  reg->create_output_term(DB_REG_OUT);
  m_netlist.connect(out(d), reg->create_input_term(DB_DATA_IN));
  CDB_ATOM_ITERM* clock_in = reg->create_input_term(DB_CLOCK);
  m_netlist.connect(out(clk), clock_in);
  // The register's clock input is made global whatever atom feeds it.
  clock_in->set_global(1);
  return reg;
}

CDB_ATOM_OTERM* LAB_FIXTURE::out(CDB_ATOM_NODE* atom) {
  if (CDB_ATOM_OTERM* comb = atom->get_output_term_by_type(DB_COMB_OUT)) return comb;
  // Without a combinational output, the first listed output is used, for example a register's
  // DB_REG_OUT.
  return *atom->oterms().begin();
}
