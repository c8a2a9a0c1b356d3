// The in-house unpacking of one pipeline stage: whether it may leave the
// block, and moving it out as fabric registers on every used bit in front of
// the inputs (backward) or behind the outputs (forward).
#include <algorithm>
#include <map>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_block_util.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "regpack/vesk_regpack.h"
#include "regpack/vesk_regpack_connect.h"
#include "regpack/vesk_regpack_reporter.h"
#include "regpack/regpack_packer.h"
#include "util/vesk_message.h"

namespace {

// Operation code that the design's modify check receives for a register unpacking request in
// can_unpack_stage.
constexpr int MOD_OP_REGPACK = 39;
using namespace REGPACK;

}  // namespace

// Fills `out` with the ports whose registers must match `port`'s before a VCC bit on `port` may
// stay behind. For example, AX and COEFSELA both give {AY, AZ}, CX gives {CX's partner CY}, and
// any port not listed leaves `out` empty. `out` is cleared first, so a vector can be reused
// between calls.
void vesk_regpack_sister_ports(int port, std::vector<int>& out) {
  out.clear();
  switch (port) {
    case DB_MAC_AX:
    case DB_MAC_COEFSELA:
      out = {DB_MAC_AY, DB_MAC_AZ};
      break;
    case DB_MAC_AY:
    case DB_MAC_AZ:
      out = {DB_MAC_AX, DB_MAC_COEFSELA};
      break;
    case DB_MAC_BX:
    case DB_MAC_BZ:
      out = {DB_MAC_BY, DB_MAC_COEFSELB};
      break;
    case DB_MAC_BY:
    case DB_MAC_COEFSELB:
      out = {DB_MAC_BX, DB_MAC_BZ};
      break;
    case DB_MAC_CX:
      out = {DB_MAC_CY};
      break;
    case DB_MAC_CY:
      out = {DB_MAC_CX};
      break;
    case DB_MAC_DX:
      out = {DB_MAC_DY};
      break;
    case DB_MAC_DY:
      out = {DB_MAC_DX};
      break;
    default:
      break;
  }
}

