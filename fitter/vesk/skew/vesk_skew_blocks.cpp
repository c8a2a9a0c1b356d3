// RAM, MLAB and DSP block records of the RAM/DSP skew loop: collection from
// the netlist, the refresh of margins, hold slacks and the clock pin to
// skew, and the order of the loop.
#include <algorithm>
#include <cstdlib>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_block_util.h"
#include "skew/vesk_skew_block.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {

// Marks a margin or slack that was not measured: the largest int, so any measured value replaces
// it under min.
constexpr int NO_MARGIN = 0x7fffffff;

// Sort key and drop test: the input margin, or the worse of both margins while
// s_skew_min_margin_order is set.
int critical_margin(const VESK_SKEW_BLOCK& block) {
  return s_skew_min_margin_order ? std::min(block.input_margin, block.output_margin) : block.input_margin;
}

// Sets the side the block is critical on when it has none; false when it
// already has the other one.
bool take_side(VESK_SKEW_BLOCK& block) {
  // For example, an input margin of 10 and an output margin of -5 make the block output-critical.
  // The side flags persist across refreshes, so a block whose smaller margin switches side is
  // dropped.
  const unsigned side =
      block.input_margin > block.output_margin ? VESK_SKEW_BLOCK::OUTPUT_CRITICAL : VESK_SKEW_BLOCK::INPUT_CRITICAL;
  const unsigned has = block.flags & (VESK_SKEW_BLOCK::INPUT_CRITICAL | VESK_SKEW_BLOCK::OUTPUT_CRITICAL);
  if (has == 0) block.flags |= side;
  return has == 0 || has == side;
}

// The worst hold slack over the nodes added, starting from the block's
// output hold, and the node that has it.
struct WORST_HOLD {
  // Seeding with the output hold makes the output side count in every try hold. A seed without a
  // node gives way to the first node added, whatever its slack.
  explicit WORST_HOLD(const VESK_SKEW_BLOCK& block) : slack(block.output_hold), node(block.output_hold_node) {}
  void add(TDB_NODE* n) {
    const int s = sta_get_node_worst_hold_slack(n, false);
    if (!node || s < slack) {
      slack = s;
      node = n;
    }
  }
  // The block's try hold; without a node the block is dropped (false).
  bool store(VESK_SKEW_BLOCK& block) const {
    if (!node) {
      block.drop();
      return false;
    }
    block.try_hold = slack;
    block.try_hold_node = node;
    return true;
  }
  int slack;
  TDB_NODE* node;
};

}  // namespace

// For example, bits set for stages 0 and 3 give a mask of 9; the stage must be below 32. A read
// with -1 never inserts.
unsigned VESK_SKEW_BLOCK::add_stage_bit(unsigned port, int stage) {
  if (stage < 0) {
    auto it = stage_masks.find(port);
    return it == stage_masks.end() ? ~0u : it->second;
  }
  auto it = stage_masks.find(port);
  if (it == stage_masks.end()) it = stage_masks.insert(port, 0u).first;
  it->second |= 1u << stage;
  return it->second;
}

// For example, keys of -50 and -20 put the first ahead, and equal keys with spreads of 80 and 30
// put the 80 first; the atom id settles full ties.
bool vesk_skew_step_order_ram_dsp(const VESK_SKEW_BLOCK& a, const VESK_SKEW_BLOCK& b) {
  if (a.is_candidate() != b.is_candidate()) return a.is_candidate();
  const int ka = critical_margin(a), kb = critical_margin(b);
  if (ka != kb) return ka < kb;
  const long long sa = std::llabs(static_cast<long long>(a.input_margin) - a.output_margin);
  const long long sb = std::llabs(static_cast<long long>(b.input_margin) - b.output_margin);
  if (sa != sb) return sa > sb;
  return a.atom->get_id() < b.atom->get_id();
}

