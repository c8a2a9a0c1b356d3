// The RAM/DSP skew loop's records and tries on the routed family-28 pipeline
// with a DSP and a RAM beside it: both take R2's critical input path (the
// end of its LUT chain) into a registered input, and each drives a register
// of its own. The records' stage masks, clock choice, critical side and try
// hold; their order; the try's result codes with what each leaves behind
// (an undone try gives the netlist and timing back); and the half-sector
// limit of global steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_atom_parameters.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "cut/cut_block_util.h"
#include "dev/dev_element.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "host_test/atom_netlist_digest.h"
#include "skew/vesk_skew_block.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "vesk_skew_fixture.h"

namespace {

struct BLOCK_FIXTURE : SKEW_FIXTURE {
  explicit BLOCK_FIXTURE(std::vector<DEV_DEVICE_TRAIT_ENUM> traits = {}) : SKEW_FIXTURE(std::move(traits), 1000) {
    CDB_ATOM_NETLIST& netlist = b.netlist();
    dsp = netlist.create_node(CDB_ATOM_MAC, "dsp");
    place_block(dsp, DEV_ELEMENT_DSP);
    dsp->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_AX, int64_t{1});
    dsp->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_AY, int64_t{1});
    dsp->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_RESULTA, int64_t{1});
    for (unsigned bit = 0; bit < 3; ++bit) {
      CDB_ATOM_ITERM* clock = dsp->create_input_term(DB_CLOCK, bit);
      netlist.connect(clk, clock);
      clock->set_global(1);
    }
    netlist.connect(a3->get_single_oterm(), dsp->create_input_term(DB_MAC_AX, 0));
    netlist.connect(pad->get_single_oterm(), dsp->create_input_term(DB_MAC_AY, 0));
    rd = reg("rd", lut("ld", {dsp->create_output_term(DB_MAC_RESULTA, 0)}, 0x2, 6, 3, 0), 6, 3, 1);
    output("out_d", rd);

    ram = netlist.create_node(CDB_ATOM_RAM, "ram");
    place_block(ram, DEV_ELEMENT_RAM);
    for (int port : {DB_CLK0, DB_CLK1}) {
      CDB_ATOM_ITERM* clock = ram->create_input_term(port);
      netlist.connect(clk, clock);
      clock->set_global(1);
    }
    netlist.connect(a3->get_single_oterm(), ram->create_input_term(DB_RAM_DATA_IN));
    netlist.connect(pad->get_single_oterm(), ram->create_input_term(DB_WRITE_ADDRESS));
    ram->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::RAM_PORT_CLOCK + DB_RAM_DATA_IN, int64_t{DB_CLK1});
    rm = reg("rm", ram->create_output_term(DB_LUTRAM_OUT), 2, 3, 1);
    output("out_m", rm);
  }
  ~BLOCK_FIXTURE() {
    if (!step) return;
    step->m_mac_util.reset();
    step->end_run();
    flow.reset();
  }
  // The block on the first free site of its kind.
  void place_block(CDB_ATOM_NODE* block, DEV_ELEMENT_ENUM kind) {
    const DYGR_PLACE_INFO& place = *b.device()->get_die_info()->get_place_info();
    for (unsigned gid = 0; gid < place.get_num_place_blocks(); ++gid) {
      const DYGR_PLACE_BLOCK* site = place.get_place_block(gid);
      if (site->get_element_enum() != kind) continue;
      block->set_location(gid, kind);
      block->set_eplace_location(static_cast<float>(site->get_x()), static_cast<float>(site->get_y()));
      return;
    }
    ADD_FAILURE() << "no site for " << block->get_name();
  }
  void set_mac(int id, int value) {
    dsp->get_parameters().set(CDB_PARAMETER_KIND(cut_mac_param_kind(id)), id, int64_t{value});
  }

  // The first greedy step's loop as far as its first refresh: the records
  // made and refreshed against a WNS map that puts `critical` (the block
  // input the case looks at) on margin 0.
  VESK_SKEW_CORE& refreshed(const CDB_ATOM_ITERM* critical,
                            VESK_STRATEGY_TYPE strategy = VESK_POST_ROUTE_GREEDY_SKEW) {
    flow = std::make_unique<VESK_FLOW>(strategy);
    step = SKEW_FIXTURE::first_step(*flow);
    EXPECT_NE(step, nullptr);
    s_first_skew_step = true;
    step->prepare_run();
    step->begin_run();
    sta_increm_update_timing();
    step->m_mac_util = std::make_unique<CUT_MAC_UNIFIED_UTIL>();
    VESK_WNS_MAP map = sta_get_wns_map(api->m_tdb_netlist);
    for (auto& [key, values] : map) values.m_words[1] = 0;
    const int slack = sta_get_min_margin(map, api->get_iterm_node(critical), false);
    for (auto& [key, values] : map) values.m_words[1] = slack;
    step->m_wns_map = map;
    step->collect_ram_dsp_blocks();
    step->refresh_ram_dsp_records();
    return *step;
  }
  VESK_SKEW_BLOCK* record(CDB_ATOM_NODE* atom) {
    for (VESK_SKEW_BLOCK& block : step->m_ram_dsp_records)
      if (block.atom == atom) return &block;
    return nullptr;
  }

  CDB_ATOM_NODE *dsp = nullptr, *ram = nullptr, *rd = nullptr, *rm = nullptr;
  std::unique_ptr<VESK_FLOW> flow;
  VESK_SKEW_CORE* step = nullptr;
};