// Runs the checks in a fixed order and stops at the first one that fails, so only that check's
// status is recorded, with failed = 1. unpack_stage calls this with with_timing set, so the fmax
// and margin check runs last and only after every structural check has passed.
bool VESK_REGPACK::can_unpack_stage(CDB_ATOM_NODE* node, int s, bool forward, bool with_timing) {
  // Each rejection prints its message, records the failure status and returns false, so each check
  // fits in one return statement. The null test keeps the first check from recording against a
  // missing atom.
  auto reject = [&](int status, const std::string& message) {
    vesk_print_message(2, "%s", message.c_str());
    if (node) m_reporter->record_dsp_status(node, 1, status);
    return false;
  };
  if (!node) return reject(STATUS_OTHER, "Rejected: MAC is NULL");
  if (!node->is_mac()) return reject(STATUS_OTHER, "Rejected: it is not MAC");
  // Asks the design whether this atom is locked for this operation, with the SLM, A2C, VIMO and
  // bypass checks all on.
  VESK_MOD_CHECK request;
  request.op = MOD_OP_REGPACK;
  request.check_slm = request.check_a2c = request.check_vimo = request.check_bypassed = true;
  if (VESK_DESIGN::Get()->cannot_modify_node(node, request))
    return reject(STATUS_DONT_TOUCH, "Rejected: MAC cannot be modified");
  // Only stages 1 and 2 are moved here. Stages 0 and 3 appear below only as the neighbours that
  // must or must not be registered.
  if (s != 1 && s != 2) return reject(STATUS_OTHER, vesk_format("Rejected: stage is %d", s));
  if (!is_stage_registered(node, s)) return reject(STATUS_OTHER, vesk_format("Rejected: stage %d is not enabled", s));
  // The stage's clock is read from the clock index of the AX port at stage s. Every other clock
  // input of the DSP is compared against this clock's source.
  CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_CLOCK, unsigned(input_clock_index(node, DB_MAC_AX, s)));
  if (!clock) return reject(STATUS_NO_CLOCKS, "Rejected: clock is NULL");
  const CDB_ATOM_OTERM* source = clock->get_source();
  if (!source) return reject(STATUS_NO_CLOCKS, "Rejected: clock source is NULL");
  if (vesk_regpack_has_prerouted_connections(node))
    return reject(STATUS_PREROUTED_CONNECTIONS, "Rejected: has pre-routed connections");
  const unsigned clocks = m_mac_util->get_input_port_width(node, DB_CLOCK);
  // Any clock input that has a driver must share the stage clock's source oterm. Missing clock
  // terms are skipped.
  for (unsigned k = 0; k < clocks; ++k) {
    const CDB_ATOM_ITERM* other = node->get_input_term_by_type(DB_CLOCK, k);
    if (other && other->get_source() != source) return reject(STATUS_MISMATCHED_CLOCKS, "Rejected: multiple clocks");
  }
  // When clock enables select the clock, the fabric registers take one enable, so the DSP must
  // have a common one.
  if (m_mac_util->get_mac_clk_param_type(node) == CUT_MAC_CLK_PARAM_TYPE_CLKEN && !has_common_clock_enable(node))
    return reject(STATUS_MISMATCHED_CLOCK_ENABLES, "Rejected: multiple clock enables");
  // check_control_inversion prints its own message, so the status is recorded here without going
  // through reject.
  if (!check_control_inversion(node, forward)) {
    m_reporter->record_dsp_status(node, 1, STATUS_INVERTED_INPUTS);
    return false;
  }
  // A stage moves only toward an unregistered neighbour. Stage 2 needs stage 3 registered and
  // stage 0 or 1 registered, and it moves backward only when stage 1 is free. Stage 1 needs stage
  // 0 registered and stage 2 or 3 registered, and it moves forward only when stage 2 is free.
  if (s == 2) {
    if (!is_stage_registered(node, 0) && !is_stage_registered(node, 1))
      return reject(STATUS_OTHER, "Rejected: 0 and 1 stages are not registered");
    if (!is_stage_registered(node, 3)) return reject(STATUS_OTHER, "Rejected: stage 3 is not registered");
    if (!forward && is_stage_registered(node, 1))
      return reject(STATUS_OTHER, "Rejected: stage 1 is registered. Cannot unpack stage 2 backward");
  } else {
    if (!is_stage_registered(node, 2) && !is_stage_registered(node, 3))
      return reject(STATUS_OTHER, "Rejected: stage 2 or 3 are not registered");
    if (!is_stage_registered(node, 0)) return reject(STATUS_OTHER, "Rejected: stage 0 are not registered");
    if (forward && is_stage_registered(node, 2))
      return reject(STATUS_OTHER, "Rejected: stage 2 is registered. Cannot unpack stage 1 forward");
  }
  // The accumulate and load-constant pipelines of the stage (parameters 183/169, 184/170).
  const bool accumulate = m_mac_util->is_input_port_registered(node, DB_MAC_ACCUMULATE, s);
  const bool load = m_mac_util->is_input_port_registered(node, DB_MAC_LOADCONST, s);
  // A stage whose accumulate or load-constant pipeline is clocked cannot leave the block. The
  // message names the pipeline of stage 1 or of stage 2.
  if (accumulate)
    return reject(STATUS_OTHER, s == 1 ? "Move Rejected: accum_pipeline_clock is used"
                                       : "Move Rejected: accum_2nd_pipeline_clock is used");
  if (load)
    return reject(STATUS_OTHER, s == 1 ? "Move Rejected: load_const_pipeline_clock is used"
                                       : "Move Rejected: load_const_2nd_pipeline_clock is used");
  if (forward) {
    if (s == 2 && !is_stage_registered(node, 3) && !is_stage_unregistered(node, 3))
      return reject(STATUS_OUTPUTS_INCONSISTENTLY_REGISTERED, "Rejected: output is not consistently registered");
    // In the forward direction, a used chainout adder or chainout accumulator blocks the move.
    if (m_mac_util->is_chainout_adder_used(node))
      return reject(STATUS_CHAIN_OUT_ADDER, "Rejected: chainout adder is used");
    if (m_mac_util->is_chainout_accum_used(node))
      return reject(STATUS_CHAIN_OUT_ACCUMULATOR, "Rejected: chainout accum is used");
  } else {
    // When both predicates are false, the input stage is registered on some ports only, and the
    // new input registers could not match it.
    if (!is_stage_registered(node, 0) && !is_stage_unregistered(node, 0))
      return reject(STATUS_INPUTS_INCONSISTENTLY_REGISTERED, "Rejected: input is not consistently registered");
    // An input scan chain that is driven, or an output scan chain that has fanout, blocks a
    // backward move.
    for (const CDB_ATOM_ITERM* term : node->iterms())
      if (term->get_port_type() == DB_MAC_SCANIN && term->get_source())
        return reject(STATUS_SCAN_CHAIN, "Rejected: scanin is used");
    for (const CDB_ATOM_OTERM* term : node->oterms())
      if (term->get_port_type() == DB_MAC_SCANOUT && term->has_fanout(CDB_TRAVERSE::FLATTEN))
        return reject(STATUS_SCAN_CHAIN, "Rejected: scanout is used");
    // With registered inputs, the new registers take clear 1, so clear 0 must carry the same
    // signal.
    if (is_stage_registered(node, 0) &&
        !vesk_regpack_same_clear_signal(node->get_input_term_by_type(DB_ACLR, 0),
                                        node->get_input_term_by_type(DB_ACLR, 1)))
      return reject(STATUS_MISMATCHED_CLEARS, "Rejected: CLR0 != CLR1");
    // has_blocking_input_terminal records its own status (VCC or inverted input) before returning
    // true.
    if (has_blocking_input_terminal(node)) return false;
  }
  // The timing check runs only when with_timing is set, and only after every structural check has
  // passed.
  return !with_timing || check_fmax_and_margin(node, clock, s, forward);
}

