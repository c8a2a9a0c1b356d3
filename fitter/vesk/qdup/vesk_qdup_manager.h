// The ledger of the early duplication pass: why each driver was considered,
// whether it was accepted or rejected, the copies made of it, and the order
// in which it is reported. Its closing report writes the duplication table
// into the compile report's current folder.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CDB_ATOM_OTERM;
class RDB_TABLE_OBJECT;

struct VESK_QDUP_CANDIDATE_STATUS {
  CDB_ATOM_OTERM* m_oterm = nullptr;
  std::string m_reason;
  const char* m_rejected_reason = nullptr;  // the first rejection wins
  uint32_t m_user_dup_constraint = 0;
  uint32_t m_num_user_dups = 1;  // the driver itself included
  int m_num_hidden_dups = 0;
  bool m_accepted = false;
  bool m_parent_has_filtered_iterms = false;
  bool m_filter_async = true;
  std::unordered_set<CDB_ATOM_OTERM*> m_duplicates;

  bool should_report() const;
  // One debug line, and one row when `table` is given.
  void report_candidate(RDB_TABLE_OBJECT* table, bool extra) const;
};

class VESK_QDUP_CANDIDATE_MANAGER {
 public:
  VESK_QDUP_CANDIDATE_MANAGER();

  bool add_candidate(CDB_ATOM_OTERM* oterm, const std::string& reason, bool filter_async);
  void set_user_dup_constraint(CDB_ATOM_OTERM* oterm, uint32_t num_user_dups);
  bool set_candidate_accepted(CDB_ATOM_OTERM* oterm);
  bool set_candidate_rejected(CDB_ATOM_OTERM* oterm, const char* rejected_reason_str);
  bool log_duplication(CDB_ATOM_OTERM* oterm, CDB_ATOM_OTERM* new_oterm, bool hidden);
  CDB_ATOM_OTERM* get_parent_of_oterm(CDB_ATOM_OTERM* oterm) const;
  bool is_accepted_candidate(CDB_ATOM_OTERM* oterm) const;
  uint32_t get_user_dup_constraint(CDB_ATOM_OTERM* oterm) const;
  // The record of a registered driver; null otherwise.
  VESK_QDUP_CANDIDATE_STATUS* find(CDB_ATOM_OTERM* oterm);
  const VESK_QDUP_CANDIDATE_STATUS* find(CDB_ATOM_OTERM* oterm) const;
  void report();

  const std::vector<CDB_ATOM_OTERM*>& accepted_order() const { return m_accepted_order; }
  const std::vector<CDB_ATOM_OTERM*>& rejected_order() const { return m_rejected_order; }

 private:
  // Puts the candidate in `list` once, taking it out of the other list.
  void place(CDB_ATOM_OTERM* oterm, bool accepted);
  void check_rejection_invariant(const VESK_QDUP_CANDIDATE_STATUS& status) const;

  std::unordered_map<CDB_ATOM_OTERM*, VESK_QDUP_CANDIDATE_STATUS> m_candidates;
  std::vector<CDB_ATOM_OTERM*> m_registration_order;  // the report's walk order
  std::unordered_map<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*> m_parents;
  std::vector<CDB_ATOM_OTERM*> m_accepted_order;
  std::vector<CDB_ATOM_OTERM*> m_rejected_order;
  std::unordered_map<CDB_ATOM_OTERM*, bool> m_ordered;
  bool m_create_rpt_table;
  bool m_rpt_extra_info;
};
