/*
 * Rolls a LUT's data inputs onto other physical pins so that the most timing-critical connections
 * choose first. roll gathers, for each driven data input, its setup margin plus its current arc
 * delay (collect_input_delays), ranks them most critical first and hands them to assign_pins.
 * assign_pins reserves the pins of unranked inputs, then calls choose_pin for each ranked input in
 * order, sharing one taken set and a free-pin count from count_free_pins. It commits only if
 * shared_pin finds no two different signals on one pin. Committed rotations are recorded in the
 * change tree when tracking is on, saved, and the LUT's input edges are re-annotated.
 */
#include "roll/vesk_roll2.h"

#include <algorithm>
#include <set>
#include <string>

#include "a2c/a2c.h"
#include "cdb/cdb_atom_netlist.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "timing/vesk_tdb_api.h"
#include "dev/dev_family.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "pti/pti_dem_misc.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "tdc/tdc_accessories.h"
#include "util/vesk_message.h"

namespace {

// Sentinel for a margin or adjusted margin that was not computed; inputs left with it are not
// ranked.
constexpr int NO_VALUE = 0x7fffffff;
// Sentinel for an input with no arc delay; number_or_inf prints it, like NO_VALUE, as inf.
constexpr int UNSET_DELAY = static_cast<int>(0x80000001u);
// The largest port enum marks no pin chosen: choose_pin returns it to keep the current pin, and
// shared_pin returns it when no conflict exists.
constexpr DB_INPUT_PORT_TYPE NO_PIN = dsym_get_max_enum<DB_INPUT_PORT_TYPE>();

std::string number_or_inf(int value) {
  return value == NO_VALUE || value == UNSET_DELAY ? "inf" : std::to_string(value);
}

// Counts connected DATAA through DATAH inputs whatever the family's input count; allowed_pin_mask
// reserves DATAD only when this is at most five.
int connected_data_inputs(const CDB_ATOM_NODE* lut) {
  int count = 0;
  for (const CDB_ATOM_ITERM* iterm : lut->iterms())
    if (iterm->get_port_type() >= DB_DATAA && iterm->get_port_type() <= DB_DATAH && iterm->is_connected())
      ++count;
  return count;
}

}  // namespace

// The pin bit of input i is m_pin_bit << i; fragment f of an ALE is in its upper half when f >=
// m_frags_half.
VESK_ROLL2::VESK_ROLL2(int verbosity)
    : m_lab_mgr(VESK_DESIGN::Get()->m_lab_mgr),
      m_tdb_api(VESK_AMU::Get()->m_tdb_api),
      m_pin_bit(m_lab_mgr->pin_mask_unit()),
      m_frags_half(static_cast<unsigned>(m_lab_mgr->num_frags_per_ale()) / 2),
      m_frags_per_ale(static_cast<unsigned>(m_lab_mgr->num_frags_per_ale())),
      m_max_inputs(static_cast<unsigned>(VESK_DESIGN::Get()->m_max_lut_inputs)),
      m_pins_per_ale(8),
      m_max_ale_sources(m_lab_mgr->max_ale_input_sources()),
      m_verbose(verbosity) {
  // These two families have six LUT pins per ALE instead of eight; count_free_pins subtracts
  // distinct LUT sources from this.
  const int family = VESK_DESIGN::Get()->get_family();
  if (family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE) m_pins_per_ale = 6;
}

// True only when at least one input got a new pin; a failed delay collection leaves the LUT
// untouched.
bool VESK_ROLL2::roll(CDB_ATOM_NODE* lut, VESK_WNS_MAP& wns) {
  if (!lut) return false;
  if (m_verbose) vesk_print_message(2, "%s", vesk_format("ROLL LUT: %d", lut->get_id()).c_str());
  std::vector<INPUT_DELAY> records;
  if (!collect_input_delays(lut, records, wns, false)) return false;
  // Stable sort, most critical first: smallest adjusted margin, then lower input index, so
  // adjusted margins A:200, C:-50, B:-50 order as B, C, A.
  std::stable_sort(records.begin(), records.end(), [](const INPUT_DELAY& a, const INPUT_DELAY& b) {
    if ((a.source == nullptr) != (b.source == nullptr)) return a.source == nullptr;
    if (a.adjusted_margin != b.adjusted_margin) return a.adjusted_margin < b.adjusted_margin;
    return a.index < b.index;
  });
  const bool changed = assign_pins(lut, records);
  // Only reprints the delays after the roll; with print_only nothing is appended to records.
  if (changed && m_verbose) collect_input_delays(lut, records, wns, true);
  return changed;
}