// Builds one record per local MAC, FP MAC, RAM or MLAB node. An FP MAC needs nothing further,
// while a MAC needs a connected input port and at least one stage mask. A RAM or MLAB needs a
// listed input, which is what sets its atom, so one without any is skipped by the atom test.
void VESK_SKEW_CORE::collect_ram_dsp_blocks() {
  m_ram_dsp_records.clear();
  for (CDB_ATOM_NODE* node : m_atom_netlist->nodes(CDB_TRAVERSE::LOCAL)) {
    vesk_print_rtm_message(3, "DSP/RAM Atom ID = %d", static_cast<int>(node->get_id()));
    if (!node->is_mac() && !node->is_ram() && !node->is_lutram() && !node->is_fp_mac()) continue;
    VESK_SKEW_BLOCK block;
    if (node->is_fp_mac()) {
      block.atom = node;
      block.flags |= VESK_SKEW_BLOCK_FP_MAC;
    } else if (node->is_mac()) {
      // A port counts as connected when any of its bits is.
      for (int port : m_dsp_input_port_types) {
        const unsigned width = m_mac_util->get_input_port_width(node, port);
        for (unsigned bit = 0; bit < width; ++bit) {
          const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, bit);
          if (iterm && iterm->is_connected()) {
            block.input_ports.push_back(static_cast<unsigned>(port));
            break;
          }
        }
      }
      if (block.input_ports.empty()) continue;
      for (unsigned stage = 0; stage < 4; ++stage) collect_dsp_stage_masks(node, block, stage);
      block.atom = node;
      block.flags |= VESK_SKEW_BLOCK_DSP;
      if (block.stage_masks.empty()) continue;
    } else {
      VESK_ASSERT(node->is_ram() || node->is_lutram());
      block.flags |= node->is_ram() ? VESK_SKEW_BLOCK_RAM : VESK_SKEW_BLOCK_MLAB;
      collect_ram_inputs(node, block);
    }
    if (block.is_candidate() && block.atom) m_ram_dsp_records.push_back(block);
  }
}

// Stage bits are set as follows: 0 for each port registered on input, and 1 or 2 for all ports
// when the AX port is registered at that stage. Each registered output with a fanout bit sets 3
// plus its position for all ports; for example, two such outputs set bits 3 and 4, which
// choose_dsp_clock maps to the RESULTA and RESULTB clocks.
void VESK_SKEW_CORE::collect_dsp_stage_masks(CDB_ATOM_NODE* node, VESK_SKEW_BLOCK& block, unsigned stage) {
  if (stage == 0) {
    for (unsigned port : block.input_ports)
      if (m_mac_util->is_input_port_registered(node, static_cast<int>(port))) block.add_stage_bit(port, 0);
    return;
  }
  if (stage < 3) {
    if (m_mac_util->is_input_port_registered(node, DB_MAC_AX, static_cast<int>(stage)))
      for (unsigned port : block.input_ports) block.add_stage_bit(port, static_cast<int>(stage));
    return;
  }
  for (size_t i = 0; i < m_dsp_output_port_types.size(); ++i) {
    const int output = m_dsp_output_port_types[i];
    const unsigned width = m_mac_util->get_output_port_width(node, output);
    const CDB_ATOM_OTERM* first = nullptr;
    for (unsigned bit = 0; bit < width && !first; ++bit)
      if (const CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(output, bit); oterm && oterm->has_fanout())
        first = oterm;
    if (!first || !m_mac_util->is_output_port_registered(node, output)) continue;
    for (unsigned port : block.input_ports) block.add_stage_bit(port, static_cast<int>(3 + i));
    block.output_ports.push_back(static_cast<unsigned>(output));
  }
}

// Lists the connected, driven inputs whose port type is in m_clock_port_types, leaving out
// clock-used pins. A RAM input goes to list 1 when its port's physical clock is DB_CLK1, else list
// 0; every MLAB input goes to list 0.
void VESK_SKEW_CORE::collect_ram_inputs(CDB_ATOM_NODE* node, VESK_SKEW_BLOCK& block) {
  bool listed = false;
  for (CDB_ATOM_ITERM* iterm : node->iterms()) {
    if (!iterm->is_connected() || !iterm->get_source()) continue;
    if (iterm->is_used_as(DB_CLOCK) || iterm->is_used_as(DB_CLK0) || iterm->is_used_as(DB_CLK1)) continue;
    const int port = iterm->get_port_type();
    if (!m_clock_port_types.contains(port)) continue;
    if (node->is_lutram()) {
      // MLAB read addresses are not registered by its clock.
      if (port == DB_READ_ADDRESS) continue;
      block.inputs[0].push_back(iterm);
    } else {
      block.inputs[CUT_RAM_UTIL::get_physical_port_clock(node, port) == DB_CLK1 ? 1 : 0].push_back(iterm);
    }
    listed = true;
  }
  if (listed) block.atom = node;
}

void VESK_SKEW_CORE::refresh_ram_dsp_records() {
  // Re-measures every record against m_wns_map, then sorts, so dropped records fall behind all
  // candidates.
  for (VESK_SKEW_BLOCK& block : m_ram_dsp_records) {
    update_block_outputs(block);
    if (block.is_dsp()) {
      update_dsp_inputs(block);
      if (block.is_candidate()) choose_dsp_clock(block);
    } else {
      update_ram_inputs(block);
    }
    // A clock pin that takes no part in the run (its block may not change,
    // or its setting has no value) keeps its setting, as such a register
    // does: it has no half-sector or row-clock record to try.
    if (block.is_candidate() && !m_flop_cell_type.contains(block.clock_pin)) block.drop();
  }
  std::sort(m_ram_dsp_records.begin(), m_ram_dsp_records.end(), vesk_skew_step_order_ram_dsp);
}

