// Register chains and taps: which registers may belong to a shift register,
// their neighbours in a chain, and the three measuring steps that rank them.
#include <vector>

#include "cdb/cdb_atom_fanout_iterator.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "hdb/hdb_derived_option.h"
#include "shiftreg/vesk_shiftreg.h"
#include "util/vesk_message.h"

namespace {

// Instance assignments that keep a register out of shift registers.
constexpr int KEEP_REGISTER_VARIABLE = 483;
constexpr int KEEP_REGISTER_VALUE = 3;
constexpr int REGISTER_ROLE_VARIABLE = 606;
constexpr int REGISTER_ROLE_VALUE = 109;
// The host's modification operation of shift-register inference.
constexpr int OP_SHIFTREG = 8;

bool has_enum_assignment(const HDB_INSTANCE_NAME* name, int variable, int value) {
  auto option = HDB_DERIVED_OPTION<6, 0>::get_single_option(name, variable, true);
  return option && option->get_value() == value;
}

// The register that the output's only load feeds, or null.
CDB_ATOM_NODE* single_data_load(const CDB_ATOM_OTERM* q) {
  // The load must also be a flip-flop's data input, as data_register requires; zero or several
  // flattened loads give null.
  if (!q || !q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) return nullptr;
  return VESK_SHIFTREG::data_register(q->get_first_fanout(CDB_TRAVERSE::FLATTEN));
}

// An atom without an instance name gets an empty hierarchy part before the space.
std::string dff_names(const CDB_ATOM_NODE* atom) {
  const HDB_INSTANCE_NAME* name = atom->get_instance_name();
  return (name ? name->get_hpath_to_root() : std::string()) + " " + atom->get_string_hpath();
}

}  // namespace

// A clear is allowed only as a constant: non-inverted for the asynchronous one, inverted for the
// synchronous one. The structural tests run before the design queries; on Varnel a register whose
// first flattened load is a LUT-RAM data input is refused.
bool VESK_SHIFTREG::is_candidate_dff(CDB_ATOM_NODE* atom) const {
  if (!atom || !atom->is_ff()) return false;
  const CDB_ATOM_ITERM* aclr = atom->get_input_term_by_type(DB_ACLR);
  if (aclr && (!aclr->is_vcc_or_gnd() || aclr->is_inverted())) return false;
  const CDB_ATOM_ITERM* sclr = atom->get_input_term_by_type(DB_SCLR);
  if (sclr && (!sclr->is_vcc_or_gnd() || !sclr->is_inverted())) return false;
  const HDB_INSTANCE_NAME* name = atom->get_instance_name();
  VESK_ASSERT(name != nullptr);
  if (has_enum_assignment(name, KEEP_REGISTER_VARIABLE, KEEP_REGISTER_VALUE) ||
      has_enum_assignment(name, REGISTER_ROLE_VARIABLE, REGISTER_ROLE_VALUE))
    return false;
  const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
  if (!q) return false;
  // The memory's words start at 0: a register that powers up high would
  // read low for the first cycles.
  bool high = false;
  // Rejects only when the query returns false and reports high.
  if (!vesk_get_power_up(atom, high) && high) return false;
  VESK_MOD_CHECK request;
  request.op = OP_SHIFTREG;
  request.check_slm = request.check_a2c = request.check_vimo = request.check_bypassed = true;
  request.strict_timing_dont_touch = true;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design->cannot_modify_node(atom, request)) return false;
  if (design->get_family() == DEV_FAMILY_VARNEL) {
    const CDB_ATOM_ITERM* load = q->get_first_fanout(CDB_TRAVERSE::FLATTEN);
    if (load && load->get_my_node()->is_lutram() && load->get_port_type() == DB_RAM_DATA_IN) return false;
  }
  return true;
}

// Identical pointers, two nulls included, match; one null or differing inversion does not.
// Otherwise both must agree on being connected and give the same source.
bool VESK_SHIFTREG::same_signal(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
  if (a == b) return true;
  if (!a || !b || a->is_inverted() != b->is_inverted()) return false;
  return a->is_connected() == b->is_connected() && a->get_source() == b->get_source();
}

