// DSP and memory blocks in design files: their ports and parameters survive
// a round trip, and a port or parameter the block cannot have is refused
// with its place named.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_parameters.h"
#include "cut/cut_block_util.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "design_file_checks.h"
#include "vesk_test_support.h"

namespace {

// Walks the nodes with FLATTEN, so atoms inside black boxes are found too. Returns the first atom
// with the name, or null when none has it.
const CDB_ATOM_NODE* atom_named(const CDB_ATOM_NETLIST& netlist, const std::string& name) {
  for (const CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->get_name() == name) return atom;
  return nullptr;
}

// Adds nothing to HOST_PROCESS_TEST; the tests of this file share it.
class DesignBlocksTest : public HOST_PROCESS_TEST {};

// A DSP whose ax input is registered by clock 2 (family 48's blocks have a
// clock per register) and a RAM whose data input is clocked by its second
// clock.
HOST_DESIGN* build_blocks() {
  DESIGN_BUILDER b(DEV_FAMILY_VARNEL);
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NETLIST& n = b.netlist();
  CDB_ATOM_NODE* dsp = n.create_node(CDB_ATOM_MAC, "dsp");
  // The DSP's clock terminal is written first, so it is inputs[0] in the file; the ax input below
  // is inputs[1].
  n.connect(clk, dsp->create_input_term(DB_CLOCK, 1));
  // Bit 3 of ax is used, so the round trip must keep a non-zero index (checked after reading).
  n.connect(a->get_single_oterm(), dsp->create_input_term(DB_MAC_AX, 3));
  // The parameter id is a base plus the port type, so each input port has its own clock-selection
  // entry; this is the DSP's only parameter, params[0].
  dsp->get_parameters().set(CDB_PARAMETER_ENUM, CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, int64_t{2});
  b.output("o", dsp->create_output_term(DB_MAC_RESULTA, 5));
  CDB_ATOM_NODE* ram = n.create_node(CDB_ATOM_RAM, "ram");
  n.connect(clk, ram->create_input_term(DB_CLK1));
  n.connect(a->get_single_oterm(), ram->create_input_term(DB_RAM_DATA_IN));
  // The RAM's value is the clock port type itself, which get_physical_port_clock hands back after
  // reading.
  ram->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::RAM_PORT_CLOCK + DB_RAM_DATA_IN, int64_t{DB_CLK1});
  b.output("q", ram->create_output_term(DB_LUTRAM_OUT));
  return b.make_current();
}

TEST_F(DesignBlocksTest, BlocksRoundTripAndReadBack) {
  std::unique_ptr<HOST_DESIGN> copy = expect_round_trip(*build_blocks());
  ASSERT_TRUE(copy);
  const CDB_ATOM_NODE* dsp = atom_named(*copy->netlist(), "dsp");
  const CDB_ATOM_NODE* ram = atom_named(*copy->netlist(), "ram");
  ASSERT_TRUE(dsp && ram);
  // The clock selection is read back through the block utility, not from the raw parameter, so the
  // id and value the file wrote must match what the utility looks up.
  const CUT_MAC_UNIFIED_UTIL mac;
  EXPECT_EQ(mac.get_input_port_clock(dsp, DB_MAC_AX, 0), 2);
  EXPECT_NE(dsp->get_input_term_by_type(DB_MAC_AX, 3), nullptr);
  EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_DATA_IN), DB_CLK1);
}

TEST_F(DesignBlocksTest, PortsAndParametersABlockCannotHaveAreRefused) {
  // The base is the writer's own text, so each case changes exactly one field of a file that would
  // otherwise read.
  const nlohmann::json base = nlohmann::json::parse(design_format_json(*build_blocks()));
  // Clears the built design, so that expect_refused's check that nothing is current tests only the
  // failed read.
  HOST_DESIGN::set_current(nullptr);
  // The base with one field of an atom's port or parameter changed.
  auto edited = [&](const char* atom, const char* list, std::size_t index, const char* field, int value) {
    nlohmann::json text = base;
    for (nlohmann::json& a : text["atoms"])
      if (a["name"] == atom) a[list][index][field] = value;
    return text.dump();
  };
  // dsp is atoms[2], after clk and a. Its inputs[0] is the clock terminal, so moving that terminal
  // to index 3 reads as input 7[3], and params[0] is the clock selection, whose range is 0-3.
  const MALFORMED_DESIGN cases[] = {
      {"unknown DSP input", edited("dsp", "inputs", 1, "port", 12), "atoms[2].inputs[1]: unknown DSP input port type 12"},
      {"DSP input beyond its width", edited("dsp", "inputs", 1, "index", 27), "DSP input 408[27] beyond its 27 bits"},
      {"DSP clock pin beyond three", edited("dsp", "inputs", 0, "index", 3), "DSP input 7[3] beyond its 3 bits"},
      {"unknown DSP output", edited("dsp", "outputs", 0, "port", 9), "atoms[2].outputs[0]: unknown DSP output port type 9"},
      {"selection 4", edited("dsp", "params", 0, "value", 4), "atoms[2].params[0]: DSP register selection 4 out of 0-3"},
      {"selection -1", edited("dsp", "params", 0, "value", -1), "DSP register selection -1 out of 0-3"},
      {"unknown parameter", edited("dsp", "params", 0, "id", 777), "atoms[2].params[0]: unknown DSP parameter id 777"},
      {"memory clock 7", edited("ram", "params", 0, "value", 7), "memory port clock 7 is neither 35 nor 36"},
  };
  // Each case must give no design and an error with the expected text, and leave no design
  // current.
  for (const MALFORMED_DESIGN& c : cases) expect_refused(c);
}

