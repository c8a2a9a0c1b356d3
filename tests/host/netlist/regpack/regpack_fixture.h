// A small DSP between registers and the engine's callbacks editing the
// netlist directly, for the register-packing engine's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cut/cut_block_util.h"
#include "design_builder.h"
#include "regpack/regpack_packer.h"

// Edits straight on the netlist; remembers what it was asked.
class REGPACK_TEST_MODIFIER : public REGPACK::NETLIST_MODIFIER {
 public:
  // Holds a reference, so the netlist must outlive the modifier.
  explicit REGPACK_TEST_MODIFIER(CDB_ATOM_NETLIST& netlist) : m_netlist(netlist) {}
  // The register is named from the model's name, "~", the given name and a running count, so
  // repeated calls get distinct names. Its clock input is fed by whatever drives the given clock
  // terminal, and the register is recorded in created.
  CDB_ATOM_NODE* create_register(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* clock, const char* name) override {
    CDB_ATOM_NODE* reg = m_netlist.create_node(CDB_ATOM_FF, model->get_name() + "~" + name + std::to_string(++m_count));
    reg->create_output_term(DB_REG_OUT);
    m_netlist.connect(clock->get_source(), reg->create_input_term(DB_CLOCK));
    created.push_back(reg);
    return reg;
  }
  CDB_ATOM_ITERM* create_lut(CDB_ATOM_NODE*, DB_INPUT_PORT_TYPE, const char*) override { return nullptr; }
  // Reuses an existing terminal of that port and index and creates one only when it is absent, so
  // calling twice returns the same terminal.
  CDB_ATOM_ITERM* get_or_create_input_term(CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index) override {
    CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port, index);
    return iterm ? iterm : atom->create_input_term(port, index);
  }
  CDB_ATOM_OTERM* get_or_create_output_term(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, unsigned index) override {
    CDB_ATOM_OTERM* oterm = atom->get_output_term_by_type(port, index);
    return oterm ? oterm : atom->create_output_term(port, index);
  }
  void connect(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) override { m_netlist.connect(source, sink); }
  void disconnect(CDB_ATOM_ITERM* sink) override { m_netlist.disconnect(sink); }
  // Each sink is disconnected before it is connected to the new source.
  void change_iterms_source(CDB_ATOM_OTERM* source, const std::vector<CDB_ATOM_ITERM*>& sinks) override {
    for (CDB_ATOM_ITERM* sink : sinks) {
      m_netlist.disconnect(sink);
      m_netlist.connect(source, sink);
    }
  }
  void connect_like(CDB_ATOM_ITERM* like, CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index,
                    bool invert) override {
    CDB_ATOM_ITERM* iterm = get_or_create_input_term(atom, port, index);
    if (like->is_vcc_or_gnd()) {
      // Copies a constant tie with its value flipped by invert. For example, like tied to VCC with
      // invert true gives true != true, which is false, so the terminal is tied to GND.
      iterm->tie_to_constant(like->is_logical_vcc() != invert);
      return;
    }
    m_netlist.connect(like->get_source(), iterm);
    // The inversion is like's inversion XOR invert, so an inverted like copied with invert true
    // ends up not inverted.
    iterm->set_inverted(like->is_inverted() != invert);
  }
  // The DSP clock, enable and clear setters all forward to the one MAC utility object held below.
  void set_input_port_clock(CDB_ATOM_NODE* dsp, int port, int clock, int stage) override {
    m_util.set_input_port_clock(dsp, port, clock, stage);
  }
  void set_output_port_clock(CDB_ATOM_NODE* dsp, int port, int clock) override {
    m_util.set_output_port_clock(dsp, port, clock);
  }
  void set_input_port_clock_enable(CDB_ATOM_NODE* dsp, int port, int enable, int stage) override {
    m_util.set_input_port_clock_enable(dsp, port, enable, stage);
  }
  void set_output_port_clock_enable(CDB_ATOM_NODE* dsp, int port, int enable) override {
    m_util.set_output_port_clock_enable(dsp, port, enable);
  }
  void set_clear_type(CDB_ATOM_NODE* dsp, int type) override { m_util.set_clear_type(dsp, type); }

  // Every register made by create_register, in creation order. Tests check the count and take the
  // first one to break.
  std::vector<CDB_ATOM_NODE*> created;

 private:
  CDB_ATOM_NETLIST& m_netlist;
  CUT_MAC_UNIFIED_UTIL m_util;
  // Incremented before use, so the first register's suffix is 1.
  int m_count = 0;
};