// Asynchronous clear is not compared here; only check_dff adds it.
bool VESK_SHIFTREG::same_clock_and_enable(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
  return same_signal(a->get_input_term_by_type(DB_CLOCK), b->get_input_term_by_type(DB_CLOCK)) &&
         same_signal(a->get_input_term_by_type(DB_ENA), b->get_input_term_by_type(DB_ENA));
}

// check_dff compares against these, so each chain, run or walk below calls this on its first
// register before any check_dff.
void VESK_SHIFTREG::set_reference(const CDB_ATOM_NODE* atom) {
  m_ref_clk_iterm = atom->get_input_term_by_type(DB_CLOCK);
  m_ref_ena_iterm = atom->get_input_term_by_type(DB_ENA);
  m_ref_aclr_iterm = atom->get_input_term_by_type(DB_ACLR);
}

// An absent term matches only an absent reference term.
bool VESK_SHIFTREG::check_dff(CDB_ATOM_NODE* atom) const {
  return is_candidate_dff(atom) && same_signal(atom->get_input_term_by_type(DB_CLOCK), m_ref_clk_iterm) &&
         same_signal(atom->get_input_term_by_type(DB_ENA), m_ref_ena_iterm) &&
         same_signal(atom->get_input_term_by_type(DB_ACLR), m_ref_aclr_iterm);
}

CDB_ATOM_NODE* VESK_SHIFTREG::data_register(const CDB_ATOM_ITERM* load) {
  CDB_ATOM_NODE* atom = load ? load->get_my_node() : nullptr;
  return is_next_dff_in_shift_register(atom, load) ? atom : nullptr;
}

bool VESK_SHIFTREG::is_next_dff_in_shift_register(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm) {
  return atom && atom->is_ff() && iterm && iterm->get_port_type() == DB_DATA_IN;
}

// Zero or several flattened loads end the chain; the next register must pass the candidate tests
// and share clock and enable with the atom, which is not itself tested.
CDB_ATOM_NODE* VESK_SHIFTREG::get_next_dff(CDB_ATOM_NODE* atom) const {
  if (!atom) return nullptr;
  const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
  if (!q || !q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) return nullptr;
  CDB_ATOM_NODE* next = q->get_first_fanout(CDB_TRAVERSE::FLATTEN)->get_my_node();
  return is_candidate_dff(next) && same_clock_and_enable(atom, next) ? next : nullptr;
}

// The driver must be a candidate with exactly one flattened load, so a driver feeding other logic
// ends the chain here.
CDB_ATOM_NODE* VESK_SHIFTREG::get_prev_dff(CDB_ATOM_NODE* atom) const {
  if (!is_candidate_dff(atom)) return nullptr;
  const CDB_ATOM_ITERM* d = atom->get_input_term_by_type(DB_DATA_IN);
  if (!d || !d->is_connected() || d->is_vcc_or_gnd()) return nullptr;
  const CDB_ATOM_OTERM* source = d->get_source(CDB_TRAVERSE::FLATTEN);
  CDB_ATOM_NODE* prev = source ? source->get_my_node() : nullptr;
  if (!is_candidate_dff(prev) || !source->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)) return nullptr;
  return same_clock_and_enable(prev, atom) ? prev : nullptr;
}

