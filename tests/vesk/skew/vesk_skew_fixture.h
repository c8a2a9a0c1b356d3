// A routed family-28 pipeline R1 -> LUTs -> R2 -> LUT -> R3 at 1000 ps whose
// R2 input path is the critical one, for the skew tests; the post-route call
// with or without the change manager.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cfg/cfg.h"
#include "cga/cga.h"
#include "core/vesk_flow.h"
#include "dev/dev_element.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_route_info.h"
#include "host_test/host_test.h"
#include "retime/vesk_rtm_flop.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "util/vesk_message.h"
#include "../irtm/vesk_irtm_fixture.h"

struct SKEW_FIXTURE : IRTM_FIXTURE {
  explicit SKEW_FIXTURE(std::vector<DEV_DEVICE_TRAIT_ENUM> traits = {}, int period = 1000)
      : IRTM_FIXTURE(DEV_FAMILY_MORROWDALE, period, std::move(traits)) {
    pad = input("pad");
    r1 = reg("r1", pad, 1, 1, 1);
    CDB_ATOM_NODE* a1 = lut("a1", {r1}, 0x2, 2, 3, 0);
    CDB_ATOM_NODE* a2 = lut("a2", {a1}, 0x2, 4, 5, 0);
    a3 = lut("a3", {a2}, 0x2, 6, 1, 0);
    r2 = reg("r2", a3, 6, 5, 1);
    CDB_ATOM_NODE* b1 = lut("b1", {r2}, 0x2, 6, 5, 3);
    r3 = reg("r3", b1, 6, 5, 2);
    output("out", r3);
  }
  // Two more registers of R2's LAB, in the other ALE's halves, each with
  // an output of its own.
  void add_lab_neighbours() {
    r4 = reg("r4", r3, 6, 5, 7);
    r5 = reg("r5", r3, 6, 5, 10);
    output("out4", r4);
    output("out5", r5);
  }
  // R4 in R2's LAB, fed by R3, whose output side is the design's worst
  // path: five LUTs across the device into R6.
  void add_critical_output_side() {
    r4 = reg("r4", r3, 6, 5, 7);
    CDB_ATOM_NODE* c1 = lut("c1", {r4}, 0x2, 2, 1, 0);
    CDB_ATOM_NODE* c2 = lut("c2", {c1}, 0x2, 5, 3, 0);
    CDB_ATOM_NODE* c3 = lut("c3", {c2}, 0x2, 1, 4, 0);
    CDB_ATOM_NODE* c4 = lut("c4", {c3}, 0x2, 6, 2, 0);
    CDB_ATOM_NODE* c5 = lut("c5", {c4}, 0x2, 1, 5, 3);
    r6 = reg("r6", c5, 1, 5, 1);
    output("out6", r6);
  }
  // A second clock whose critical register D sits on a routing wire of
  // (5, 4) (a DIM_FF) in R2's half-sector region (x 4..6, y 3..5), and
  // `more_clocks` (up to four) more clocks with a register each in that
  // region: with four, the region's six row clocks all carry a clock. D's
  // load e1 feeds the register rb of (5, 4), whose LAB clock line then hangs
  // below D's clock tap, so D's clock stays on its row clock; with
  // `alone_on_tap` rb sits at (4, 4) and D's clock moves.
  void add_dim_ff(int more_clocks, bool alone_on_tap = false) {
    CDB_ATOM_OTERM* k1 = b.clock("k1", 500);
    b.place_pad(k1->get_my_node(), 8, 4, 0);
    CDB_ATOM_NODE* ra = reg("ra", pad, {.clk = k1}, 1, 2, 1);
    CDB_ATOM_NODE* d1 = lut("d1", {ra}, 0x2, 2, 0, 0);
    CDB_ATOM_NODE* d2 = lut("d2", {d1}, 0x2, 1, 5, 0);
    const DYGR_ROUTE_INFO& routes = *b.device()->get_die_info()->get_route_info();
    const DYGR_ROUTE_TILE& tile = *routes.get_tile(5, 4);
    dim = b.reg("dim", d2, k1);
    for (int k = 0; k < tile.num_wires; ++k) {
      const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(size_t(tile.first_wire_register + k));
      const DYGR_ROUTE_ELEMENT* element = routes.get_route_element(gid);
      if (element->get_element_enum() != DEV_ELEMENT_H_VR || element->get_flavour().m_bypass_only) continue;
      dim->set_location(gid, DEV_ELEMENT_H_VR);
      break;
    }
    dim->set_eplace_location(5, 4);
    dim->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
    CDB_ATOM_NODE* e1 = lut("e1", {dim}, 0x2, 5, 4, 0);
    output("out_k1", reg("rb", e1, {.clk = k1}, alone_on_tap ? 4 : 5, 4, alone_on_tap ? 2 : 1));
    const std::pair<int, int> labs[] = {{4, 3}, {4, 4}, {5, 3}, {4, 5}};
    for (int k = 2; k < 2 + more_clocks; ++k) {
      CDB_ATOM_OTERM* other = b.clock(fmt::format("k{}", k), 1000);
      b.place_pad(other->get_my_node(), 8, 5, k - 2);
      const auto [x, y] = labs[k - 2];
      output(fmt::format("out_k{}", k), reg(fmt::format("rk{}", k), pad, {.clk = other}, x, y, 1));
    }
  }
  // A RAM on the device's first RAM site written from the end of R2's
  // critical LUT chain, its clock pin on the clock, its output registered.
  CDB_ATOM_NODE* add_ram() {
    CDB_ATOM_NETLIST& netlist = b.netlist();
    CDB_ATOM_NODE* ram = netlist.create_node(CDB_ATOM_RAM, "ram");
    const DYGR_PLACE_INFO& place = *b.device()->get_die_info()->get_place_info();
    for (unsigned gid = 0; gid < place.get_num_place_blocks(); ++gid)
      if (place.get_place_block(gid)->get_element_enum() == DEV_ELEMENT_RAM) {
        ram->set_location(gid, DEV_ELEMENT_RAM);
        break;
      }
    CDB_ATOM_ITERM* clock = ram->create_input_term(DB_CLK0);
    netlist.connect(clk, clock);
    clock->set_global(1);
    netlist.connect(a3->get_single_oterm(), ram->create_input_term(DB_RAM_DATA_IN));
    output("out_m", reg("rm", ram->create_output_term(DB_LUTRAM_OUT), 2, 3, 1));
    return ram;
  }
  // A register at (x, y) driving R2's enable: a short path into R2 whose
  // hold slack a later clock of R2 takes.
  void add_short_enable(int x, int y, int slot) {
    r0 = reg("r0", pad, x, y, slot);
    b.netlist().connect(r0->get_single_oterm(), r2->create_input_term(DB_ENA));
  }
  int enable_hold() const {
    return sta_get_node_worst_hold_slack(api->get_iterm_node(r2->get_input_term_by_type(DB_ENA)), true);
  }
  static void set_setting(CDB_ATOM_NODE* reg, int setting) {
    cga_current_interface()->set_enum_data(reg, CGA_ENUM_DATA_CLOCK_DELAY, setting);
  }
  ~SKEW_FIXTURE() {
    VESK_SKEW_CORE::clear_static_caches();
    s_first_skew_step = true;
    // A test that prepared a run without ending it leaves no run behind.
    VESK_SKEW_CORE::s_run_prepared = false;
    VESK_SKEW_CORE::s_stage_totals = {};
    VESK_SKEW_CORE::s_stage_off_reason = nullptr;
  }