// Returns false as soon as any driven input lacks a source node, a timing node, an interconnect
// fanin edge or fanout, or carries the don't-touch flag, so one such input disqualifies the whole
// LUT.
bool VESK_ROLL2::collect_input_delays(CDB_ATOM_NODE* lut, std::vector<INPUT_DELAY>& records,
                                      const VESK_WNS_MAP& wns, bool print_only) const {
  for (unsigned i = 0; i < m_max_inputs; ++i) {
    CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(static_cast<int>(DB_DATAA + i));
    CDB_ATOM_OTERM* source = iterm ? iterm->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
    int delay = UNSET_DELAY, margin = NO_VALUE, adjusted = NO_VALUE;
    if (source) {
      if (!source->get_my_node()) return false;
      TDB_NODE* node = m_tdb_api->get_iterm_node(iterm);
      if (!node || tdc_get_accessories()->node_has_dont_touch_flag(node)) return false;
      if (!m_tdb_api->get_data_ic_fanin_edge(node) || !node->has_fanout()) return false;
      m_tdb_api->assert_committed();
      // Adding the arc delay back makes the key independent of the pin the input uses now: margin
      // -100 with delay 300 gives 200.
      margin = sta_get_min_margin(wns, node, true);
      const TDB_4_DELAYS arc = (*node->begin_fanout())->get_4_delays();
      // The worse of the max rise and max fall delays on the first fanout edge of the input's
      // timing node.
      delay = std::max(arc.max_rise, arc.max_fall);
      if (margin != NO_VALUE && delay != UNSET_DELAY) adjusted = margin + delay;
    }
    // Undriven inputs are never recorded, so assign_pins puts their current pins in the taken set.
    if (!print_only && adjusted != NO_VALUE) records.push_back({source, iterm, adjusted, static_cast<int>(i)});
    if (m_verbose)
      vesk_print_message(2, "%s",
                         vesk_format("  iterm: %s  delay: %-6s src: %-6d adj-margin: %-6s margin: %-6s",
                                     iterm ? iterm->get_wysiwyg_port_name().c_str() : "  -  ",
                                     number_or_inf(delay).c_str(),
                                     source ? static_cast<int>(source->get_my_node()->get_id()) : -1,
                                     number_or_inf(adjusted).c_str(), number_or_inf(margin).c_str())
                             .c_str());
  }
  return true;
}

bool VESK_ROLL2::assign_pins(CDB_ATOM_NODE* lut, const std::vector<INPUT_DELAY>& records) const {
  bool count_lut_sources = false;
  const int mode = m_lab_mgr->lut_pin_mode(lut, &count_lut_sources);
  // Without a pin mode or a DEM the LUT is left as it is.
  if (mode == -1) return false;
  VESK_AMU* amu = VESK_AMU::Get();
  if (!amu->m_dem) return false;
  bool shared_a = false, shared_b = false;
  // One count shared by all choose_pin calls below; a call may zero it.
  int free_pins = count_free_pins(lut, &shared_a, &shared_b, count_lut_sources);
  const int allowed = allowed_pin_mask(lut);
  // The inputs that are not ranked keep their pins: no ranked input may take
  // one. They include every data input of the family, the mask's and G, H.
  std::set<int> taken;
  for (int i = 0; i < VESK_DESIGN::Get()->m_max_lut_data_ports; ++i) {
    const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(static_cast<int>(DB_DATAA + i));
    if (iterm && std::none_of(records.begin(), records.end(), [&](const INPUT_DELAY& r) { return r.iterm == iterm; }))
      taken.insert(PTI_DEM_MISC::get_rotated_lut_input(iterm, 0));
  }
  std::vector<DB_INPUT_PORT_TYPE> chosen;
  std::vector<int> current;
  for (const INPUT_DELAY& record : records) {
    const DB_INPUT_PORT_TYPE saved = PTI_DEM_MISC::get_saved_pin_rotation(record.iterm);
    // The current pin is the saved rotation if there is one, else the input's own pin.
    current.push_back(saved != NO_PIN ? saved : DB_DATAA + record.index);
    // Order matters: each call adds its result, or the input's current pin, to taken, so less
    // critical inputs only get what is left.
    chosen.push_back(choose_pin(taken, current.back(), record.iterm, allowed, mode, record.index, &free_pins,
                                shared_a, shared_b));
  }
  // An input that keeps a pin a more critical one took, or one that was not
  // ranked, would share its pin with another signal: no device could hold
  // that LUT, so the roll changes nothing.
  if (const int pin = shared_pin(lut, records, chosen); pin != NO_PIN) {
    if (m_verbose)
      vesk_print_message(2, "%s", vesk_format("roll refused: two inputs on %s", vesk_lut_pin_name(pin)).c_str());
    return false;
  }
  bool changed = false;
  // Each change is recorded with the previously saved rotation as its old value before the new
  // rotation is saved.
  for (size_t i = 0; i < records.size(); ++i) {
    const INPUT_DELAY& record = records[i];
    const DB_INPUT_PORT_TYPE pin = chosen[i];
    if (pin != NO_PIN) {
      if (amu->is_tracking_enabled())
        amu->ctree()->add_change(new VESK_CTREE_SET_IPORT_RECORD(
            record.iterm, PTI_DEM_MISC::get_saved_pin_rotation(record.iterm), pin));
      PTI_DEM_MISC::save_pin_rotation(record.iterm, pin);
      amu->annotate_input_edges(lut, record.iterm);
      changed = true;
    }
    if (m_verbose)
      vesk_print_message(2, "%s",
                         vesk_format("input:%s rolled to input:%s", vesk_lut_pin_name(DB_DATAA + record.index),
                                     vesk_lut_pin_name(pin != NO_PIN ? pin : current[i]))
                             .c_str());
  }
  // One final annotation with no terminal follows the per-input ones once anything changed.
  if (changed) amu->annotate_input_edges(lut, nullptr);
  return changed;
}