// For each index, tap size counts the registers from it to the end of its single-fanout chain,
// itself included, and the tap output is the last register's output; -1 and null mark registers in
// no chain. Example: A feeds only B, B only C, C has two loads; starting at A gives sizes 3, 2, 1,
// all with C's output.
void VESK_SHIFTREG::find_single_fanout_chains(const std::vector<CDB_ATOM_NODE*>& registers,
                                              std::vector<int>* tap_size_vec,
                                              std::vector<CDB_ATOM_OTERM*>* tap_oterm_vec) {
  VESK_ASSERT(tap_size_vec->empty() && tap_oterm_vec->empty());
  const size_t n = registers.size();
  tap_size_vec->assign(n, -1);
  tap_oterm_vec->assign(n, nullptr);
  std::vector<bool> visited(n, false);
  std::vector<int> chain;
  for (size_t i = 0; i < n; ++i) {
    if (visited[i]) continue;
    CDB_ATOM_NODE* first = registers[i];
    set_reference(first);
    // Such a register stays -1 unless a later chain walks into it.
    if (!first->get_output_term_by_type(DB_REG_OUT)->has_fanout(CDB_TRAVERSE::FLATTEN) || !check_dff(first)) continue;
    chain.assign(1, static_cast<int>(i));
    int length = 1;
    CDB_ATOM_OTERM* tap_oterm = nullptr;
    while (true) {
      const int last = chain.back();
      // Marking before the look-ahead lets a walk that returns to its own chain find a visited
      // register still at -1.
      visited[last] = true;
      CDB_ATOM_OTERM* q = registers[last]->get_output_term_by_type(DB_REG_OUT);
      tap_oterm = q;
      CDB_ATOM_NODE* next = single_data_load(q);
      if (!next || !next->get_output_term_by_type(DB_REG_OUT)->has_fanout(CDB_TRAVERSE::FLATTEN) || !check_dff(next))
        break;
      const int next_i = m_oterm_index.at(next->get_output_term_by_type(DB_REG_OUT));
      if (!visited[next_i]) {
        chain.push_back(next_i);
        ++length;
        continue;
      }
      // Finished chains hold sizes of at least 1, so -1 here means the walk looped back into
      // itself.
      if ((*tap_size_vec)[next_i] == -1) {
        vesk_print_message(2, "Found loop of single-fanout registers containing DFF %s",
                           dff_names(next).c_str());
        break;
      }
      // Joins an earlier chain: X, Y meeting A of size 3 give length 5, so X gets 5 and Y 4, both
      // with A's tap.
      VESK_ASSERT((*tap_size_vec)[next_i] > 0 && (*tap_oterm_vec)[next_i] != nullptr);
      tap_oterm = (*tap_oterm_vec)[next_i];
      length += (*tap_size_vec)[next_i];
      break;
    }
    for (size_t k = 0; k < chain.size(); ++k) {
      (*tap_size_vec)[chain[k]] = length - static_cast<int>(k);
      (*tap_oterm_vec)[chain[k]] = tap_oterm;
    }
  }
}

// Runs link equal-size chains whose tap feeds the next chain's data input; tap count becomes the
// number of segments from a register onward and the tap output the last segment's tap. Example: A
// of size 4 taps into E, also size 4, whose tap has no matching load; A gets count 2, E count 1,
// both with E's tap.
void VESK_SHIFTREG::find_same_size_taps(const std::vector<CDB_ATOM_NODE*>& registers, std::vector<int>* tap_size_vec,
                                        std::vector<CDB_ATOM_OTERM*>* tap_oterm_vec,
                                        std::vector<int>* tap_count_vec) {
  const size_t n = registers.size();
  VESK_ASSERT(tap_size_vec->size() == n && tap_oterm_vec->size() == n && tap_count_vec->empty());
  tap_count_vec->assign(n, -1);
  if (m_debug) vesk_print_message(2, "Finding multiple taps of the same size");
  std::vector<bool> visited(n, false);
  std::vector<int> run;
  for (size_t i = 0; i < n; ++i) {
    const int size = (*tap_size_vec)[i];
    // Any register of sufficient size may start a run, not only chain heads.
    if (visited[i] || size < m_minimum_tap_distance) continue;
    set_reference(registers[i]);
    run.assign(1, static_cast<int>(i));
    int count = 1;
    CDB_ATOM_OTERM* run_oterm = nullptr;
    while (true) {
      const int last = run.back();
      visited[last] = true;
      CDB_ATOM_OTERM* tap = (*tap_oterm_vec)[last];
      run_oterm = tap;
      CDB_ATOM_NODE* next = nullptr;
      // Only the first matching register load on the tap is followed.
      for (CDB_ATOM_ITERM* load : tap->fanout(CDB_TRAVERSE::FLATTEN)) {
        CDB_ATOM_NODE* reg = data_register(load);
        if (reg && check_dff(reg)) {
          next = reg;
          break;
        }
      }
      if (!next) break;
      const int next_i = m_oterm_index.at(next->get_output_term_by_type(DB_REG_OUT));
      if ((*tap_size_vec)[next_i] != size) break;
      // A finished run is joined by adding its count and taking its tap; -1 means the current run
      // looped, and the count stays.
      if (visited[next_i]) {
        const int joined = (*tap_count_vec)[next_i];
        if (joined != -1) {
          run_oterm = (*tap_oterm_vec)[next_i];
          count += joined;
        } else if (m_debug) {
          vesk_print_message(2, "Detected loop at DFF %s. Current tap size is %d, tap count is %d",
                             dff_names(next).c_str(), size, count);
        }
        break;
      }
      run.push_back(next_i);
      ++count;
    }
    for (size_t k = 0; k < run.size(); ++k) {
      (*tap_count_vec)[run[k]] = count - static_cast<int>(k);
      (*tap_oterm_vec)[run[k]] = run_oterm;
    }
  }
}