// Picks the fabric FF's inversion ability and polarity for asynchronous or synchronous clears,
// according to the DSP's clear type. Without programmable inversion, each connected and driven
// clear or enable must already have the level the FF expects.
bool VESK_REGPACK::check_control_inversion(CDB_ATOM_NODE* node, bool forward) {
  const bool async = m_mac_util->get_clear_type(node) == CUT_MAC_CLEAR_ASYNC;
  const bool ff_inversion = async ? m_ff_aclr_inversion : m_ff_sclr_inversion;
  const bool ff_polarity = async ? m_ff_aclr_polarity : m_ff_sclr_polarity;
  if (!ff_inversion) {
    // Equal polarities carry the level as is: an inverted clear does not fit.
    const bool inverted_misfits = ff_polarity == node->get_input_polarity(DB_ACLR);
    // Forward moves use only clear 1. Backward moves also create input registers, so clear 0 is
    // checked as well.
    for (unsigned index : forward ? std::vector<unsigned>{1} : std::vector<unsigned>{1, 0}) {
      const CDB_ATOM_ITERM* clear = node->get_input_term_by_type(DB_ACLR, index);
      if (!clear || !clear->is_connected() || !clear->get_source()) continue;
      if (clear->is_inverted() == inverted_misfits) {
        vesk_print_message(2, "Rejected: FF aclr/sclr does not have programmable inversion");
        return false;
      }
    }
  }
  // Enables follow the same rule as clears: when the polarities match, an inverted enable is
  // rejected. Every ENA input is checked, in both directions.
  if (!m_ff_ena_inversion) {
    const bool same_polarity = node->get_input_polarity(DB_ENA) == m_ff_ena_polarity;
    for (const CDB_ATOM_ITERM* enable : node->iterms()) {
      if (enable->get_port_type() != DB_ENA || !enable->is_connected() || !enable->get_source()) continue;
      if (enable->is_inverted() == same_polarity) {
        vesk_print_message(2, "Rejected: FF ena does not have programmable inversion");
        return false;
      }
    }
  }
  return true;
}

