// Candidate selection: registers come off the ranking queue largest metric
// first; the structure found from each is re-measured, and the register is
// queued again with the lower metric or accepted as a one-bit shift register.
#include <vector>

#include "cdb/cdb_atom_fanout_iterator.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "hdb/hdb_derived_option.h"
#include "shiftreg/vesk_shiftreg.h"
#include "util/vesk_message.h"

namespace {

// The instance assignment whose value candidates must share to merge.
constexpr int MERGE_FLAG_VARIABLE = 524;

// Returns true only when the register has an instance name and the option exists with a true
// value. can_merge requires both candidates to give the same flag.
bool instance_flag(const CDB_ATOM_NODE* reg) {
  const HDB_INSTANCE_NAME* name = reg->get_instance_name();
  if (!name) return false;
  auto option = HDB_DERIVED_OPTION<1, 0>::get_single_option(name, MERGE_FLAG_VARIABLE, true);
  return option && option->get_value();
}

// The register that drives the register's data input, or null.
CDB_ATOM_NODE* data_driver(const CDB_ATOM_NODE* reg) {
  // Returns null when the data input is missing, unconnected or tied to a constant. Otherwise the
  // source is found by flattened traversal.
  const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(DB_DATA_IN);
  if (!d || !d->is_connected() || d->is_vcc_or_gnd()) return nullptr;
  const CDB_ATOM_OTERM* source = d->get_source(CDB_TRAVERSE::FLATTEN);
  return source ? source->get_my_node() : nullptr;
}

}  // namespace

// Takes the queue's first entry each time. A register already used by an accepted candidate is
// dropped. Otherwise its structure is measured again: a lower metric puts it back on the queue
// under that metric, and an equal or higher metric accepts it. Once the queue is empty, the
// accepted candidates are merged and converted.
void VESK_SHIFTREG::process_candidates(const std::vector<CDB_ATOM_NODE*>& registers, VESK_SHIFTREG_QUEUE& queue) {
  std::vector<bool> already_used(registers.size(), false);
  while (!queue.empty()) {
    auto entry = queue.begin();
    const int stored = entry->first;
    const int index = entry->second;
    CDB_ATOM_NODE* reg = registers[index];
    if (already_used[index]) {
      if (m_debug) vesk_print_message(2, "Register %s is already used", reg->get_string_hpath().c_str());
      queue.erase(entry);
      continue;
    }
    // check_structure, split_taps and mark_used_registers work on these members, so each register
    // starts from a clean state.
    m_ref_clk_iterm = m_ref_ena_iterm = m_ref_aclr_iterm = nullptr;
    m_first_dff = nullptr;
    m_first_tap_oterm = nullptr;
    m_chain_length = 0;
    m_tap_oterm_vec.clear();
    if (m_debug)
      vesk_print_message(2, "Processing register: %s. Stored best solution metric %d", reg->get_string_hpath().c_str(),
                         stored);
    if (!check_structure(reg)) {
      if (m_debug) vesk_print_message(2, " Register will not be processed: - structure rejected");
    } else {
      // Example: 3 taps at distance 8 give (3+2)*8 = 40. With a stored value of 48, the register
      // is queued again at 40 and is accepted if it measures 40 when it comes back.
      const int metric = (m_number_of_taps + 2) * m_tap_distance;
      if (metric < stored) {
        queue.emplace(metric, index);
        if (m_debug)
          vesk_print_message(2,
                             "  Found shift register with metric %d < stored %d (tap distance %d, count %d). "
                             "Reinsert in map",
                             metric, stored, m_tap_distance, m_number_of_taps);
      } else {
        if (m_debug && metric > stored)
          vesk_print_message(2, "  Found shift register with metric %d > stored %d (tap distance %d, count %d). Take it",
                             metric, stored, m_tap_distance, m_number_of_taps);
        else if (m_debug)
          vesk_print_message(2, "  Found shift register with metric %d same as stored (tap distance %d, count %d). Take it",
                             metric, m_tap_distance, m_number_of_taps);
        auto data = std::make_unique<VESK_SHIFTREG_DATA>();
        data->m_first_dff = m_first_dff;
        data->m_tap_distance = m_tap_distance;
        data->m_number_of_taps = m_number_of_taps;
        data->m_tap_oterm_vec = m_tap_oterm_vec;
        // Marks the registers so that their later queue entries are dropped.
        mark_used_registers(&already_used);
        if (m_debug)
          vesk_print_message(2, " 1bit wide shift register found. First dff %s - tap distance: %d - number of taps: %d",
                             m_first_dff->get_string_hpath().c_str(), m_tap_distance,
                             static_cast<int>(m_tap_oterm_vec.size()));
        data->m_instance_flag = instance_flag(reg);
        m_candidates.push_back(std::move(data));
        ++m_stats.candidates;
        m_stats.taps += m_number_of_taps;
      }
    }
    queue.erase(entry);
  }
  merge_and_convert();
}