// For each start of sufficient size, folds the sizes met tap by tap into one distance and a total
// count, written back for that start only. Example: size 4, count 1; then size 8, count 1 gives
// count 3; size 2, count 1 gives distance 2, count 7; size 3 adds one and stops at 8.
void VESK_SHIFTREG::find_multiple_taps(const std::vector<CDB_ATOM_NODE*>& registers, std::vector<int>* tap_size_vec,
                                       std::vector<CDB_ATOM_OTERM*>* tap_oterm_vec, std::vector<int>* tap_count_vec) {
  const size_t n = registers.size();
  VESK_ASSERT(tap_size_vec->size() == n && tap_oterm_vec->size() == n && tap_count_vec->size() == n);
  // Snapshots keep each walk reading find_same_size_taps results, not values written for earlier
  // starts.
  const std::vector<int> sizes = *tap_size_vec;
  const std::vector<CDB_ATOM_OTERM*> oterms = *tap_oterm_vec;
  const std::vector<int> counts = *tap_count_vec;
  if (m_debug) vesk_print_message(2, "Finding multiple taps");
  const int unwalked = static_cast<int>(n);
  m_tap_walk_id.clear();
  // n equals no start index, so earlier marks never match the current walk.
  for (const CDB_ATOM_NODE* reg : registers) m_tap_walk_id[reg->get_output_term_by_type(DB_REG_OUT)] = unwalked;
  for (size_t j = 0; j < n; ++j) {
    if (sizes[j] < m_minimum_tap_distance) continue;
    const int walk = static_cast<int>(j);
    m_tap_walk_id[registers[j]->get_output_term_by_type(DB_REG_OUT)] = walk;
    set_reference(registers[j]);
    int distance = sizes[j];
    int prev_size = distance;
    const int first_size = distance;
    int count = counts[j];
    size_t at = j;
    while (true) {
      CDB_ATOM_NODE* next = nullptr;
      for (CDB_ATOM_ITERM* load : oterms[at]->fanout(CDB_TRAVERSE::FLATTEN)) {
        CDB_ATOM_NODE* reg = data_register(load);
        if (!reg || !check_dff(reg)) continue;
        // A register already reached in this walk is skipped in favour of the next load.
        if (m_tap_walk_id[reg->get_output_term_by_type(DB_REG_OUT)] == walk) {
          if (m_debug) vesk_print_message(2, "Found loop at %s", dff_names(reg).c_str());
          continue;
        }
        next = reg;
        break;
      }
      if (!next) break;
      const size_t next_i = static_cast<size_t>(m_oterm_index.at(next->get_output_term_by_type(DB_REG_OUT)));
      const int next_size = sizes[next_i];
      const int next_count = counts[next_i];
      m_tap_walk_id[next->get_output_term_by_type(DB_REG_OUT)] = walk;
      VESK_ASSERT(next_size != prev_size || first_size == next_size);
      prev_size = next_size;
      // A tap at or below the minimum distance ends the walk uncounted.
      if (next_size <= m_minimum_tap_distance) break;
      if (next_size % distance == 0) {
        count += next_count * (next_size / distance);
      } else if (distance % next_size == 0) {
        count = count * (distance / next_size) + next_count;
        distance = next_size;
      } else {
        // Sizes dividing neither way stop the walk; a larger one still counts once.
        if (distance < next_size) ++count;
        break;
      }
      at = next_i;
    }
    (*tap_size_vec)[j] = distance;
    (*tap_count_vec)[j] = count;
  }
}