// What a refresh makes of the DSP with the parameters given: the stage
// masks of its input ports, the clock pin it skews, and whether it stays a
// candidate on its input side.
struct DSP_CASE {
  const char* name;
  std::vector<std::pair<int, int>> params;
  unsigned ax_mask;       // stage bits of ax; ~0u: no mask
  unsigned clock_bit;     // the DB_CLOCK bit it skews
  bool candidate;
  unsigned output_ports;  // registered outputs taken
};

TEST(SkewBlockRecords, TheDspRecordFollowsItsRegisterStagesAndClocks) {
  namespace P = CUT_BLOCK_PARAM;
  const DSP_CASE cases[] = {
      {"ax registered on clock 1", {{P::MAC_INPUT_CLOCK + DB_MAC_AX, 1}}, 0x1, 0, true, 0},
      {"ax registered on clock 2", {{P::MAC_INPUT_CLOCK + DB_MAC_AX, 2}}, 0x1, 1, true, 0},
      // The clock parameter type shares one clock: bit 0, whatever the selection.
      {"shared clock", {{P::MAC_INPUT_CLOCK + DB_MAC_AX, 3}, {P::MAC_CLK_PARAM_TYPE, 1}}, 0x1, 0, true, 0},
      // A pipeline stage after the input register: every input port gets bit 1.
      {"pipeline stage", {{P::MAC_INPUT_CLOCK + DB_MAC_AX, 1}, {P::MAC_PIPELINE_CLOCK, 1}}, 0x3, 0, true, 0},
      {"registered output",
       {{P::MAC_INPUT_CLOCK + DB_MAC_AX, 1}, {P::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 3}},
       0x9,
       0,
       true,
       1},
      // Only the output registered: ax's first stage is the output's, on clock 3.
      {"output only", {{P::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 3}}, 0x8, 2, true, 1},
  };
  for (const DSP_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    BLOCK_FIXTURE f;
    for (const auto& [id, value] : c.params) f.set_mac(id, value);
    f.start(true);
    f.refreshed(f.dsp->get_input_term_by_type(DB_MAC_AX, 0));
    const VESK_SKEW_BLOCK* dsp = f.record(f.dsp);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->kind(), VESK_SKEW_BLOCK_DSP);
    EXPECT_EQ(const_cast<VESK_SKEW_BLOCK*>(dsp)->add_stage_bit(DB_MAC_AX, -1), c.ax_mask);
    EXPECT_EQ(dsp->output_ports.size(), c.output_ports);
    EXPECT_EQ(dsp->is_candidate(), c.candidate);
    if (!c.candidate) continue;
    EXPECT_EQ(dsp->critical_port, unsigned(DB_MAC_AX));
    EXPECT_EQ(dsp->clock_pin, f.dsp->get_input_term_by_type(DB_CLOCK, c.clock_bit));
    EXPECT_TRUE(dsp->flags & VESK_SKEW_BLOCK::INPUT_CRITICAL);
    EXPECT_NE(dsp->try_hold_node, nullptr);
    EXPECT_LE(dsp->try_hold, dsp->output_hold);
  }
}