// Margins and hold are reset first, so a block whose outputs have no timing node keeps NO_MARGIN
// and no hold node. MACs read only their recorded registered outputs; FP MACs, RAMs and MLABs read
// every output with fanout.
void VESK_SKEW_CORE::update_block_outputs(VESK_SKEW_BLOCK& block) {
  std::vector<const CDB_ATOM_OTERM*> outputs;
  if (block.kind() == VESK_SKEW_BLOCK_DSP) {
    for (unsigned port : block.output_ports) {
      const unsigned width = m_mac_util->get_output_port_width(block.atom, static_cast<int>(port));
      for (unsigned bit = 0; bit < width; ++bit)
        if (const CDB_ATOM_OTERM* oterm = block.atom->get_output_term_by_type(static_cast<int>(port), bit);
            oterm && oterm->has_fanout())
          outputs.push_back(oterm);
    }
  } else {
    for (const CDB_ATOM_OTERM* oterm : block.atom->oterms())
      if (oterm->has_fanout()) outputs.push_back(oterm);
  }
  VESK_ASSERT(!m_tdb_api->has_pending_new_atoms());
  block.output_margin = NO_MARGIN;
  block.output_hold = NO_MARGIN;
  block.output_hold_node = nullptr;
  for (const CDB_ATOM_OTERM* oterm : outputs) {
    TDB_NODE* node = m_tdb_api->m_tdb_netlist->get_tdb_node_from_oterm(oterm);
    if (!node) continue;
    block.output_margin = std::min(block.output_margin, sta_get_min_margin(m_wns_map, node, false));
    const int hold = sta_get_node_worst_hold_slack(node, false);
    if (!block.output_hold_node || hold < block.output_hold) {
      block.output_hold = hold;
      block.output_hold_node = node;
    }
  }
}

// An FP MAC takes margin and hold from every connected non-clock input and uses its first DB_CLOCK
// pin; if it finds no hold node it is dropped and returns before input_margin is written. A MAC
// takes margin from the bits of ports that have a stage mask, and its critical port is the one
// with the smallest margin.
void VESK_SKEW_CORE::update_dsp_inputs(VESK_SKEW_BLOCK& block) {
  int margin = NO_MARGIN;
  if (block.kind() == VESK_SKEW_BLOCK_FP_MAC) {
    WORST_HOLD hold(block);
    for (CDB_ATOM_ITERM* iterm : block.atom->iterms()) {
      if (!iterm->is_connected()) continue;
      TDB_NODE* node = m_tdb_api->get_iterm_node(iterm);
      if (!node || sta_is_node_in_clock_network(node)) continue;
      margin = std::min(margin, sta_get_min_margin(m_wns_map, node, false));
      hold.add(node);
    }
    if (!hold.store(block)) return;
    block.clock_pin = block.atom->get_input_term_by_type(DB_CLOCK, 0);
    block.critical_port = VESK_SKEW_BLOCK::NO_PORT;
  } else {
    for (unsigned port : block.input_ports) {
      if (block.add_stage_bit(port, -1) == ~0u) continue;
      const unsigned width = m_mac_util->get_input_port_width(block.atom, static_cast<int>(port));
      for (unsigned bit = 0; bit < width; ++bit) {
        const CDB_ATOM_ITERM* iterm = block.atom->get_input_term_by_type(static_cast<int>(port), bit);
        TDB_NODE* node = iterm && iterm->is_connected() ? m_tdb_api->get_iterm_node(iterm) : nullptr;
        if (!node) continue;
        const int m = sta_get_min_margin(m_wns_map, node, false);
        if (m < margin) {
          margin = m;
          block.critical_port = port;
        }
      }
    }
  }
  block.input_margin = margin;
  // Blocks whose key is above m_setup_delta are not tried.
  if (critical_margin(block) > m_setup_delta) block.drop();
}