// Sets the reference from the register and follows single-fanout data links while each next
// register passes check_dff. The length reached becomes the first tap distance, and further taps
// are added one after another. The candidate is rejected when it is shorter than the minimum or
// when its asynchronous clear is not accepted.
bool VESK_SHIFTREG::check_structure(CDB_ATOM_NODE* reg) {
  set_reference(reg);
  if (!check_dff(reg)) {
    if (m_debug) vesk_print_message(2, "  Secondary signals or other settings not acceptable");
    return false;
  }
  m_first_dff = reg;
  m_chain_length = 1;
  for (CDB_ATOM_NODE* at = reg;;) {
    const CDB_ATOM_OTERM* q = at->get_output_term_by_type(DB_REG_OUT);
    // A register with more than one load ends the chain, and it becomes the first tap.
    if (!q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) break;
    CDB_ATOM_NODE* next = data_register(q->get_first_fanout(CDB_TRAVERSE::FLATTEN));
    // Reaching the first register again stops a ring.
    if (!next || next == m_first_dff || !check_dff(next)) break;
    at = next;
    ++m_chain_length;
  }
  if (m_chain_length < m_minimum_tap_distance) return false;
  CDB_ATOM_NODE* last = reg;
  // Walks again from the first register, m_chain_length-1 steps, to reach the last one. Example: a
  // length of 4 takes 3 steps.
  for (int k = 1; k < m_chain_length; ++k)
    last = data_register(last->get_output_term_by_type(DB_REG_OUT)->get_first_fanout(CDB_TRAVERSE::FLATTEN));
  m_first_tap_oterm = last->get_output_term_by_type(DB_REG_OUT);
  m_tap_oterm_vec.assign(1, m_first_tap_oterm);
  m_tap_distance = m_chain_length;
  m_number_of_taps = 1;
  CDB_ATOM_OTERM* tap = m_first_tap_oterm;
  // Each tap found becomes the start of the next search, and the loop ends when no further tap is
  // found.
  while (find_next_tap(tap, &tap)) {
  }
  const CDB_ATOM_ITERM* aclr = reg->get_input_term_by_type(DB_ACLR);
  // A missing clear input is accepted. A connected one passes only when it is tied to a constant
  // and inverted.
  if (aclr && !(aclr->is_vcc_or_gnd() && aclr->is_inverted())) {
    if (m_debug) vesk_print_message(2, "  Aclear issues");
    return false;
  }
  return true;
}

// For each load of the tap, walks at most m_tap_distance registers along single-fanout links.
// Segments shorter than the minimum, and segments that reach the first register, are skipped. A
// shorter segment whose length divides the tap distance triggers split_taps, and any other shorter
// segment is skipped. The first segment accepted wins. Example: with distance 8, a segment of 4
// splits and a segment of 3 is skipped.
bool VESK_SHIFTREG::find_next_tap(CDB_ATOM_OTERM* tap_oterm, CDB_ATOM_OTERM** new_tap_oterm) {
  VESK_ASSERT(this->m_tap_distance > 0);
  for (CDB_ATOM_ITERM* load : tap_oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
    CDB_ATOM_NODE* first = data_register(load);
    if (!first || first == m_first_dff || !check_dff(first)) continue;
    int distance = 1;
    CDB_ATOM_NODE* last = first;
    while (distance < m_tap_distance && last != m_first_dff) {
      const CDB_ATOM_OTERM* q = last->get_output_term_by_type(DB_REG_OUT);
      if (!q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) break;
      CDB_ATOM_NODE* next = data_register(q->get_first_fanout(CDB_TRAVERSE::FLATTEN));
      if (!next || !check_dff(next)) break;
      last = next;
      ++distance;
    }
    VESK_ASSERT(distance > 0);
    if (distance < m_minimum_tap_distance || last == m_first_dff) continue;
    if (distance < m_tap_distance) {
      if (m_tap_distance % distance != 0) continue;
      split_taps(distance);
    }
    ++m_number_of_taps;
    *new_tap_oterm = last->get_output_term_by_type(DB_REG_OUT);
    m_tap_oterm_vec.push_back(*new_tap_oterm);
    return true;
  }
  return false;
}

