/*
 * Keeps one status record per candidate output, keyed by that output, and turns the records into
 * the duplication pass's log lines and report table. add_candidate registers an output.
 * set_candidate_accepted, log_duplication and set_candidate_rejected then move it between the
 * accepted and rejected order lists, and m_ordered notes whether it has been placed in one of
 * them. Each copy is linked in m_parents to its root candidate. report must come last: it
 * dismisses every root never placed, writes accepted entries before rejected ones and hands the
 * table to the report folder.
 */
#include "qdup/vesk_qdup_manager.h"

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design/vesk_walks.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "qdup/vesk_qdup.h"
#include "rdb/rdb_report.h"
#include "util/vesk_message.h"

namespace {

// Without a design, falls back to the atom's hierarchy path, and to an empty name when the output
// has no atom.
std::string oterm_name(const CDB_ATOM_OTERM* oterm) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design) return design->get_oterm_name(oterm);
  return oterm->get_my_node() ? oterm->get_my_node()->get_string_hpath() : "";
}

// Filtered and other load atoms of one output, each counted once.
void count_fanout(CDB_ATOM_OTERM* oterm, bool filter_async, uint32_t& filtered, uint32_t& other) {
  // A load atom reached through several inputs adds 1. The counters are added to rather than
  // reset, so calls over a root and its copies sum up.
  VESK_FANOUT_SPLIT split = vesk_collect_register_fanout(oterm, true, true, filter_async, true);
  filtered += vesk_count_distinct_load_nodes(split.m_matched);
  other += vesk_count_distinct_load_nodes(split.m_others);
}

}  // namespace

VESK_QDUP_CANDIDATE_MANAGER::VESK_QDUP_CANDIDATE_MANAGER()
    : m_create_rpt_table(cfg_is_on("vesk_qdup_create_rpt_table", true)),
      m_rpt_extra_info(cfg_is_on("vesk_qdup_rpt_extra_info", false)) {}

VESK_QDUP_CANDIDATE_STATUS* VESK_QDUP_CANDIDATE_MANAGER::find(CDB_ATOM_OTERM* oterm) {
  auto it = m_candidates.find(oterm);
  return it == m_candidates.end() ? nullptr : &it->second;
}

const VESK_QDUP_CANDIDATE_STATUS* VESK_QDUP_CANDIDATE_MANAGER::find(CDB_ATOM_OTERM* oterm) const {
  auto it = m_candidates.find(oterm);
  return it == m_candidates.end() ? nullptr : &it->second;
}

// Registering the same output a second time fails and keeps the first reason and async filter.
bool VESK_QDUP_CANDIDATE_MANAGER::add_candidate(CDB_ATOM_OTERM* oterm, const std::string& reason,
                                                bool filter_async) {
  VESK_ASSERT(oterm != nullptr);
  if (m_candidates.contains(oterm)) return false;
  VESK_QDUP_CANDIDATE_STATUS& status = m_candidates[oterm];
  status.m_oterm = oterm;
  status.m_reason = reason;
  status.m_filter_async = filter_async;
  m_registration_order.push_back(oterm);
  return true;
}

void VESK_QDUP_CANDIDATE_MANAGER::set_user_dup_constraint(CDB_ATOM_OTERM* oterm,
                                                          uint32_t num_user_dups) {
  VESK_QDUP_CANDIDATE_STATUS* status = find(oterm);
  VESK_ASSERT(status != nullptr && status->m_oterm != nullptr);
  // The largest request wins: constraints of 2 and then 1 leave 2.
  status->m_user_dup_constraint = std::max(status->m_user_dup_constraint, num_user_dups);
}

// An output without a parent entry is its own root. log_duplication stores the root itself for
// each copy, so the walk normally takes at most one step.
CDB_ATOM_OTERM* VESK_QDUP_CANDIDATE_MANAGER::get_parent_of_oterm(CDB_ATOM_OTERM* child) const {
  VESK_ASSERT(child != nullptr);
  for (auto it = m_parents.find(child); it != m_parents.end(); it = m_parents.find(child))
    child = it->second;
  return child;
}

bool VESK_QDUP_CANDIDATE_MANAGER::is_accepted_candidate(CDB_ATOM_OTERM* oterm) const {
  const VESK_QDUP_CANDIDATE_STATUS* status = find(oterm);
  // An m_ordered entry of either value counts, so accepted candidates that are not yet placed also
  // pass.
  return status && m_ordered.contains(oterm) && status->m_accepted;
}