  // The post-route call with or without the change manager.
  void start(bool vcm) {
    IRTM_FIXTURE::start(false);
    if (vcm) return;
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    cfg_set_value("vesk_use_vcm", "off");
    vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_AMU::create_instance(false);
    amu = VESK_AMU::Get();
  }

  // The flow's first skew step of the clock with the given index.
  static VESK_SKEW_CORE* first_step(VESK_FLOW& flow, int clock = 0) {
    for (int i = 0; i < flow.size(); ++i)
      if (flow.domain_at(i)[0] == clock) return dynamic_cast<VESK_SKEW_CORE*>(&flow.algorithm(i));
    return nullptr;
  }
  // Opens the step's run as its flop loop does.
  static void open_run(VESK_SKEW_CORE& step) {
    s_first_skew_step = true;
    step.prepare_run();
    step.begin_run();
    s_first_skew_step = false;
    sta_increm_update_timing();
    EXPECT_TRUE(step.collect_skew_flops());
  }

  static int setting(const CDB_ATOM_NODE* reg) { return cga_get_clock_delay_index(reg); }
  static int worst_hold() {
    int worst = 0x7fffffff;
    for (TDB_NODE* node : tdc_get_accessories()->get_tdb_netlist()->get_valid_nodes())
      if (node->is_keeper()) worst = std::min(worst, sta_get_node_worst_hold_slack(node, true));
    return worst;
  }

