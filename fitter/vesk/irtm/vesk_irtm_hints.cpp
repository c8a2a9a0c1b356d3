/*
 * Records how in-routing moves cross LUTs and which registers they move, so that
 * formal-verification retiming hints can be written later. Each record_* call changes its maps and
 * pushes a closure that undoes that change. rollback runs the pending closures newest first, and
 * commit drops them so the records stay. write_retiming_hints first rolls back whatever was not
 * committed, then writes the crossings in first-seen order and clears them. Nothing is recorded
 * unless the hint manager was obtained and is on.
 */
#include "irtm/vesk_irtm_hints.h"

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cut/cut_atom_util.h"
#include "ffv/ffv.h"
#include "irtm/vesk_irtm_log.h"
#include "retime/vesk_rtm_verification.h"

namespace {
const std::string& name_of(const CDB_ATOM_NODE* atom) { return atom->get_string_hpath(); }
}  // namespace

// The recorder stays inactive when finalize_rtm_verification is off, when there is no hint
// manager, or when the manager is not on.
IRTM_HINT_RECORDER::IRTM_HINT_RECORDER() {
  if (!cfg_is_on("finalize_rtm_verification", true)) return;
  m_verifier = vesk_make_substage_verifier("retime", "finalize", 5);
  m_hint_mgr = FITTER::FFV::RTM_FV_HINT_MANAGER::get_instance();
  if (m_hint_mgr && !m_hint_mgr->is_on()) m_hint_mgr.reset();
}

IRTM_HINT_RECORDER::~IRTM_HINT_RECORDER() = default;

void IRTM_HINT_RECORDER::record_created_atom(const CDB_ATOM_NODE* atom) {
  if (!is_active()) return;
  const std::string name = name_of(atom);
  m_created_names.insert(name);
  log_undo([this, name] { m_created_names.erase(name); });
}

// A LUT's sequence number is set at its first crossing and orders the hints written later. The
// count moves by plus one per forward crossing and minus one per backward crossing, and the undo
// erases the entry once its count returns to zero. A backward crossing also records the LUT's
// loads at the new count, so two backward crossings store levels -1 and -2.
void IRTM_HINT_RECORDER::record_luts_crossed(const std::vector<CDB_ATOM_NODE*>& luts, bool forward) {
  if (!is_active()) return;
  for (const CDB_ATOM_NODE* lut : luts) {
    VESK_ASSERT(lut->is_lcell_comb());
    const CDB_ATOM_OTERM* output = lut->get_output_term_by_type(DB_COMB_OUT);
    // Adder LUTs fall back to their SUM_OUT.
    if (!output || !output->has_fanout()) output = lut->get_output_term_by_type(DB_SUM_OUT);
    if (!output || !output->has_fanout()) continue;
    auto [iter, inserted] = m_hint_map.emplace(output, CROSSING{0, m_next_seq});
    if (inserted) ++m_next_seq;
    const int step = forward ? 1 : -1;
    iter->second.count += step;
    log_undo([this, output, step] {
      auto iter = m_hint_map.find(output);
      VESK_ASSERT(iter != m_hint_map.end());
      if ((iter->second.count -= step) == 0) m_hint_map.erase(iter);
    });
    if (!forward) record_lut_sinks(output, iter->second.count);
  }
}

// A level already recorded is kept as it is. Loads whose names the retimer created are skipped,
// and nothing is stored when no load remains.
void IRTM_HINT_RECORDER::record_lut_sinks(const CDB_ATOM_OTERM* output, int count) {
  if (!output->get_my_node()->is_lcell_comb()) return;
  const LEVEL key{output, count};
  if (m_golden_points.count(key)) return;
  std::vector<GOLDEN_POINT> points;
  for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN)) {
    const CDB_ATOM_NODE* atom = load->get_my_node();
    if (!m_created_names.count(name_of(atom))) points.push_back({name_of(atom), atom->get_id()});
  }
  if (points.empty()) return;
  m_golden_points.emplace(key, std::move(points));
  log_undo([this, key] {
    auto iter = m_golden_points.find(key);
    VESK_ASSERT(iter != m_golden_points.end());
    m_golden_points.erase(iter);
  });
}

