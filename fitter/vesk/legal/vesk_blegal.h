// VESK_BUMP_LEGALIZER: makes a LAB with unslotted atoms legal again. It
// gives every unslotted atom a slot, bumping slotted atoms of the LAB into
// other LABs where it must (recursively, to a bounded depth), and keeps a
// step only when the timing measured after it passes. It first tries to keep
// the timing of the moment it was called; with a baseline from before the
// caller's change it then retries what failed against that baseline, by a
// bump or by moving the new atom out, whichever times better.
//
// Every edit goes through the modification context, so each step can be
// undone by returning to a marker; a legaliser lives for one operation.
#pragma once

#include <set>
#include <vector>

#include "legal/vesk_packer.h"
#include "timing/vesk_timing_types.h"

template <class T>
class AMM_ATOM_ATTR_SPARSE;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FMAIN_LAB_MANAGER;

// The legaliser's settings, read once when the module is loaded.
struct VESK_LEGAL_OPTIONS {
  bool check_ff_feasible = true;  // the control-signal quick test before bumping for a register
  bool recover_orig = false;      // move LUTs out of a LAB still illegal after the relaxed pass
  bool pack_roll = true;          // re-roll LUTs whose ALE partner changed
  int rtm_max_improve_loc = 5;    // carried for retiming's legalisation
  int multi_pre_update = 1;       // carried for retiming's legalisation
  bool multi_sort_by_margin = true;  // carried for retiming's legalisation
};
void vesk_read_legal_options();

// What is placed or moved: a register or a single LUT, or a register with
// the LUT that feeds it when both move together.
struct VESK_BUMP_ITEM {
  CDB_ATOM_NODE* first = nullptr;
  CDB_ATOM_NODE* second = nullptr;
  int margin = 0;
};

// Atoms that leave a LAB together to make room.
struct VESK_BUMP_GROUP {
  struct ELEMENT {
    CDB_ATOM_NODE* atom;
    int slot;
  };
  int id = 0;
  int margin = 0;
  std::vector<ELEMENT> elements;
};

class VESK_BUMP_LEGALIZER {
 public:
  using SLOTS = std::vector<CDB_ATOM_NODE*>;

  // Atoms with a non-zero value in `bump_blacklist` (may be null) are never bumped.
  explicit VESK_BUMP_LEGALIZER(AMM_ATOM_ATTR_SPARSE<int>* bump_blacklist);

  // True when the LAB ends legal and the edits stay; false with every edit
  // of the call undone. `baseline` and `local_baseline` are the caller's
  // timing from before its change; without `baseline` there is no relaxed pass.
  bool legalize_lab(int lab, int depth, CDB_ATOM_ITERM* target, const VESK_WNS_MAP* baseline,
                    int local_baseline);
  // Gives `atom` a slot of the LAB as the packer finds one, without a timing test.
  bool repack_atom(int lab, CDB_ATOM_NODE* atom, bool no_repack);

  // --- steps (public for retiming's legalisation and the tests)
  std::vector<VESK_BUMP_ITEM> build_items(std::vector<CDB_ATOM_NODE*> atoms) const;
  bool bump_legalize_recur(int lab, const VESK_BUMP_ITEM& item, int depth, bool skip_new_atom_check);
  bool try_bump_group(const SLOTS& slots, const VESK_BUMP_ITEM& item, const VESK_BUMP_GROUP& group, int lab,
                      int depth, bool* too_many_lab_lines);
  bool pack_without_group(const SLOTS& slots, const VESK_BUMP_ITEM& item, const VESK_BUMP_GROUP& group, int lab,
                          SLOTS& new_slots, bool* too_many_lab_lines);
  bool move_out(const VESK_BUMP_ITEM& item, int depth);
  bool recover_lab(int lab);
  bool reassign_lab_slots(int lab, const SLOTS& new_slots, bool roll, bool timing_test);
  // The LUTs whose ALE partner differs between the two slot vectors.
  SLOTS partner_changes(const SLOTS& current, const SLOTS& slots) const;
  void measure(int& global, int& local);
  bool timing_test();

  // --- bump groups and the quick reject
  CDB_ATOM_NODE* bumpable_atom(const SLOTS& slots, int slot, bool want_register, int* margin) const;
  void add_single_group(const SLOTS& slots, int slot, bool want_register, std::vector<VESK_BUMP_GROUP>& groups) const;
  void add_pair_group(const SLOTS& slots, int s1, int s2, bool want_register,
                      std::vector<VESK_BUMP_GROUP>& groups) const;
  void add_lut_groups(const SLOTS& slots, int lut_slot, CDB_ATOM_OTERM* lut_output,
                      std::vector<VESK_BUMP_GROUP>& groups) const;
  bool ff_feasible(int lab, const SLOTS& slots, CDB_ATOM_NODE* reg) const;
  // LABs no move-out of this call may target.
  const std::set<int>& refused_labs() const { return m_refused_labs; }

  // --- carried for retiming's legalisation
  int m_rtm_max_improve_loc;
  int m_multi_pre_update;
  bool m_multi_sort_by_margin;
  bool m_scheduled_lab = false;  // skip the new-atom check of recursive steps
  int m_max_move_out_tries = 20;
  int m_immediate_pack_fail_limit = 20;

 private:
  int atom_margin(const CDB_ATOM_NODE* atom) const;
  // The output feeding a register input that passed the LUT-fed test.
  static CDB_ATOM_OTERM* fed_lut_output(const CDB_ATOM_ITERM* data_in);
  int local_cost() const;
  // The bump groups of one pass for the item, in the order they are tried.
  std::vector<VESK_BUMP_GROUP> item_groups(const SLOTS& slots, const VESK_BUMP_ITEM& item, int pass) const;
  bool relaxed_pass(int lab, int depth, const std::vector<VESK_BUMP_ITEM>& failed);

  FMAIN_LAB_MANAGER* m_lab_mgr;
  CDB_ATOM_ITERM* m_target = nullptr;
  const VESK_WNS_MAP* m_wns_map = nullptr;  // where atom margins are read
  const VESK_WNS_MAP* m_caller_map = nullptr;
  AMM_ATOM_ATTR_SPARSE<int>* m_bump_blacklist;
  VESK_WNS_MAP m_own_map;
  VESK_PACKER m_packer;
  std::set<int> m_refused_labs;
  int m_caller_global_cost = 0x7fffffff;
  int m_start_global_cost = 0;
  int m_global_baseline = 0;
  int m_caller_local_baseline = 0;
  int m_start_local_cost = 0;
  int m_local_baseline = 0;
  int m_bles_per_lab;
  int m_ales_per_lab;
  int m_frag_per_ale;
  int m_half_ale;
  bool m_timing_failed = false;
  bool m_check_ff_feasible;
  bool m_relaxed = false;
  bool m_recover_orig;
  bool m_pack_roll;
  int m_immediate_pack_fail_count = 0;
};
