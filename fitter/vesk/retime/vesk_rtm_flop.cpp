/*
 * Builds the retiming view of one register and the measures that rank registers. It classifies
 * input terminals by pin type, and init decides whether the register may be moved. compute_cost
 * measures margins on the input and output sides. init redoes its work only when the register is
 * modified or not yet valid. refresh_cost asserts that no modification is pending. compute_cost
 * fills the margins, critical pin and negative flags that cost_text, imbalance and order_key read;
 * the order puts the tightest register first.
 */
#include "retime/vesk_rtm_flop.h"

#include <cstdlib>

#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_node.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "retime/vesk_rtm_pins.h"
#include "skew/vesk_skew_flags.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_cell.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
VESK_TDB_API* tdb_api() { return VESK_DESIGN::Get()->m_tdb_api.get(); }

// An input tied to the level at which its pin does nothing.
bool tied_inactive(int pin, const CDB_ATOM_ITERM* iterm) {
  // Clears and load are inactive at ground, the enable at VCC. Data, clock and other pins never
  // count as tied inactive.
  switch (pin) {
    case VESK_RTM_PIN::SYNCH_CLEAR:
    case VESK_RTM_PIN::SYNCH_LOAD:
    case VESK_RTM_PIN::ASYNCH_CLEAR:
      return iterm->is_logical_gnd();
    case VESK_RTM_PIN::ENABLE:
      return iterm->is_logical_vcc();
    default:
      return false;
  }
}
}  // namespace

// --- pins

int VESK_RTM_FLOP::pin_type(const CDB_ATOM_ITERM* iterm) {
  switch (iterm->get_port_type()) {
    case DB_DATA_IN: return VESK_RTM_PIN::DATA;
    case DB_CLOCK: return VESK_RTM_PIN::CLOCK;
    case DB_SDATA: return VESK_RTM_PIN::SYNCH_DATA;
    case DB_SCLR: return VESK_RTM_PIN::SYNCH_CLEAR;
    case DB_SLOAD: return VESK_RTM_PIN::SYNCH_LOAD;
    case DB_ENA: return VESK_RTM_PIN::ENABLE;
    case DB_ACLR: return VESK_RTM_PIN::ASYNCH_CLEAR;
    default: return VESK_RTM_PIN::OTHER_PIN;
  }
}

bool vesk_rtm_store_pin(CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM** pins, bool skew_opt) {
  const int pin = VESK_RTM_FLOP::pin_type(iterm);
  // An unknown port type rejects the register unless in skew mode or unconnected.
  if (pin == VESK_RTM_PIN::OTHER_PIN) return skew_opt || !vesk_rtm_pin_connected(iterm);
  // A known pin that is tied inactive or unconnected is accepted but left out of pins, so callers
  // see it as absent.
  if (!tied_inactive(pin, iterm) && vesk_rtm_pin_connected(iterm)) pins[pin] = iterm;
  return true;
}

bool vesk_rtm_collect_pins(const CDB_ATOM_NODE* atom, CDB_ATOM_ITERM** pins, bool skew_opt) {
  for (int pin = 0; pin < VESK_RTM_PIN::MAX_INPUT_PINS; ++pin) pins[pin] = nullptr;
  bool ok = true;
  // Writing the call before && ok stores every terminal's pin even after a failure.
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) ok = vesk_rtm_store_pin(iterm, pins, skew_opt) && ok;
  return ok;
}

bool vesk_rtm_pins_equal(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
  // Equal when both are the same terminal or both null. Otherwise inversion, connectedness and
  // source must all match.
  if (a == b) return true;
  return a && b && a->is_inverted() == b->is_inverted() &&
         vesk_rtm_pin_connected(a) == vesk_rtm_pin_connected(b) && a->get_source() == b->get_source();
}

VESK_RTM_FLOP::VESK_RTM_FLOP(CDB_ATOM_NODE* atom, bool skew_opt) : m_atom(atom), m_is_skew_opt(skew_opt) {}

bool VESK_RTM_FLOP::record_pin(CDB_ATOM_ITERM* iterm) { return vesk_rtm_store_pin(iterm, m_pins, m_is_skew_opt); }

// --- validity

bool vesk_rtm_is_dont_touch_flop(CDB_ATOM_NODE* ff, bool print, const uint64_t* ignored_flags) {
  VESK_MOD_CHECK request;
  request.op = AMM_OP_RETIME;
  request.check_slm = false;
  // In skew flop mode the a2c and vimo checks are skipped.
  request.check_a2c = !s_skew_flop_mode;
  request.check_vimo = !s_skew_flop_mode;
  request.check_bypassed = true;
  request.strict_timing_dont_touch = true;
  request.ignored_drc_flags = ignored_flags;
  const bool untouchable = VESK_DESIGN::Get()->cannot_modify_node(ff, request);
  if (untouchable && print) vesk_print_rtm_message(3, "Ignoring dont_touch flop: %d", ff->get_id());
  return untouchable;
}

bool vesk_has_clock_network_fanin(TDB_NODE* node) {
  for (const TDB_EDGE* edge : node->fanin_edges())
    if (TDB_NODE* src = edge->get_src_node(); src && sta_is_node_in_clock_network(src)) return true;
  return false;
}