// For each old tap, walks back m_tap_distance-1 registers to its segment's first register. It then
// goes forward, adding a tap after every distance registers, and ends with the old tap. Example:
// splitting distance 8 into 4 gives multiple 2, so each old tap gains a tap at its 4th register
// and the tap count doubles.
void VESK_SHIFTREG::split_taps(int distance) {
  const int multiple = m_tap_distance / distance;
  VESK_ASSERT(this->m_number_of_taps == static_cast<int>(this->m_tap_oterm_vec.size()));
  VESK_ASSERT(multiple > 1);
  // The saved copy is iterated while the member vector is rebuilt.
  m_saved_tap_oterm_vec = m_tap_oterm_vec;
  m_tap_oterm_vec.clear();
  for (CDB_ATOM_OTERM* end : m_saved_tap_oterm_vec) {
    CDB_ATOM_NODE* start = end->get_my_node();
    for (int k = 1; k < m_tap_distance; ++k) start = data_driver(start);
    for (int part = 1; part < multiple; ++part) {
      CDB_ATOM_OTERM* q = nullptr;
      for (int k = 0; k < distance; ++k) {
        q = start->get_output_term_by_type(DB_REG_OUT);
        if (k + 1 == distance) break;
        VESK_ASSERT(q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN));
        CDB_ATOM_ITERM* load = q->get_first_fanout(CDB_TRAVERSE::FLATTEN);
        VESK_ASSERT(is_next_dff_in_shift_register(load->get_my_node(), load));
        start = load->get_my_node();
      }
      m_tap_oterm_vec.push_back(q);
      // The next part starts after this one's last register.
      VESK_ASSERT(q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN));
      CDB_ATOM_ITERM* load = q->get_first_fanout(CDB_TRAVERSE::FLATTEN);
      VESK_ASSERT(is_next_dff_in_shift_register(load->get_my_node(), load));
      start = load->get_my_node();
    }
    m_tap_oterm_vec.push_back(end);
  }
  m_number_of_taps *= multiple;
  VESK_ASSERT(this->m_number_of_taps == static_cast<int>(this->m_tap_oterm_vec.size()));
  m_tap_distance = distance;
}

// Marks taps times distance registers, walking back from the last tap. Example: 3 taps at distance
// 4 mark 12 registers. It also marks the register that drives the first register and any flip-flop
// loads of the last tap, but only those found in m_oterm_index, so their queue entries are dropped
// too.
void VESK_SHIFTREG::mark_used_registers(std::vector<bool>* already_used) {
  VESK_ASSERT(!m_tap_oterm_vec.empty() && m_tap_oterm_vec.back() != nullptr);
  CDB_ATOM_OTERM* q_oterm = m_tap_oterm_vec.back();
  const int n = m_number_of_taps * m_tap_distance;
  auto mark = [&](const CDB_ATOM_NODE* reg) {
    auto it = m_oterm_index.find(reg->get_output_term_by_type(DB_REG_OUT));
    const int index = it == m_oterm_index.end() ? -1 : it->second;
    VESK_ASSERT(index >= 0 && static_cast<unsigned>(index) < already_used->size());
    (*already_used)[index] = true;
  };
  CDB_ATOM_NODE* cur_dff = q_oterm->get_my_node();
  for (int position = n; position > 0; --position) {
    VESK_ASSERT(cur_dff != NULL);
    mark(cur_dff);
    if (m_debug) vesk_print_message(2, "   * marked register %s (%d in sr)", cur_dff->get_string_hpath().c_str(), position);
    cur_dff = data_driver(cur_dff);
  }
  CDB_ATOM_NODE* fanin = data_driver(m_first_dff);
  if (fanin && m_oterm_index.count(fanin->get_output_term_by_type(DB_REG_OUT))) {
    mark(fanin);
    if (m_debug) vesk_print_message(2, "   * marked register %s fanin to first dff", fanin->get_string_hpath().c_str());
  }
  for (CDB_ATOM_ITERM* load : q_oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
    const CDB_ATOM_NODE* atom = load->get_my_node();
    if (!atom->is_ff() || !m_oterm_index.count(atom->get_output_term_by_type(DB_REG_OUT))) continue;
    mark(atom);
    if (m_debug) vesk_print_message(2, "   * marked register %s fanout of last dff", atom->get_string_hpath().c_str());
  }
}