// A DSP's clock parameter type is its family's: a file that gives another is
// refused naming the atom; on family 28, whose blocks have one clock, one that
// gives none reads type 1 and writes it.
TEST_F(DesignBlocksTest, ADspTakesItsFamilysClockParameterType) {
  struct CASE {
    DEV_FAMILY_ENUM family;
    int wrong_type;
    const char* why;
  };
  // Each family is given the clock parameter type the other family's blocks use, as wrong_type.
  for (const CASE& c : {CASE{DEV_FAMILY_MORROWDALE, 0, "one clock (type 1)"},
                        CASE{DEV_FAMILY_VARNEL, 1, "a clock per register (type 0)"}}) {
    SCOPED_TRACE(c.family);
    DESIGN_BUILDER b(c.family);
    CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
    CDB_ATOM_NETLIST& n = b.netlist();
    CDB_ATOM_NODE* dsp = n.create_node(CDB_ATOM_MAC, "mac");
    n.connect(clk, dsp->create_input_term(DB_CLOCK, 0));
    n.connect(b.input("a")->get_single_oterm(), dsp->create_input_term(DB_MAC_AX, 0));
    // Only the clock-selection parameter is set here; the clock parameter type is left for the
    // reader to decide.
    dsp->get_parameters().set(CDB_PARAMETER_ENUM, CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, int64_t{1});
    b.output("o", dsp->create_output_term(DB_MAC_RESULTA, 0));
    const nlohmann::json base = nlohmann::json::parse(design_format_json(*b.make_current()));
    // Cleared so that expect_refused sees nothing current unless the read made it.
    HOST_DESIGN::set_current(nullptr);
    // The builder's clock and input atoms come first, so mac's index is searched rather than
    // assumed.
    size_t index = 0;
    while (index < base["atoms"].size() && base["atoms"][index]["name"] != "mac") ++index;
    ASSERT_LT(index, base["atoms"].size());
    // The built DSP carries only the clock selection, so the entry pushed next is params[1], the
    // place the message names.
    ASSERT_EQ(base["atoms"][index]["params"].size(), 1u);
    nlohmann::json typed = base;
    typed["atoms"][index]["params"].push_back(
        {{"kind", "enum"}, {"id", CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE}, {"value", c.wrong_type}});
    const std::string place = "atoms[" + std::to_string(index) + "].params[1]: ";
    const std::string message = place + "DSP 'mac': clock parameter type " + std::to_string(c.wrong_type) +
                                " does not fit family " + std::to_string(c.family) + ", whose DSP blocks have " + c.why;
    expect_refused({"wrong type", typed.dump(), message.c_str()});
    // Only family 28's file without a type is read back; the other family's case ends once its
    // wrong type is refused.
    if (c.family != DEV_FAMILY_MORROWDALE) continue;
    std::string error;
    // The unedited base holds no clock parameter type, so the reader must supply the family's own.
    std::unique_ptr<HOST_DESIGN> read = design_parse_json(base.dump(), "t.json", error);
    ASSERT_TRUE(read) << error;
    const CDB_ATOM_NODE* mac = atom_named(*read->netlist(), "mac");
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(CUT_MAC_UNIFIED_UTIL().get_mac_clk_param_type(mac), CUT_MAC_CLK_PARAM_TYPE_CLKEN);
    // The parameter the reader supplied must appear in the written text, not only in memory.
    EXPECT_TRUE(has(design_format_json(*read), R"("id": 300000)"));
  }
}

}  // namespace