// A DSP none of whose listed inputs is connected, and one with no
// registered stage, get no record.
TEST(SkewBlockRecords, ADspWithoutConnectedInputsOrRegistersGetsNoRecord) {
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "no registered stage" : "no connected input");
    BLOCK_FIXTURE f;
    if (!connected)
      for (int port : {DB_MAC_AX, DB_MAC_AY}) f.b.netlist().disconnect(f.dsp->get_input_term_by_type(port, 0));
    f.start(true);
    f.refreshed(f.ram->get_input_term_by_type(DB_RAM_DATA_IN));
    EXPECT_EQ(f.record(f.dsp), nullptr);
    EXPECT_NE(f.record(f.ram), nullptr);
  }
}

// The RAM lists its registered data input under the physical clock the port
// names (36: list 1) and skews that clock pin.
TEST(SkewBlockRecords, TheRamSkewsThePhysicalClockOfItsCriticalInput) {
  BLOCK_FIXTURE f;
  f.start(true);
  f.refreshed(f.ram->get_input_term_by_type(DB_RAM_DATA_IN));
  const VESK_SKEW_BLOCK* ram = f.record(f.ram);
  ASSERT_NE(ram, nullptr);
  EXPECT_EQ(ram->kind(), VESK_SKEW_BLOCK_RAM);
  EXPECT_EQ(ram->inputs[1], std::vector<CDB_ATOM_ITERM*>{f.ram->get_input_term_by_type(DB_RAM_DATA_IN)});
  EXPECT_EQ(ram->inputs[0], std::vector<CDB_ATOM_ITERM*>{f.ram->get_input_term_by_type(DB_WRITE_ADDRESS)});
  EXPECT_TRUE(ram->is_candidate());
  EXPECT_EQ(ram->critical_port, unsigned(DB_RAM_DATA_IN));
  EXPECT_EQ(ram->clock_pin, f.ram->get_input_term_by_type(DB_CLK1));
  EXPECT_TRUE(ram->flags & VESK_SKEW_BLOCK::INPUT_CRITICAL);
}

// Candidates first; then the smaller key, the larger margin spread, the
// smaller atom id; with the min-margin order the key is the smaller margin.
TEST(SkewBlockRecords, TheLoopsOrder) {
  BLOCK_FIXTURE f;
  f.start(true);
  auto block = [](CDB_ATOM_NODE* atom, int in, int out, bool candidate) {
    VESK_SKEW_BLOCK b;
    b.atom = atom;
    b.input_margin = in;
    b.output_margin = out;
    if (!candidate) b.drop();
    return b;
  };
  CDB_ATOM_NODE* low = f.dsp->get_id() < f.ram->get_id() ? f.dsp : f.ram;
  CDB_ATOM_NODE* high = low == f.dsp ? f.ram : f.dsp;
  struct ORDER_CASE {
    const char* name;
    VESK_SKEW_BLOCK first, second;
    bool min_margin_order;
  };
  const ORDER_CASE cases[] = {
      {"candidate first", block(high, 50, 0, true), block(low, -100, 0, false), false},
      {"smaller input margin", block(high, -20, 0, true), block(low, -10, 900, true), false},
      {"smaller of both margins", block(high, 0, -30, true), block(low, -10, 900, true), true},
      {"larger spread", block(high, -10, 300, true), block(low, -10, 200, true), false},
      {"smaller id", block(low, -10, 200, true), block(high, -10, 200, true), false},
  };
  for (const ORDER_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    s_skew_min_margin_order = c.min_margin_order;
    EXPECT_TRUE(vesk_skew_step_order_ram_dsp(c.first, c.second));
    EXPECT_FALSE(vesk_skew_step_order_ram_dsp(c.second, c.first));
  }
  s_skew_min_margin_order = false;
}

// The RAM's tries with the record's margins and hold set by hand (and the
// pessimism delta, which every requirement adds): the codes that refuse
// before anything changes; the kept try, with and without the change
// manager; and the tries whose change is undone (hold, cost, a refused row
// clock), which give back the netlist, the routing and the timing.
struct TRY_CASE {
  const char* name;
  bool vcm;
  int input_margin, output_margin, try_hold;
  int start_index;  // the RAM's clock value index before the try
  int result;
  bool unmeasured = false;     // direct: the pin's measured delays dropped
  int pessimism = 0;           // vesk_pessimism_delta
  bool global = false;         // a global step, on one clock delay per half sector
  bool no_row_clocks = false;  // its region's spare row clocks taken from the step
  bool four = false;           // trait 58
};