// Returns true at the first input bit that rules out unpacking, after recording why. A logical VCC
// bit blocks unless VCC unpacking is on and its port was collected as unpackable. An inverted bit
// blocks unless it is tied to VCC or GND.
bool VESK_REGPACK::has_blocking_input_terminal(CDB_ATOM_NODE* node) {
  std::vector<int> unpackable;
  // With VCC unpacking off, `unpackable` stays empty, so any logical VCC bit on an input port
  // blocks.
  if (m_allow_vcc_unpacking) collect_constant_ports(node, unpackable);
  for (int port : m_input_ports) {
    const bool in_set = std::find(unpackable.begin(), unpackable.end(), port) != unpackable.end();
    const unsigned width = m_mac_util->get_input_port_width(node, port);
    for (unsigned i = 0; i < width; ++i) {
      const CDB_ATOM_ITERM* term = node->get_input_term_by_type(port, i);
      if (!term) continue;
      if (term->is_logical_vcc() && !in_set) {
        vesk_print_message(2, "Rejected: DSP iterm is not unpackable VCC");
        m_reporter->record_dsp_status(node, 1, STATUS_VCC_INPUT);
        return true;
      }
      if (term->is_inverted() && !term->is_vcc_or_gnd()) {
        vesk_print_message(2, "Rejected: DSP iterm is inverted");
        m_reporter->record_dsp_status(node, 1, STATUS_INVERTED_INPUTS);
        return true;
      }
    }
  }
  return false;
}

// Appends to `out`, without clearing it, the input ports whose VCC bits may stay inside the block
// when their stage moves out. Control ports qualify when they are not registered at stage 0. Data
// ports qualify through their records and sister ports below.
void VESK_REGPACK::collect_constant_ports(const CDB_ATOM_NODE* node, std::vector<int>& out) const {
  if (!node->is_mac()) return;
  struct RECORD {
    bool registered = false;
    bool has_vcc = false;
    bool connected = false;
    int clock = -1;
    int enable = -1;
  };
  std::map<int, RECORD> records;
  const int type = m_mac_util->get_mac_clk_param_type(node);
  for (int port : m_input_ports) {
    const bool registered = m_mac_util->is_input_port_registered(node, port, 0);
    // Control ports bypass the per-bit records entirely, so they never act as sisters.
    if (vesk_regpack_is_control_port(port)) {
      if (!registered) out.push_back(port);
      continue;
    }
    RECORD record;
    const unsigned width = m_mac_util->get_input_port_width(node, port);
    for (unsigned i = 0; i < width; ++i) {
      const CDB_ATOM_ITERM* term = node->get_input_term_by_type(port, i);
      // A bit tied to a constant has no driver, yet it is connected.
      if (!term || !(term->is_connected() || term->is_vcc_or_gnd())) continue;
      record.connected = true;
      if (term->is_logical_vcc()) record.has_vcc = true;
    }
    // A port with no connected bit gets no record, and as a sister it never blocks another port.
    if (!record.connected) continue;
    record.registered = registered;
    if (registered) {
      // Selections are 1-based. With clock enables, the clock is always 0 and the enable is
      // selection - 1, so 1..3 becomes 0..2. With clock selection, both are selection - 1; for
      // example, selection 2 gives clock = enable = 1.
      if (type == CUT_MAC_CLK_PARAM_TYPE_CLKEN) {
        const int selection = m_mac_util->get_input_port_clock_enable(node, port, 0);
        if (selection < 1 || selection > 3) MSG_INTERNAL_ERROR::report("index <= MAX_INDEX", "VESK", __FILE__, __LINE__);
        record.clock = 0;
        record.enable = selection - 1;
      } else if (type == CUT_MAC_CLK_PARAM_TYPE_CLOCK) {
        const int selection = m_mac_util->get_input_port_clock(node, port, 0);
        if (selection < 1 || selection > 4) MSG_INTERNAL_ERROR::report("index <= MAX_INDEX", "VESK", __FILE__, __LINE__);
        record.clock = record.enable = selection - 1;
      } else {
        MSG_INTERNAL_ERROR::report("clk_param_type == CUT_MAC_CLK_PARAM_TYPE_CLOCK", "VESK", __FILE__, __LINE__);
      }
    }
    records[port] = record;
  }
  // In the 18x18 plus 36 mode, B-side ports are never collected.
  const bool wide_mode = m_mac_util->get_basic_mode(node) == CUT_MAC_MODE_18X18_PLUS_36;
  std::vector<int> sisters;
  // records is an ordered map, so ports are appended in ascending port order.
  for (const auto& [port, record] : records) {
    if (!record.registered || !record.has_vcc) continue;
    if (wide_mode && (port == DB_MAC_BX || port == DB_MAC_BY || port == DB_MAC_COEFSELB || port == DB_MAC_BZ))
      continue;
    vesk_regpack_sister_ports(port, sisters);
    // A port qualifies when each sister with a record is registered, has no VCC bit, and uses the
    // same clock and enable. With no sisters, all_of is true and the port qualifies on its own.
    const bool fits = std::all_of(sisters.begin(), sisters.end(), [&](int sister) {
      auto it = records.find(sister);
      if (it == records.end()) return true;
      const RECORD& other = it->second;
      return other.registered && !other.has_vcc && other.clock == record.clock && other.enable == record.enable;
    });
    if (fits) out.push_back(port);
  }
}

