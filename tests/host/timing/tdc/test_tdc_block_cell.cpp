// DSP and memory blocks: their parameters read back through the block
// utilities, and their timing cells capture each registered stage at a
// keeper clocked by its own clock pin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cut/cut_block_util.h"
#include "host_test/host_test.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdc_fixture.h"

namespace {

struct BLOCKS : TDC_FIXTURE {
  CDB_ATOM_NODE* dsp = nullptr;
  CDB_ATOM_NODE* ram = nullptr;

  BLOCKS() {
    host_test::reset_process();
    // DSP: ax registered by clock 2, ay unregistered, pipeline stage 1 on
    // clock 1, resulta registered by clock 3, resultb not.
    dsp = netlist.create_node(CDB_ATOM_MAC, "dsp");
    for (unsigned clock = 0; clock < 3; ++clock)
      netlist.connect(out(clock_pad), dsp->create_input_term(DB_CLOCK, clock));
    dsp->create_input_term(DB_MAC_AX);
    dsp->create_input_term(DB_MAC_AY);
    dsp->create_input_term(DB_MAC_BX);
    dsp->create_output_term(DB_MAC_RESULTA);
    dsp->create_output_term(DB_MAC_RESULTB);
    set(dsp, CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, 2);
    set(dsp, CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 3);
    // RAM: data on clock 36, write address on 35 (no parameter).
    ram = netlist.create_node(CDB_ATOM_RAM, "ram");
    netlist.connect(out(clock_pad), ram->create_input_term(DB_CLK0));
    netlist.connect(out(clock_pad), ram->create_input_term(DB_CLK1));
    ram->create_input_term(DB_RAM_DATA_IN);
    ram->create_input_term(DB_WRITE_ADDRESS);
    ram->create_output_term(DB_LUTRAM_OUT);
    set(ram, CUT_BLOCK_PARAM::RAM_PORT_CLOCK + DB_RAM_DATA_IN, DB_CLK1);
  }
  ~BLOCKS() { host_test::reset_process(); }
  static void set(CDB_ATOM_NODE* atom, int id, int value) {
    atom->get_parameters().set(id == CUT_BLOCK_PARAM::RAM_PORT_CLOCK + DB_RAM_DATA_IN ? CDB_PARAMETER_INT
                                                                                      : CDB_PARAMETER_ENUM,
                               id, int64_t{value});
  }
};

// The keeper an input's arc enters; null for an arc straight to an output.
const TDB_NODE* capturing_keeper(const TDB_NETLIST& tdb, const CDB_ATOM_ITERM* iterm) {
  for (const TDB_EDGE* edge : tdb.get_tdb_node_from_iterm(iterm)->fanout_edges())
    if (edge->get_dst_node()->is_keeper()) return edge->get_dst_node();
  return nullptr;
}

const TDB_NODE* keeper_of_pin(const TDB_NETLIST& tdb, const CDB_ATOM_ITERM* pin) {
  const std::vector<TDB_EDGE*> edges = tdb.get_tdb_node_from_iterm(pin)->clock_edges();
  return edges.size() == 1 ? edges.front()->get_dst_node() : nullptr;
}

TEST(BlockModel, TheUtilitiesAnswerTheParameters) {
  BLOCKS f;
  const CUT_MAC_UNIFIED_UTIL mac;
  EXPECT_EQ(mac.get_input_port_width(f.dsp, DB_MAC_AX), 27u);
  EXPECT_EQ(mac.get_output_port_width(f.dsp, DB_MAC_RESULTB), 37u);
  EXPECT_EQ(mac.get_input_port_width(f.dsp, DB_DATAA), 0u);
  EXPECT_TRUE(mac.is_input_port_registered(f.dsp, DB_MAC_AX));
  EXPECT_FALSE(mac.is_input_port_registered(f.dsp, DB_MAC_AY));
  EXPECT_FALSE(mac.is_input_port_registered(f.dsp, DB_MAC_AX, 1));
  EXPECT_EQ(mac.get_input_port_clock(f.dsp, DB_MAC_AX, 0), 2);
  EXPECT_EQ(mac.get_output_port_clock(f.dsp, DB_MAC_RESULTA), 3);
  EXPECT_FALSE(mac.is_output_port_registered(f.dsp, DB_MAC_RESULTB));
  EXPECT_EQ(mac.get_mac_clk_param_type(f.dsp), 0);
  // One clock and an enable per stage: every registered stage takes clock 1
  // and its selection is the enable.
  BLOCKS::set(f.dsp, CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE, 1);
  EXPECT_EQ(mac.get_input_port_clock(f.dsp, DB_MAC_AX, 0), 1);
  EXPECT_EQ(mac.get_output_port_clock(f.dsp, DB_MAC_RESULTB), 0);
  EXPECT_EQ(mac.get_input_port_clock_enable(f.dsp, DB_MAC_AX, 0), 2);
  EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(f.ram, DB_RAM_DATA_IN), DB_CLK1);
  EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(f.ram, DB_WRITE_ADDRESS), DB_CLK0);
}