uint32_t VESK_QDUP_CANDIDATE_MANAGER::get_user_dup_constraint(CDB_ATOM_OTERM* oterm) const {
  // A copy reports the constraint of its root; an unregistered root gives 0.
  const VESK_QDUP_CANDIDATE_STATUS* status = find(get_parent_of_oterm(oterm));
  return status ? status->m_user_dup_constraint : 0;
}

// Putting an output in one list removes it from the other and never adds it twice, so it sits in
// at most one list. It is then marked as placed.
void VESK_QDUP_CANDIDATE_MANAGER::place(CDB_ATOM_OTERM* oterm, bool accepted) {
  std::vector<CDB_ATOM_OTERM*>& list = accepted ? m_accepted_order : m_rejected_order;
  std::vector<CDB_ATOM_OTERM*>& other = accepted ? m_rejected_order : m_accepted_order;
  std::erase(other, oterm);
  if (std::find(list.begin(), list.end(), oterm) == list.end()) list.push_back(oterm);
  m_ordered[oterm] = true;
}

void VESK_QDUP_CANDIDATE_MANAGER::check_rejection_invariant(
    const VESK_QDUP_CANDIDATE_STATUS& status) const {
  VESK_ASSERT(status.m_oterm != nullptr);
  const uint32_t m_num_user_dups = status.m_num_user_dups;
  const bool m_parent_has_filtered_iterms = status.m_parent_has_filtered_iterms;
  // A rejected candidate must have a user duplicate count of exactly 1, or 0 when its driver was
  // set aside for filtered loads.
  VESK_ASSERT(m_num_user_dups == 1 || (m_num_user_dups == 0 && m_parent_has_filtered_iterms));
}

bool VESK_QDUP_CANDIDATE_MANAGER::set_candidate_accepted(CDB_ATOM_OTERM* oterm) {
  VESK_ASSERT(oterm != nullptr);
  VESK_QDUP_CANDIDATE_STATUS* status = find(oterm);
  if (!status) return false;
  VESK_ASSERT(status->m_oterm != nullptr);
  const bool was_accepted = status->m_accepted;
  // Acceptance clears any earlier rejection reason.
  status->m_rejected_reason = nullptr;
  status->m_accepted = true;
  // A candidate already accepted and recorded in m_ordered needs nothing more.
  if (m_ordered.contains(oterm) && was_accepted) return true;
  const VESK_QDUP_CANDIDATE_STATUS* root = find(get_parent_of_oterm(oterm));
  // A root constraint of exactly 1 places the candidate in the accepted list at once, without
  // waiting for a logged copy.
  if (root && root->m_user_dup_constraint == 1) {
    vesk_print_message(2,
                       "VESK_QDUP_CANDIDATE_MANAGER: Ordering accepted candidate %s for having a "
                       "constraint of 1",
                       oterm_name(oterm).c_str());
    place(oterm, true);
    return true;
  }
  // Otherwise the candidate is accepted but unplaced, and even an entry placed earlier is marked
  // unplaced again. It becomes placed when log_duplication records a copy, or report dismisses it.
  m_ordered[oterm] = false;
  return true;
}

bool VESK_QDUP_CANDIDATE_MANAGER::set_candidate_rejected(CDB_ATOM_OTERM* oterm,
                                                         const char* rejected_reason_str) {
  VESK_ASSERT(oterm != nullptr);
  VESK_ASSERT(rejected_reason_str != nullptr);
  VESK_QDUP_CANDIDATE_STATUS* status = find(oterm);
  if (!status) return false;
  // The reason is compared by pointer, so only the RDB_DUP_REJECTED_TIMING_DEGRADATION constant
  // itself resets the counts, not an equal string.
  if (rejected_reason_str == RDB_DUP_REJECTED_TIMING_DEGRADATION) {
    // The copies were undone: forget them, so the report counts only copies that exist.
    status->m_num_user_dups = 1;
    // The copies lose their parent links, so get_parent_of_oterm treats them as roots again.
    for (CDB_ATOM_OTERM* copy : status->m_duplicates) m_parents.erase(copy);
    status->m_duplicates.clear();
    status->m_num_hidden_dups = 0;
  } else if (status->m_num_user_dups > 1) {
    return true;
  }
  // A candidate with a constraint of exactly 1 is never marked rejected, though a timing reset
  // above has already cleared its copies.
  if (status->m_user_dup_constraint == 1) return true;
  check_rejection_invariant(*status);
  status->m_accepted = false;
  // The first rejection reason is kept, and later ones do not overwrite it.
  if (!status->m_rejected_reason) status->m_rejected_reason = rejected_reason_str;
  auto order_it = m_ordered.find(oterm);
  if (order_it != m_ordered.end()) {
    VESK_ASSERT(order_it->second);
    // A candidate placed as accepted whose copies were undone moves to the rejected list.
    if (std::find(m_accepted_order.begin(), m_accepted_order.end(), oterm) == m_accepted_order.end())
      return true;
  }
  place(oterm, false);
  vesk_print_message(2, "VESK_QDUP_CANDIDATE_MANAGER: Ordering rejected candidate %s for %s",
                     oterm_name(oterm).c_str(), rejected_reason_str);
  return true;
}