// The chosen stage is the lowest of 0-4 set for the critical port. With a shared clock parameter
// every staged port counts and clock 1 is used. Otherwise only ports registered at that stage
// count, and the clock is the port's input clock or the result output's clock, which must be 1-3
// and names DB_CLOCK bit clock-1. A DSP without a critical port or stage returns without
// take_side.
void VESK_SKEW_CORE::choose_dsp_clock(VESK_SKEW_BLOCK& block) {
  if (block.kind() == VESK_SKEW_BLOCK_DSP) {
    if (block.critical_port == VESK_SKEW_BLOCK::NO_PORT) return;
    const unsigned mask = block.add_stage_bit(block.critical_port, -1);
    int stage = 0;
    while (stage < 5 && !(mask & (1u << stage))) ++stage;
    if (stage == 5) return;
    const bool shared = m_mac_util->get_mac_clk_param_type(block.atom) != 0;
    block.stage_ports.clear();
    for (unsigned port : block.input_ports) {
      const unsigned m = block.add_stage_bit(port, -1);
      if (m != ~0u && (shared || (m & (1u << stage)))) block.stage_ports.push_back(port);
    }
    WORST_HOLD hold(block);
    // Only an input-critical block adds its stage ports' holds; an output-critical one keeps the
    // output hold alone.
    if (block.input_margin <= block.output_margin) {
      for (unsigned port : block.stage_ports) {
        const unsigned width = m_mac_util->get_input_port_width(block.atom, static_cast<int>(port));
        for (unsigned bit = 0; bit < width; ++bit) {
          const CDB_ATOM_ITERM* iterm = block.atom->get_input_term_by_type(static_cast<int>(port), bit);
          if (TDB_NODE* node = iterm && iterm->is_connected() ? m_tdb_api->get_iterm_node(iterm) : nullptr)
            hold.add(node);
        }
      }
    }
    if (!hold.store(block)) return;
    int clock = 1;
    if (!shared) {
      clock = stage < 3 ? m_mac_util->get_input_port_clock(block.atom, static_cast<int>(block.critical_port), stage)
                        : m_mac_util->get_output_port_clock(block.atom, stage == 3 ? DB_MAC_RESULTA : DB_MAC_RESULTB);
      if (clock < 1 || clock > 3)
        MSG_INTERNAL_ERROR::report(stage < 3 ? "Unexpected input clock index" : "Unexpected output clock index", "VESK",
                                   __FILE__, __LINE__);
    }
    CDB_ATOM_ITERM* clk_iterm = block.atom->get_input_term_by_type(DB_CLOCK, static_cast<unsigned>(clock - 1));
    VESK_ASSERT(clk_iterm != nullptr);
    block.clock_pin = clk_iterm;
    if (!clk_iterm->is_global()) block.drop();
    bool later_stage = true;
    // For example, with stage 0 and mask 5, 5 >> 1 is 2, so that port has a later register.
    for (unsigned port : block.stage_ports) later_stage &= (block.add_stage_bit(port, -1) >> (stage + 1)) != 0;
    // Every stage port has a register after the chosen stage: the block's
    // better side is not limited by this clock.
    if (later_stage) (block.input_margin > block.output_margin ? block.input_margin : block.output_margin) = NO_MARGIN;
  }
  if (!take_side(block)) block.drop();
}

// The critical input is the first with the smallest margin over both clock lists. Its port picks
// the clock: the physical clock for a RAM, DB_CLK0 for an MLAB. For an input-critical block it
// also picks the list whose holds join the output hold.
void VESK_SKEW_CORE::update_ram_inputs(VESK_SKEW_BLOCK& block) {
  int margin = NO_MARGIN;
  const CDB_ATOM_ITERM* critical = nullptr;
  for (const std::vector<CDB_ATOM_ITERM*>& list : block.inputs)
    for (const CDB_ATOM_ITERM* iterm : list) {
      TDB_NODE* node = iterm->get_source() ? m_tdb_api->get_iterm_node(iterm) : nullptr;
      if (!node) continue;
      const int m = sta_get_min_margin(m_wns_map, node, false);
      if (!critical || m < margin) {
        margin = m;
        critical = iterm;
      }
    }
  block.input_margin = margin;
  if (!critical || critical_margin(block) > m_setup_delta) {
    block.drop();
    return;
  }
  block.critical_port = static_cast<unsigned>(critical->get_port_type());
  if (!take_side(block)) {
    block.drop();
    return;
  }
  const int clock_port = block.kind() == VESK_SKEW_BLOCK_RAM
                             ? CUT_RAM_UTIL::get_physical_port_clock(block.atom, critical->get_port_type())
                             : DB_CLK0;
  CDB_ATOM_ITERM* clock = block.atom->get_input_term_by_type(clock_port, 0);
  WORST_HOLD hold(block);
  if (block.output_margin >= block.input_margin)
    for (const CDB_ATOM_ITERM* iterm : block.inputs[clock_port == DB_CLK1 ? 1 : 0])
      if (TDB_NODE* node = iterm->get_source() ? m_tdb_api->get_iterm_node(iterm) : nullptr) hold.add(node);
  // The block becomes a candidate again here even after an earlier drop, but only with a hold
  // slack above m_min_skew_value, a hold node and a global clock pin.
  if (hold.slack > m_min_skew_value && hold.node && clock && clock->is_global()) {
    block.flags |= VESK_SKEW_BLOCK::CANDIDATE;
    hold.store(block);
    block.clock_pin = clock;
  } else {
    block.drop();
  }
}