// After the full check with timing, records success, which overrides earlier failures. It then
// takes the clock, enable and clear for the new registers from the AX port at stage s, and inserts
// fabric registers on every used bit. When the neighbour stage (3 forward, 0 backward) is
// registered, it sets those ports to the moved stage's selection.
bool VESK_REGPACK::unpack_stage(CDB_ATOM_NODE* node, int s, bool forward) {
  if (!can_unpack_stage(node, s, forward, true)) return false;
  vesk_print_message(2, "%s register unpacking from %d is accepted! Mac=%s", forward ? "Forward" : "Backward", s,
                     node->get_name().c_str());
  m_reporter->record_dsp_status(node, 0, 0);
  VESK_AMU* amu = VESK_AMU::Get();
  const bool by_enable = m_mac_util->get_mac_clk_param_type(node) == CUT_MAC_CLK_PARAM_TYPE_CLKEN;
  int selection = 0;
  if (by_enable) {
    selection = m_mac_util->get_input_port_clock_enable(node, DB_MAC_AX, s);
    // With clock enables, the clock is input 0 and the enable follows AX's enable index at stage
    // s. Otherwise, the clock and enable share AX's clock index.
    m_unpack_clock = node->get_input_term_by_type(DB_CLOCK, 0);
    m_unpack_enable = node->get_input_term_by_type(DB_ENA, unsigned(input_clock_enable_index(node, DB_MAC_AX, s)));
  } else {
    selection = m_mac_util->get_input_port_clock(node, DB_MAC_AX, s);
    const unsigned k = unsigned(input_clock_index(node, DB_MAC_AX, s));
    m_unpack_clock = node->get_input_term_by_type(DB_CLOCK, k);
    m_unpack_enable = node->get_input_term_by_type(DB_ENA, k);
  }
  // Clear 1 goes to the asynchronous or the synchronous slot according to the DSP's clear type;
  // the other slot stays null.
  CDB_ATOM_ITERM* clear = node->get_input_term_by_type(DB_ACLR, 1);
  const bool async = m_mac_util->get_clear_type(node) == CUT_MAC_CLEAR_ASYNC;
  m_unpack_aclr = async ? clear : nullptr;
  m_unpack_sclr = async ? nullptr : clear;
  // An unplaced DSP gives (-1, -1), and the inserts then leave the new registers unplaced.
  if (!node->get_eplace_location(m_ble_x, m_ble_y)) m_ble_x = m_ble_y = -1;
  if (by_enable)
    m_mac_util->set_input_port_clock_enable(node, DB_MAC_BY, 0, s);
  else
    amu->set_enum_parameter(node, vesk_regpack_pipeline_param(s), 0);
  // A selection of -1 is reported as an internal error before any port is set to it.
  auto check_selection = [&]() {
    if (by_enable && selection == -1)
      MSG_INTERNAL_ERROR::report("clocken != CDB_MAC_CLKEN_INVALID", "VESK", __FILE__, __LINE__);
    if (!by_enable && selection == -1)
      MSG_INTERNAL_ERROR::report("clock != CDB_MAC_CLK_INVALID", "VESK", __FILE__, __LINE__);
  };
  if (forward) {
    for (int port : m_output_ports) {
      CDB_ATOM_ITERM* enable = m_unpack_enable;
      // Output ports that are used and registered keep their own enable; every other port takes
      // the moved stage's enable.
      if (is_output_port_used(node, port) && m_mac_util->is_output_port_registered(node, port))
        enable = node->get_input_term_by_type(DB_ENA, unsigned(output_clock_enable_index(node, port)));
      insert_output_registers(node, port, enable);
    }
    // The new registers are already in place. What follows only re-points the registered output
    // stage.
    if (!is_stage_registered(node, 3)) return true;
    check_selection();
    // Only output ports that are used and registered get the moved stage's clock or enable
    // selection.
    for (int port : m_output_ports) {
      if (!is_output_port_used(node, port) || !m_mac_util->is_output_port_registered(node, port)) continue;
      if (by_enable)
        m_mac_util->set_output_port_clock_enable(node, port, selection);
      else
        m_mac_util->set_output_port_clock(node, port, selection);
    }
    return true;
  }
  for (int port : m_input_ports) {
    CDB_ATOM_ITERM* enable = m_unpack_enable;
    // Input ports that are used and registered at stage 0 keep their own enable; every other port
    // takes the moved stage's enable.
    if (is_input_port_used(node, port) && m_mac_util->is_input_port_registered(node, port, 0))
      enable = node->get_input_term_by_type(DB_ENA, unsigned(input_clock_enable_index(node, port, 0)));
    insert_input_registers(node, port, enable);
  }
  // Backward moves mirror the forward case: once the registers are in place, only registered input
  // ports are re-pointed to the selection.
  if (!is_stage_registered(node, 0)) return true;
  check_selection();
  for (int port : m_input_ports) {
    if (!m_mac_util->is_input_port_registered(node, port, 0)) continue;
    if (by_enable)
      m_mac_util->set_input_port_clock_enable(node, port, selection, 0);
    else
      m_mac_util->set_input_port_clock(node, port, selection, 0);
  }
  return true;
}