// Only VIMO-marked registers are linked. A forward move links each VIMO-marked load of Q to reg's
// name; a backward move links the VIMO-marked source of its data input to reg's name.
void IRTM_HINT_RECORDER::record_moved_register(const CDB_ATOM_NODE* reg, bool forward) {
  if (!is_active() || !CUT_ATOM_UTIL::is_vimo_marked_reg(reg)) return;
  auto link = [this](const std::string& key, const std::string& value) {
    m_name_links.emplace(key, value);
    log_undo([this, key] { m_name_links.erase(key); });
  };
  if (forward) {
    for (const CDB_ATOM_ITERM* load : reg->get_output_term_by_type(DB_REG_OUT)->fanout())
      if (CUT_ATOM_UTIL::is_vimo_marked_reg(load->get_my_node())) link(name_of(load->get_my_node()), name_of(reg));
    return;
  }
  const CDB_ATOM_OTERM* source = reg->get_input_term_by_type(DB_DATA_IN)->get_source();
  if (source && CUT_ATOM_UTIL::is_vimo_marked_reg(source->get_my_node())) link(name_of(source->get_my_node()), name_of(reg));
}

void IRTM_HINT_RECORDER::rollback() {
  while (!m_undo_log.empty()) {
    std::function<void()> undo = std::move(m_undo_log.back());
    m_undo_log.pop_back();
    undo();
  }
}

// Bypassed registers and LUTs the retimer created are looked through, so only real registers are
// listed.
void IRTM_HINT_RECORDER::collect_forward_registers(const CDB_ATOM_OTERM* output, std::vector<std::string>& out) const {
  for (const CDB_ATOM_ITERM* load : output->fanout()) {
    const CDB_ATOM_NODE* atom = load->get_my_node();
    if (atom->is_ff()) {
      if (CUT_VIMO_UTIL::is_ff_bypassed(atom))
        collect_forward_registers(atom->get_output_term_by_type(DB_REG_OUT), out);
      else
        out.push_back(name_of(atom));
    } else if (atom->is_lcell_comb() && m_created_names.count(name_of(atom))) {
      collect_forward_registers(atom->get_output_term_by_type(DB_COMB_OUT), out);
    }
  }
}

void IRTM_HINT_RECORDER::write_retiming_hints() {
  if (!is_active()) return;
  // Uncommitted records are undone first, so only committed moves are written.
  rollback();
  std::vector<std::pair<const CDB_ATOM_OTERM*, CROSSING>> entries(m_hint_map.begin(), m_hint_map.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second.seq < b.second.seq; });
  int hints = 0;
  for (const auto& [output, crossing] : entries) {
    const std::string& lut = name_of(output->get_my_node());
    if (crossing.count > 0) {
      std::vector<std::string> registers;
      collect_forward_registers(output, registers);
      if (!registers.empty()) {
        // One pending forward move is written per net crossing, but it counts as one hint, and
        // only when some register is found.
        for (int k = 0; k < crossing.count; ++k) {
          m_hint_mgr->make_pending_fwd_move(lut, false);
          m_hint_mgr->validate_hint_with_key(output);
        }
        ++hints;
      }
    }
    // Runs over levels -1 down to the count, so a count of -2 visits -1 and -2; a count of 0 or
    // more writes no backward hint.
    for (int level = -1; level >= crossing.count; --level) {
      auto points = m_golden_points.find({output, level});
      if (points == m_golden_points.end()) continue;
      std::vector<std::string> names;
      for (const GOLDEN_POINT& point : points->second) {
        // The registers next to a point's register that were taken with it.
        std::vector<std::string> stack{point.name};
        std::set<std::string> visited;
        while (!stack.empty()) {
          const std::string name = stack.back();
          stack.pop_back();
          auto [first, last] = m_name_links.equal_range(name);
          if (first == last) {
            names.push_back(name);
            continue;
          }
          for (auto it = first; it != last; ++it)
            if (visited.insert(it->second).second) stack.push_back(it->second);
        }
      }
      if (names.empty()) continue;
      for (const std::string& name : names) m_hint_mgr->make_pending_bwd_move(lut, name);
      m_hint_mgr->validate_hint_with_key(output);
      ++hints;
    }
  }
  // What was written is consumed: a later domain writes only its own moves.
  m_hint_map.clear();
  m_golden_points.clear();
  if (hints > 0) irtm_print("Wrote %d retiming Hints", hints);
}