bool VESK_RTM_FLOP::has_clock_network_input() const {
  const TDB_NETLIST* tdb = tdb_api()->m_tdb_netlist;
  const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(m_atom->get_id());
  if (!cell) return false;
  for (int id : cell->input_ids()) {
    TDB_NODE* node = tdb->get_node(id);
    const CDB_ATOM_ITERM* iterm = node ? node->get_iterm() : nullptr;
    // Any non-clock input fed from the clock network, or an output inside it, excludes the
    // register from retiming through init.
    if (iterm && !iterm->is_used_as(DB_CLOCK) && vesk_has_clock_network_fanin(node)) return true;
  }
  TDB_NODE* tdb_node = tdb->get_tdb_node_from_oterm(m_output);
  VESK_ASSERT(tdb_node != nullptr);
  return sta_is_node_in_clock_network(tdb_node);
}

void VESK_RTM_FLOP::init() {
  using namespace VESK_RTM_PIN;
  // A valid register that has not been modified keeps its state; anything else is re-derived from
  // scratch.
  if (!m_is_modified && m_is_valid) return;
  m_is_valid = 0;
  if (!m_atom || !m_atom->is_ff()) return;
  const int level = vesk_get_rtm_log_channel().level;
  m_output = m_atom->get_output_term_by_type(DB_REG_OUT);
  if (!m_is_skew_opt && vesk_rtm_is_dont_touch_flop(m_atom, level >= 3, nullptr)) return;
  const bool pins_ok = vesk_rtm_collect_pins(m_atom, m_pins, m_is_skew_opt);
  // Constants at their inactive level were already dropped by vesk_rtm_store_pin, so a remaining
  // constant on a clear or enable means the control is stuck active.
  auto tied_active = [&](int pin) { return m_pins[pin] && m_pins[pin]->is_vcc_or_gnd(); };
  // A load tied high may stand in for a driven data input, which build_demux later turns into
  // plain data.
  const bool valid =
      pins_ok && m_pins[CLOCK] && m_pins[CLOCK]->get_source() &&
      ((m_pins[DATA] && m_pins[DATA]->get_source()) || (m_pins[SYNCH_LOAD] && m_pins[SYNCH_LOAD]->is_logical_vcc())) &&
      m_output && m_output->has_fanout() && !tied_active(SYNCH_CLEAR) && !tied_active(ASYNCH_CLEAR) &&
      !tied_active(ENABLE) && (!m_pins[SYNCH_LOAD] || vesk_rtm_pin_connected(m_pins[SYNCH_DATA])) &&
      (!s_skew_flop_mode || m_is_skew_opt || !m_pins[ASYNCH_CLEAR]) && !has_clock_network_input();
  if (!valid) {
    if (level >= 3) vesk_print_rtm_message(3, "Ignoring invalid connection flop: %d", m_atom->get_id());
    return;
  }
  m_is_modified = 0;
  m_refresh_out = 0;
  m_refresh_in = 0;
  m_is_valid = 1;
  const FMAIN_LAB_MANAGER* lab_mgr = VESK_DESIGN::Get()->m_lab_mgr;
  // -1 when there is no LAB manager or the register has no LAB.
  m_lab = lab_mgr ? lab_mgr->lab_of_atom(m_atom) : -1;
}

// --- costs

void VESK_RTM_FLOP::compute_cost(const VESK_WNS_MAP& wns, bool inputs, bool output, bool corner) {
  const bool bypassed = vesk_is_bypassed_ff(m_atom);
  // Bypassed registers without a port 8 source keep whatever costs they had.
  if (bypassed && vesk_is_bypassed_ff_no_port8_source(m_atom)) return;
  VESK_TDB_API* api = tdb_api();
  const TDB_NETLIST* tdb = api->m_tdb_netlist;
  if (output) {
    // If refreshing the output flips which side is less critical, the inputs are recomputed even
    // when not requested, because the choice of critical pin depends on that comparison.
    const bool in_side_less_critical = m_in_margin > m_out_margin;
    api->assert_committed();
    TDB_NODE* node = m_output ? tdb->get_tdb_node_from_oterm(m_output) : nullptr;
    m_out_margin = node ? sta_get_min_margin(wns, node, corner) : NOTHING_MEASURED;
    m_out_negative = node && api->get_oterm_worst_slack(m_output) < 0;
    inputs = inputs || (m_in_margin > m_out_margin) != in_side_less_critical;
  }
  if (inputs) {
    m_in_negative = 0;
    m_crit_pin = VESK_RTM_PIN::MAX_INPUT_PINS;
    m_in_margin = NOTHING_MEASURED;
    int hold = NOTHING_MEASURED;
    const TDB_NETLIST_CELL* tdb_cell = tdb->get_cell_from_atom_id(m_atom->get_id());
    VESK_ASSERT(tdb_cell != nullptr);
    TDB_NODE* data_node = nullptr;
    vesk_rtm_for_each_timed_input(tdb, tdb_cell, [&](TDB_NODE* node, int pin_type) {
      if (pin_type == VESK_RTM_PIN::DATA) data_node = node;
      if (m_is_skew_opt) hold = std::min(hold, sta_get_node_worst_hold_slack(node, corner));
      // Bypassed registers in skew mode collect hold slack only, so their input margin stays
      // NOTHING_MEASURED.
      if (!(m_is_skew_opt && bypassed)) {
        const int margin = sta_get_min_margin(wns, node, corner);
        if (margin < m_in_margin) {
          m_in_margin = margin;
          m_crit_pin = static_cast<uint16_t>(pin_type);
          m_in_negative = api->get_iterm_worst_slack(node->get_iterm()) < 0;
        }
      }
      // A register whose output side is the more critical is judged by its
      // data input, not by its controls.
      if (m_crit_pin != VESK_RTM_PIN::DATA && data_node && m_in_margin > m_out_margin) {
        m_crit_pin = VESK_RTM_PIN::DATA;
        m_in_margin = sta_get_min_margin(wns, data_node, corner);
        m_in_negative = api->get_iterm_worst_slack(data_node->get_iterm()) < 0;
      }
    });
    if (m_is_skew_opt) m_hold_slack = hold;
  }
  // With hold tracking, a register whose input side is less critical is judged by its output hold
  // slack.
  if (m_is_skew_opt && s_skew_hold_tracking && m_in_margin > m_out_margin) {
    TDB_NODE* node = m_output ? tdb->get_tdb_node_from_oterm(m_output) : nullptr;
    if (node) m_hold_slack = sta_get_node_worst_hold_slack(node, corner);
  }
}