// Walks every driven data input in port order with its post-roll pin and returns the first pin two
// inputs share while differing in source or inversion. Inputs with the same source and inversion
// may share a pin.
DB_INPUT_PORT_TYPE VESK_ROLL2::shared_pin(const CDB_ATOM_NODE* lut, const std::vector<INPUT_DELAY>& records,
                                          const std::vector<DB_INPUT_PORT_TYPE>& chosen) const {
  std::vector<std::pair<int, const CDB_ATOM_ITERM*>> pins;  // every driven input after the roll
  for (int i = 0; i < VESK_DESIGN::Get()->m_max_lut_data_ports; ++i) {
    const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(static_cast<int>(DB_DATAA + i));
    if (!iterm || !iterm->get_source(CDB_TRAVERSE::LOCAL)) continue;
    int pin = PTI_DEM_MISC::get_rotated_lut_input(iterm, 0);
    for (size_t r = 0; r < records.size(); ++r)
      if (records[r].iterm == iterm && chosen[r] != NO_PIN) pin = chosen[r];
    for (const auto& [other_pin, other] : pins)
      if (other_pin == pin && (other->get_source(CDB_TRAVERSE::LOCAL) != iterm->get_source(CDB_TRAVERSE::LOCAL) ||
                               other->is_inverted() != iterm->is_inverted()))
        return static_cast<DB_INPUT_PORT_TYPE>(pin);
    pins.emplace_back(pin, iterm);
  }
  return NO_PIN;
}

// Returns how many more pins the LUT's ALE can take, or -1 when the LUT has no LAB, ALE or
// fragment. Sets shared_a (shared_b) when a driver from outside the half feeds DATAA (DATAB) of
// both fragment 0 and fragment m_frags_half. The flags are only ever set, so the caller starts
// them false.
int VESK_ROLL2::count_free_pins(const CDB_ATOM_NODE* lut, bool* shared_a, bool* shared_b,
                                bool count_lut_sources) const {
  int ale = -1, frag = -1;
  const int lab = m_lab_mgr->lab_of_atom(lut, &ale, &frag);
  if (lab == -1 || ale == -1 || frag == -1) return -1;
  const std::vector<CDB_ATOM_NODE*> slots = m_lab_mgr->lab_slots(lab);
  std::set<const CDB_ATOM_OTERM*> lut_sources;
  std::vector<std::pair<const CDB_ATOM_OTERM*, int>> outside;  // driver, tag
  const auto find = [&outside](const CDB_ATOM_OTERM* d) {
    return std::find_if(outside.begin(), outside.end(), [d](const auto& e) { return e.first == d; });
  };
  for (unsigned f = 0; f < m_frags_per_ale; ++f) {
    const CDB_ATOM_NODE* atom = slots[ale * m_frags_per_ale + f];
    if (!atom) continue;
    for (const CDB_ATOM_ITERM* t : atom->iterms()) {
      const int type = t->get_port_type();
      // Clocks never count; registers count only their data and secondary data inputs.
      if (type == DB_CLOCK || (atom->is_ff() && type != DB_DATA_IN && type != DB_SDATA)) continue;
      const CDB_ATOM_OTERM* d = t->get_source(CDB_TRAVERSE::LOCAL);
      if (!d) continue;
      // Only fragments 0 and m_frags_half add their sources to the per-ALE LUT pin tally.
      if (count_lut_sources && f % m_frags_half == 0) lut_sources.insert(d);
      int d_ale = -1, d_frag = -1;
      const int d_lab = m_lab_mgr->lab_of_atom(d->get_my_node(), &d_ale, &d_frag);
      // A driver in the same half of the same ALE needs no ALE input source.
      const bool inside = d_lab == lab && d_ale == ale && d_frag != -1 &&
                          (static_cast<unsigned>(d_frag) < m_frags_half) == (f < m_frags_half);
      if (inside) continue;
      auto it = find(d);
      // Fragment 0 tags its drivers by port (2 for DATAA, 3 for DATAB, 1 otherwise), so fragment
      // m_frags_half can tell when the same driver reaches the same port there.
      if (f == 0) {
        if (it == outside.end()) outside.emplace_back(d, type == DB_DATAA ? 2 : type == DB_DATAB ? 3 : 1);
      } else if (it == outside.end()) {
        outside.emplace_back(d, 1);
      } else if (f == m_frags_half) {
        if (type == DB_DATAA && it->second == 2) *shared_a = true;
        if (type == DB_DATAB && it->second == 3) *shared_b = true;
      }
    }
  }
  // The tighter of two limits: 8 pins with 5 distinct LUT sources, and 10 ALE sources with 8 used,
  // give min(3, 2) = 2.
  return std::min(m_pins_per_ale - static_cast<int>(lut_sources.size()),
                  m_max_ale_sources - static_cast<int>(outside.size()));
}