bool VESK_QDUP_CANDIDATE_MANAGER::log_duplication(CDB_ATOM_OTERM* parent, CDB_ATOM_OTERM* child,
                                                  bool hidden) {
  VESK_ASSERT(parent != nullptr);
  VESK_ASSERT(child != nullptr);
  // Copies are always logged against the root, so duplicating a copy counts for the original.
  CDB_ATOM_OTERM* root = get_parent_of_oterm(parent);
  VESK_QDUP_CANDIDATE_STATUS* status = find(root);
  if (!status) return false;
  // The root must already be accepted when a copy is logged.
  VESK_ASSERT(is_accepted_candidate(root));
  if (!m_ordered[root]) {
    place(root, true);
    vesk_print_message(
        2, "VESK_QDUP_CANDIDATE_MANAGER: Ordering accepted candidate %s because we logged a duplication!",
        oterm_name(root).c_str());
  }
  m_parents[child] = root;
  VESK_ASSERT(status->m_oterm != nullptr);
  status->m_duplicates.insert(child);
  // Hidden copies are those past the original cluster count and are counted apart from user
  // duplicates.
  if (hidden)
    ++status->m_num_hidden_dups;
  else
    ++status->m_num_user_dups;
  return true;
}

// An accepted candidate with one user duplicate, no constraint and no set-aside driver is not
// reportable.
bool VESK_QDUP_CANDIDATE_STATUS::should_report() const {
  if (!m_oterm || !m_oterm->get_my_node()) return false;
  return m_rejected_reason || m_num_user_dups >= 2 || m_user_dup_constraint != 0 ||
         (m_num_user_dups == 1 && m_parent_has_filtered_iterms);
}

void VESK_QDUP_CANDIDATE_STATUS::report_candidate(RDB_TABLE_OBJECT* table, bool extra) const {
  const std::string name = m_oterm->get_my_node()->get_string_hpath();
  uint32_t filtered = 0;
  uint32_t other = 0;
  // Fanout is summed over the candidate and every copy still recorded. total_fanout prints the
  // non-filtered count.
  count_fanout(m_oterm, m_filter_async, filtered, other);
  for (CDB_ATOM_OTERM* copy : m_duplicates) count_fanout(copy, m_filter_async, filtered, other);
  const std::string status = m_rejected_reason
                                 ? vesk_format("%s: %s", RDB_DUP_STATUS_REJECTED, m_rejected_reason)
                                 : std::string(RDB_DUP_STATUS_ACCEPTED);
  // Hidden copies are added to the duplicate total only in extra mode.
  const int64_t total = extra ? int64_t{m_num_user_dups} + m_num_hidden_dups : int64_t{m_num_user_dups};
  // Average fanout per copy: 300 other loads over a total of 3 gives "100.00", and a total of 0
  // prints "--".
  const std::string average =
      total == 0 ? "--" : vesk_format("%.2f", static_cast<double>(static_cast<float>(other) / total));
  vesk_print_message(2,
                     "QDUP: Candidate oterm %s was considered for \"%s\", status=\"%s\", "
                     "parent_filtered=%s, total_fanout=%s, filtered_fanout_nodes=%s, "
                     "num_user_dups=%s, num_hidden_dups=%s, total_dups=%s, average_fanout=%s",
                     name.c_str(), m_reason.c_str(), status.c_str(),
                     m_parent_has_filtered_iterms ? "true" : "false", std::to_string(other).c_str(),
                     std::to_string(filtered).c_str(), std::to_string(m_num_user_dups).c_str(),
                     std::to_string(m_num_hidden_dups).c_str(), std::to_string(total).c_str(),
                     average.c_str());
  // The log line is always printed; the table row only when a table is given.
  if (!table) return;
  auto* row = new RDB_ROW;
  row->add_element(rdb_create_table_element_from_iname(m_oterm->get_instance_name(), nullptr));
  // Cells follow the header order built in report: name, reason, status and total fanout, then the
  // three extra columns when enabled, then total and average.
  for (const std::string& cell : {m_reason, status, std::to_string(other)})
    row->add_element(new RDB_TABLE_STRING_ELEMENT(cell));
  if (extra)
    for (const std::string& cell : {std::to_string(filtered), std::to_string(m_num_user_dups),
                                    std::to_string(m_num_hidden_dups)})
      row->add_element(new RDB_TABLE_STRING_ELEMENT(cell));
  row->add_element(new RDB_TABLE_STRING_ELEMENT(std::to_string(total)));
  row->add_element(new RDB_TABLE_STRING_ELEMENT(average));
  table->add_row(row);
}