void VESK_RTM_FLOP::refresh_cost(const VESK_WNS_MAP& wns, bool full) {
  if (full) {
    if (IsExpired(this) || !m_is_valid) return;
    // A register that lost its fanout becomes invalid and loses its cost.
    if (!m_output || !m_output->has_fanout()) {
      m_is_valid = 0;
      m_has_cost = 0;
      return;
    }
  }
  VESK_ASSERT(!m_is_modified);
  if (full)
    compute_cost(wns, true, true, false);
  else
    compute_cost(wns, m_refresh_in, m_refresh_out, false);
  m_has_cost = 1;
  if (full) {
    m_refresh_out = 0;
    m_refresh_in = 0;
  }
}

std::string VESK_RTM_FLOP::cost_text() const {
  if (!m_has_cost) return "[NA]";
  return vesk_format("[%d::%d][%d::%d]", m_in_margin, m_in_negative ? 1 : 0, m_out_margin,
                     m_out_negative ? 1 : 0);
}

void vesk_rtm_for_each_timed_input(const TDB_NETLIST* tdb, const TDB_NETLIST_CELL* cell,
                                   const std::function<void(TDB_NODE* node, int pin_type)>& fn) {
  for (int id : cell->input_ids()) {
    TDB_NODE* node = tdb->get_node(id);
    const CDB_ATOM_ITERM* iterm = node ? node->get_iterm() : nullptr;
    // Unconnected inputs are skipped; an unknown pin type on a connected input fails the
    // assertion.
    if (!iterm || !vesk_rtm_pin_connected(iterm)) continue;
    const int pin_type = VESK_RTM_FLOP::pin_type(iterm);
    VESK_ASSERT(pin_type < VESK_RTM_PIN::MAX_INPUT_PINS);
    if (pin_type != VESK_RTM_PIN::CLOCK) fn(node, pin_type);
  }
}

int64_t VESK_RTM_FLOP::imbalance() const {
  // Both margins are widened to 64 bits before subtracting, so the difference of two ints cannot
  // overflow.
  return std::llabs(static_cast<int64_t>(m_in_margin) - static_cast<int64_t>(m_out_margin));
}

int VESK_RTM_FLOP::get_domain_id() const { return tdb_api()->get_flop_domain_index(m_atom); }

bool VESK_RTM_FLOP_ORDER::operator<(const VESK_RTM_FLOP_ORDER& other) const {
  // Smaller minimum margin first. On equal margins, a one-sided register comes before others, then
  // larger imbalance, with atom id as the final tie-break for a strict order. Example: two
  // registers at margin -5, where only one has exactly one negative side, put that one first.
  if (min_margin != other.min_margin) return min_margin < other.min_margin;
  if (one_sided != other.one_sided) return one_sided;
  if (imbalance != other.imbalance) return imbalance > other.imbalance;
  return atom_id < other.atom_id;
}

VESK_RTM_FLOP_ORDER VESK_RTM_FLOP::order_key() const {
  // One-sided means exactly one of the input and output sides has negative slack.
  return {min_margin(), m_in_negative != m_out_negative, imbalance(), m_atom->get_id()};
}

bool VESK_RTM_FLOP::orders_before(const VESK_RTM_FLOP& other) const {
  // Ordering uses costs that only valid registers carry.
  VESK_ASSERT(m_is_valid && other.m_is_valid);
  return order_key() < other.order_key();
}

bool VESK_RTM_FLOP_PTR_LT::operator()(const VESK_RTM_FLOP* a, const VESK_RTM_FLOP* b) const {
  return a->orders_before(*b);
}