// Returns the complement of the forbidden bits, so mask &= allowed removes only forbidden pins.
int VESK_ROLL2::allowed_pin_mask(const CDB_ATOM_NODE* lut) const {
  int bits = 0;
  const CDB_ATOM_ITERM* datad = lut->get_input_term_by_type(DB_DATAD);
  const CDB_ATOM_OTERM* d = datad ? datad->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
  if (connected_data_inputs(lut) <= 5 && d) {
    // A driver in the same ALE half reaches DATAD directly; keep it free for it.
    int ale = -1, frag = -1, d_ale = -1, d_frag = -1;
    const int lab = m_lab_mgr->lab_of_atom(lut, &ale, &frag);
    const int d_lab = m_lab_mgr->lab_of_atom(d->get_my_node(), &d_ale, &d_frag);
    if (lab != -1 && d_lab == lab && d_ale == ale && frag != -1 && d_frag != -1 &&
        (static_cast<unsigned>(frag) < m_frags_half) == (static_cast<unsigned>(d_frag) < m_frags_half))
      bits = m_pin_bit << 3;
  }
  const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
  // For an A2C-constrained LUT, each input with a mapping removes its own pin position for every
  // ranked input.
  if (a2c && a2c->atom_has_a2c_constraints(lut))
    for (unsigned i = 0; i < m_max_inputs; ++i) {
      const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(static_cast<int>(DB_DATAA + i));
      if (iterm && !a2c->get_atom_mapping(iterm).empty()) bits |= m_pin_bit << i;
    }
  return ~bits;
}

// Picks a new pin for one ranked input, or returns NO_PIN to keep the current one; every path past
// the mask check adds the outcome to taken.
DB_INPUT_PORT_TYPE VESK_ROLL2::choose_pin(std::set<int>& taken, int current, const CDB_ATOM_ITERM* iterm,
                                          int allowed, int pin_mode, int index, int* free_pins,
                                          bool shared_a, bool shared_b) const {
  VESK_ASSERT(iterm);
  int mask = m_lab_mgr->legal_input_pins(index, pin_mode, iterm);
  // With one pin left the count is used up and the mask stays as it is. With fewer, an input on
  // DATAA or DATAB may use only those two, and other inputs lose the two lowest mask bits.
  if (*free_pins <= 1 && (shared_a || shared_b)) {
    // The last pins of the ALE: a shared DATAA/DATAB driver stays on those two.
    if (*free_pins == 1)
      *free_pins = 0;
    else if (current == DB_DATAA || current == DB_DATAB)
      mask = m_pin_bit | (m_pin_bit << 1);
    else
      mask &= ~3;
  }
  mask &= allowed;
  if (mask == 0) return NO_PIN;
  // Scans from the highest pin down, so a free allowed pin above current wins. With six inputs,
  // current DATAC and taken {DATAF}: F is taken, so E is chosen. With current DATAE not taken, the
  // scan reaches D, stops and keeps E; if E was taken, D is chosen.
  for (int p = DB_DATAA + static_cast<int>(m_max_inputs) - 1; p >= DB_DATAA; --p) {
    // An input whose pin a more critical one took must move, back to its own
    // pin if that is the one left.
    if (p == current || !(mask & (m_pin_bit << (p - DB_DATAA)))) continue;
    if (p <= current && !taken.count(current)) break;
    if (!taken.count(p)) {
      taken.insert(p);
      return static_cast<DB_INPUT_PORT_TYPE>(p);
    }
  }
  // No other pin was chosen: the input stays and claims its pin, so later inputs avoid it.
  taken.insert(current);
  return NO_PIN;
}