// Records what the engine reports.
class REGPACK_TEST_REPORTER : public REGPACK::REPORTER {
 public:
  // Appends instead of replacing, so modified gathers every report made by every packer that
  // shares this reporter.
  void report_modified_atoms(const std::vector<CDB_ATOM_NODE*>& atoms) override {
    modified.insert(modified.end(), atoms.begin(), atoms.end());
  }
  std::vector<CDB_ATOM_NODE*> modified;
};

// pads a, b (3 bits) -> registers -> DSP ax, ay -> resulta (4 bits) ->
// registers -> pads q. The DSP: inputs registered, pipeline stage 1 in use,
// output registered, all on clock 1 with enable 1 from pad "en".
struct REGPACK_DSP_FIXTURE {
  // The constructor parameter family shadows the member, so b is built from the argument and
  // member order does not matter here. The DSP gets clock and enable terminals 0, three register
  // pairs feed AX and AY bits 0 to 2, and four result bits each pass through a register to a pad.
  explicit REGPACK_DSP_FIXTURE(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL) : b(family), family(family) {
    CDB_ATOM_NETLIST& n = b.netlist();
    clk = b.clock("clk", 2000);
    dsp = n.create_node(CDB_ATOM_MAC, "dsp");
    n.connect(clk, dsp->create_input_term(DB_CLOCK, 0));
    n.connect(b.input("en")->get_single_oterm(), dsp->create_input_term(DB_ENA, 0));
    for (unsigned i = 0; i < 3; ++i) {
      CDB_ATOM_NODE* ra = b.reg("ra" + std::to_string(i), b.input("a" + std::to_string(i)), clk);
      CDB_ATOM_NODE* rb = b.reg("rb" + std::to_string(i), b.input("b" + std::to_string(i)), clk);
      n.connect(ra->get_single_oterm(), dsp->create_input_term(DB_MAC_AX, i));
      n.connect(rb->get_single_oterm(), dsp->create_input_term(DB_MAC_AY, i));
    }
    for (unsigned j = 0; j < 4; ++j) {
      CDB_ATOM_NODE* rq = b.reg("rq" + std::to_string(j), dsp->create_output_term(DB_MAC_RESULTA, j), clk);
      b.output("q" + std::to_string(j), rq);
    }
    set(CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_AX, 3, CDB_PARAMETER_INT);
    set(CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_AY, 3, CDB_PARAMETER_INT);
    set(CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_RESULTA, 4, CDB_PARAMETER_INT);
    set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, 1);
    set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AY, 1);
    set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
    set(CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 1);
  }
  // Sets one DSP parameter, stored as an enum unless another kind is given; the widths are stored
  // as INT. The value is passed widened to int64_t.
  void set(int id, int value, CDB_PARAMETER_KIND kind = CDB_PARAMETER_ENUM) {
    dsp->get_parameters().set(kind, id, int64_t{value});
  }
  // Each call makes a new packer over the same DSP, reporter and modifier, so created and modified
  // keep growing across the packers of one fixture.
  std::shared_ptr<REGPACK::PACKER> packer() {
    return REGPACK::PACKER::create_register_packer(dsp, reporter, family, modifier);
  }

  DESIGN_BUILDER b;
  DEV_FAMILY_ENUM family;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE* dsp;
  std::shared_ptr<REGPACK_TEST_REPORTER> reporter = std::make_shared<REGPACK_TEST_REPORTER>();
  // Built from b's netlist, so b must be initialized first; it is declared first, which ensures
  // this.
  std::shared_ptr<REGPACK_TEST_MODIFIER> modifier = std::make_shared<REGPACK_TEST_MODIFIER>(b.netlist());
};