// Needs m_unpack_clock, m_unpack_enable, m_unpack_aclr, m_unpack_sclr and the BLE location from
// unpack_stage. It places one register in front of each input bit. GND bits, and VCC bits when VCC
// unpacking is on, stay on the DSP; for example, an 18-bit port with 2 GND bits gets 16 registers.
// The DSP is marked changed even when no register is made.
void VESK_REGPACK::insert_input_registers(CDB_ATOM_NODE* node, int port, CDB_ATOM_ITERM* enable) {
  mark_modified(node);
  VESK_AMU* amu = VESK_AMU::Get();
  const unsigned width = m_mac_util->get_input_port_width(node, port);
  for (unsigned i = 0; i < width; ++i) {
    CDB_ATOM_ITERM* term = node->get_input_term_by_type(port, i);
    if (!term) continue;
    if (term->is_logical_gnd() || (m_allow_vcc_unpacking && term->is_logical_vcc())) continue;
    CDB_ATOM_NODE* reg = amu->create_register(node, m_unpack_clock, enable, m_unpack_aclr, m_unpack_sclr, "DSP_UNPACK");
    vesk_regpack_reconnect_through_register(term, reg);
    if (m_ble_x >= 0 && m_ble_y >= 0) amu->set_ble_location(reg, m_ble_x, m_ble_y);
    mark_modified(reg);
  }
}

// Only output bits with flattened fanout get a register, and their fanout moves onto it; for
// example, 36 bits with 20 driving logic give 20 registers. New registers are placed at the DSP's
// location when it is known.
void VESK_REGPACK::insert_output_registers(CDB_ATOM_NODE* node, int port, CDB_ATOM_ITERM* enable) {
  mark_modified(node);
  VESK_AMU* amu = VESK_AMU::Get();
  const unsigned width = m_mac_util->get_output_port_width(node, port);
  for (unsigned i = 0; i < width; ++i) {
    CDB_ATOM_OTERM* term = node->get_output_term_by_type(port, i);
    if (!term || !term->has_fanout(CDB_TRAVERSE::FLATTEN)) continue;
    CDB_ATOM_NODE* reg = amu->create_register(node, m_unpack_clock, enable, m_unpack_aclr, m_unpack_sclr, "REG_UNPACK");
    vesk_regpack_move_fanout_to_register(term, reg);
    if (m_ble_x >= 0 && m_ble_y >= 0) amu->set_ble_location(reg, m_ble_x, m_ble_y);
    mark_modified(reg);
  }
}