  CDB_ATOM_NODE* pad = nullptr;
  CDB_ATOM_NODE* a3 = nullptr;  // the end of R2's critical LUT chain
  CDB_ATOM_NODE *r0 = nullptr, *r1 = nullptr, *r2 = nullptr, *r3 = nullptr, *r4 = nullptr, *r5 = nullptr, *r6 = nullptr, *dim = nullptr;
};

// The step's queue as the flop loop builds it after a kept try, against the
// analyser's WNS map.
inline std::vector<VESK_SKEW_FLOP_ENTRY> skew_queue(VESK_SKEW_CORE& step) {
  step.m_wns_map = sta_get_wns_map(step.m_tdb_api->m_tdb_netlist);
  std::vector<VESK_SKEW_FLOP_ENTRY> queue;
  step.build_flop_queue(queue, true, SKEW_TRY_KEPT);
  return queue;
}

// The try of `reg`'s queue entry, the queue walked as the flop loop walks it
// after a kept try and then past candidates not tried; the messages of the
// try in `said`.
inline VESK_SKEW_TRY_RESULT skew_try_register(VESK_SKEW_CORE& step, const CDB_ATOM_NODE* reg,
                                              std::vector<std::string>* said) {
  std::vector<VESK_SKEW_FLOP_ENTRY> queue = skew_queue(step);
  for (; !queue.empty(); step.build_flop_queue(queue, false, SKEW_TRY_NO_IMPROVEMENT)) {
    const VESK_SKEW_FLOP_ENTRY& entry = queue.front();
    if (entry.flop->m_atom != reg) continue;
    const long long key = s_ideal_clk_skew_flow ? static_cast<long long>(reg->get_id()) : entry.clk_loc_key;
    step.m_skew_opt_info_attr[entry.flop->m_cell_kind == ALM_FF ? 1 : 0].insert(key, entry.info);
    host_test::MESSAGE_CAPTURE capture;
    const VESK_SKEW_TRY_RESULT result = step.try_flop_skew(entry);
    if (said) *said = capture.texts();
    return result;
  }
  ADD_FAILURE() << reg->get_name() << " is not in the queue";
  return SKEW_TRY_REFUSED;
}

inline bool skew_said_line(const std::vector<std::string>& said, const std::string& start) {
  for (const std::string& text : said)
    if (text.rfind(start, 0) == 0) return true;
  return false;
}

// A try's failure line for the register.
inline std::string skew_failed(const CDB_ATOM_NODE* reg, const std::string& rest) {
  return fmt::format("SkewOptFailed[{:8d}]{}", reg->get_id(), rest);
}

// The skew channel at level 3 while alive, so that every try line is said;
// made after the fixture, which resets the settings. The channel reads its
// level once a process, maybe before the key was set. With `skew` false,
// the retime channel instead: the one a run's preparation prints on, before
// the step's begin hook makes the skew channel current.
struct SKEW_LOG {
  explicit SKEW_LOG(bool skew = true) {
    cfg_set_value(skew ? "msg_debug_level.VESK::SkewOpt" : "msg_debug_level.VESK::Retime", "3");
    const bool active = s_skew_log_active;
    s_skew_log_active = skew;
    channel = &vesk_get_rtm_log_channel();
    s_skew_log_active = active;
    saved = channel->level;
    channel->level = 3;
  }
  ~SKEW_LOG() { channel->level = saved; }
  VESK_LOG_CHANNEL* channel = nullptr;
  int saved = 0;
};