void VESK_QDUP_CANDIDATE_MANAGER::report() {
  // Silent candidates have a driver set aside for filtered loads and no copies, user duplicates or
  // constraint. They appear neither in the log nor in the table.
  auto silent = [](const VESK_QDUP_CANDIDATE_STATUS& s) {
    return s.m_parent_has_filtered_iterms && s.m_num_user_dups == 0 && s.m_duplicates.empty() &&
           s.m_user_dup_constraint == 0;
  };
  for (CDB_ATOM_OTERM* t : m_registration_order) {
    VESK_QDUP_CANDIDATE_STATUS& status = m_candidates[t];
    // Registered outputs that are copies of another candidate are skipped, so only roots are
    // checked and dismissed.
    if (get_parent_of_oterm(t) != t || silent(status)) continue;
    auto order_it = m_ordered.find(t);
    // A root never placed, or accepted but still unplaced, is dismissed. It is rejected with the
    // dismissal reason unless it already has a reason, and moved to the rejected list.
    if (order_it == m_ordered.end() || !order_it->second) {
      vesk_print_message(2, "QDUP: Ordering dismissed candidate %s", oterm_name(t).c_str());
      check_rejection_invariant(status);
      status.m_accepted = false;
      if (!status.m_rejected_reason) status.m_rejected_reason = RDB_DUP_REJECTED_DISMISSED;
      place(t, false);
    }
    // A non-reportable ordered candidate is only logged and gets no table row.
    if (!status.should_report()) {
      vesk_print_message(2, "QDUP: CRITICAL WARNING: Following ordered candidate is non-reportable:");
      status.report_candidate(nullptr, m_rpt_extra_info);
      vesk_print_message(2, "\n");
    }
  }
  RDB_TABLE_OBJECT* table_object = nullptr;
  // A table is made only when the setting allows it and at least one candidate was placed.
  if (m_create_rpt_table && (!m_accepted_order.empty() || !m_rejected_order.empty())) {
    table_object = rdb_create_table(RDB_FITTER_DUPLICATION_TABLE_NAME);
    VESK_ASSERT(table_object != nullptr);
    std::vector<const char*> header = {RDB_REC_NODE_NAME, RDB_DUP_CANDIDATE_REASON_HDR,
                                       RDB_DUP_STATUS_HDR, RDB_TOTAL_FANOUT};
    if (m_rpt_extra_info)
      header.insert(header.end(), {RDB_DUP_FILTERED_FANOUT_HDR, RDB_DUP_NUMBER_OF_USER_DUPLICATES_HDR,
                                   RDB_DUP_NUMBER_OF_HIDDEN_DUPLICATES_HDR});
    header.insert(header.end(), {RDB_DUP_NUMBER_OF_DUPLICATES_HDR, RDB_DUP_AVERAGE_DUPLICATE_FANOUT_HDR});
    table_object->add_row(rdb_create_row(header));
  }
  for (CDB_ATOM_OTERM* t : m_accepted_order) {
    const VESK_QDUP_CANDIDATE_STATUS& status = m_candidates[t];
    // Entries that are no longer accepted, or are silent, are skipped here.
    if (!status.m_accepted || silent(status)) continue;
    VESK_ASSERT(status.should_report());
    status.report_candidate(table_object, m_rpt_extra_info);
  }
  for (CDB_ATOM_OTERM* t : m_rejected_order) {
    const VESK_QDUP_CANDIDATE_STATUS& status = m_candidates[t];
    VESK_ASSERT(status.should_report());
    // Rejected entries are written after all accepted ones, and place keeps the two lists apart.
    if (!status.m_accepted) status.report_candidate(table_object, m_rpt_extra_info);
  }
  if (!table_object) return;
  RDB_FOLDER* folder = nullptr;
  if (VESK_DESIGN* design = VESK_DESIGN::Get(); design && design->m_fitcc_env)
    folder = design->m_fitcc_env->get_cmp()->get_report()->get_current_folder();
  // Without a report folder the table is deleted and nothing is reported.
  if (!folder) {
    delete table_object;
    return;
  }
  // Any table of the same name already in the folder is removed first, so only one remains.
  folder->remove_table_by_name(RDB_FITTER_DUPLICATION_TABLE_NAME);
  folder->add_table(table_object);
}