// The clock pin whose arc clocks a DSP keeper (through the pin's tap).
const CDB_ATOM_ITERM* pin_of_dsp_keeper(const TDB_NODE* keeper) {
  if (!keeper || !keeper->is_keeper()) return nullptr;
  const TDB_NODE* tap = keeper->begin_clock_edges()->get_src_node();
  return tap->begin_clock_edges()->get_src_node()->get_iterm();
}

TEST(BlockModel, EachStageIsCapturedByItsOwnClockPin) {
  BLOCKS f;
  BLOCKS::set(f.dsp, CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
  const TDB_NETLIST* tdb = f.build(1000, 28);
  auto clock = [&](unsigned index) { return f.dsp->get_input_term_by_type(DB_CLOCK, index); };
  const TDB_NODE* ax_keeper = capturing_keeper(*tdb, f.dsp->get_input_term_by_type(DB_MAC_AX));
  EXPECT_EQ(pin_of_dsp_keeper(ax_keeper), clock(1));
  // ay has no input register: the pipeline stage on clock 1 captures it,
  // and ax's register feeds that same keeper.
  const TDB_NODE* pipeline = capturing_keeper(*tdb, f.dsp->get_input_term_by_type(DB_MAC_AY));
  EXPECT_EQ(pin_of_dsp_keeper(pipeline), clock(0));
  bool feeds = false;
  for (const TDB_EDGE* edge : ax_keeper->fanout_edges()) feeds |= edge->get_dst_node() == pipeline;
  EXPECT_TRUE(feeds);
  // resulta leaves its register on clock 3; resultb the pipeline's keeper.
  auto launched_by = [&](int port) -> const TDB_NODE* {
    const TDB_NODE* out = tdb->get_tdb_node_from_oterm(f.dsp->get_output_term_by_type(port));
    if (!out) return nullptr;
    for (const TDB_EDGE* edge : out->fanin_edges()) return edge->get_src_node();
    return nullptr;
  };
  EXPECT_EQ(pin_of_dsp_keeper(launched_by(DB_MAC_RESULTA)), clock(2));
  EXPECT_EQ(launched_by(DB_MAC_RESULTB), pipeline);
  EXPECT_EQ(capturing_keeper(*tdb, f.ram->get_input_term_by_type(DB_RAM_DATA_IN)),
            keeper_of_pin(*tdb, f.ram->get_input_term_by_type(DB_CLK1)));
  EXPECT_EQ(capturing_keeper(*tdb, f.ram->get_input_term_by_type(DB_WRITE_ADDRESS)),
            keeper_of_pin(*tdb, f.ram->get_input_term_by_type(DB_CLK0)));
}

// An MLAB column registers its read address and writes at the edge of its
// clock (docs/lutram.md): every data, address and enable input has its setup
// at the keeper of clock 35, which also launches the output; clock 36 has its
// own keeper.
TEST(BlockModel, AnMlabColumnIsTimedAtItsClock) {
  BLOCKS f;
  CDB_ATOM_NODE* column = f.netlist.create_node(CDB_ATOM_LUTRAM, "column");
  for (int clock : {DB_CLK0, DB_CLK1}) f.netlist.connect(f.out(f.clock_pad), column->create_input_term(clock));
  std::vector<CDB_ATOM_ITERM*> inputs;
  for (int port : {41, 42, int(DB_RAM_DATA_IN), 173}) inputs.push_back(column->create_input_term(port));
  for (unsigned k = 0; k < 3; ++k)
    for (int port : {DB_WRITE_ADDRESS, DB_READ_ADDRESS}) inputs.push_back(column->create_input_term(port, k));
  column->create_output_term(DB_LUTRAM_OUT);
  const TDB_NETLIST* tdb = f.build(1000, 48);
  const TDB_NODE* keeper = keeper_of_pin(*tdb, column->get_input_term_by_type(DB_CLK0));
  ASSERT_NE(keeper, nullptr);
  const TDB_NODE* second = keeper_of_pin(*tdb, column->get_input_term_by_type(DB_CLK1));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, keeper);
  for (const CDB_ATOM_ITERM* input : inputs)
    EXPECT_EQ(capturing_keeper(*tdb, input), keeper) << input->get_port_type() << "[" << input->get_port_index() << "]";
  const TDB_NODE* out = tdb->get_tdb_node_from_oterm(column->get_output_term_by_type(DB_LUTRAM_OUT));
  ASSERT_NE(out, nullptr);
  std::vector<const TDB_NODE*> launchers;
  for (const TDB_EDGE* edge : out->fanin_edges()) launchers.push_back(edge->get_src_node());
  EXPECT_EQ(launchers, std::vector<const TDB_NODE*>{keeper});
}

// Without any registered stage a DSP input passes through combinationally.
TEST(BlockModel, AnUnregisteredDspIsCombinational) {
  BLOCKS f;
  f.dsp->get_parameters() = CDB_ATOM_PARAMETERS();
  const TDB_NETLIST* tdb = f.build(1000, 28);
  const TDB_NODE* in = tdb->get_tdb_node_from_iterm(f.dsp->get_input_term_by_type(DB_MAC_AX));
  int to_outputs = 0;
  for (const TDB_EDGE* edge : in->fanout_edges()) {
    EXPECT_FALSE(edge->get_dst_node()->is_keeper());
    ++to_outputs;
  }
  EXPECT_EQ(to_outputs, 2);
}

}  // namespace