TEST(SkewBlockTries, ResultCodesWhatIsKeptAndWhatIsUndone) {
  const int open = 100000;
  const TRY_CASE cases[] = {
      {"margins closer than the step", true, -10, 80, open, 0, BLOCK_TRY_LACKS_MARGIN},
      {"hold below the step", true, -10, 500, 90, 0, BLOCK_TRY_SHORT_HOLD},
      {"at its last setting", true, -10, 500, open, 3, BLOCK_TRY_AT_CEILING},
      // Setting 4 of a four-value device is no delay a try could use.
      {"at setting 3 of a four-value device", true, -10, 500, open, 3, BLOCK_TRY_AT_CEILING, false, 0, false, false,
       true},
      {"direct, nothing measured", false, -10, 500, open, 0, BLOCK_TRY_NO_EDGE, true},
      {"global, half sector full", true, -10, 500, open, 0, BLOCK_TRY_REGION_FULL, false, 0, true},
      {"kept", true, -10, 500, open, 0, BLOCK_TRY_KEPT},
      {"kept, direct", false, -10, 500, open, 0, BLOCK_TRY_KEPT},
      {"hold below the pessimism after the change", true, -10, 3 * open, 3 * open, 0, BLOCK_TRY_HOLD_VIOLATED, false,
       open},
      {"hold below the pessimism, direct", false, -10, 3 * open, 3 * open, 0, BLOCK_TRY_HOLD_VIOLATED, false, open},
      {"cost below the start plus the pessimism", true, -10, 500, open, 0, BLOCK_TRY_COST_LOST, false, 1},
      {"cost lost, direct", false, -10, 500, open, 0, BLOCK_TRY_COST_LOST, false, 1},
      {"no spare row clock", true, -10, 500, open, 0, BLOCK_TRY_APPLY_FAILED, false, 0, false, true},
  };
  for (const TRY_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    BLOCK_FIXTURE f(c.four ? std::vector<DEV_DEVICE_TRAIT_ENUM>{DEV_DEVICE_TRAIT_4SKEW}
                           : std::vector<DEV_DEVICE_TRAIT_ENUM>{});
    if (c.global) {
      cfg_set_value("flow_call_global_skew_opt", "on");
      cfg_set_value("vesk_half_sector_clk_limit", "0");
    }
    cfg_set_value("vesk_pessimism_delta", std::to_string(c.pessimism));
    vesk_read_skew_options();
    f.start(c.vcm);
    VESK_SKEW_CORE& step = f.refreshed(f.ram->get_input_term_by_type(DB_RAM_DATA_IN),
                                       c.global ? VESK_POST_ROUTE_GLOBAL_SKEW : VESK_POST_ROUTE_GREEDY_SKEW);
    VESK_SKEW_BLOCK* ram = f.record(f.ram);
    ASSERT_NE(ram, nullptr);
    ram->input_margin = c.input_margin;
    ram->output_margin = c.output_margin;
    ram->try_hold = c.try_hold;
    CDB_ATOM_ITERM* pin = ram->clock_pin;
    const std::vector<int>& values = c.global ? step.m_ideal_block_skews : vesk_skew_row_values;
    VESK_SKEW_CORE::m_clock_skew_values.set(pin, values[size_t(c.start_index)]);
    if (c.unmeasured) VESK_SKEW_CORE::m_flop_clk_delay_cache.erase(pin);
    if (c.no_row_clocks) VESK_SKEW_CORE::m_region_row_clocks.clear();
    const VESK_ROUTED_STATE before = f.state();
    const int result = step.try_block_skew(*ram, 0);
    cfg_set_value("vesk_pessimism_delta", "0");
    vesk_read_skew_options();
    EXPECT_EQ(result, c.result);
    if (c.result == BLOCK_TRY_KEPT) {
      EXPECT_EQ(VESK_SKEW_CORE::m_clock_skew_values.find(pin)->second, values[1]);
      EXPECT_GE(vesk_get_wns_cost(sta_get_wns_map()), vesk_get_wns_cost(before.wns));
      continue;
    }
    EXPECT_EQ(VESK_SKEW_CORE::m_clock_skew_values.find(pin)->second, values[size_t(c.start_index)]);
    EXPECT_EQ(ram->is_candidate(), c.result < BLOCK_TRY_HOLD_VIOLATED);
    f.api->commit_changes();
    sta_increm_update_timing();
    f.expect_state(before);
  }
}

}  // namespace
