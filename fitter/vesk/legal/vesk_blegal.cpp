// The bump legaliser's two passes, its timing test and the re-slotting of a LAB.
#include "legal/vesk_blegal.h"

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "roll/vesk_roll2.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// Filled by vesk_read_legal_options and copied into each legaliser by its constructor, so a
// legaliser built before the options are read gets the struct's defaults, and a later read does
// not change legalisers already built.
VESK_LEGAL_OPTIONS g_legal_options;

VESK_TDB_API* tdb() { return VESK_DESIGN::Get()->m_tdb_api.get(); }
VESK_CTREE* tree() { return VESK_AMU::Get()->ctree(); }
}  // namespace

void vesk_read_legal_options() {
  g_legal_options.check_ff_feasible = cfg_is_on("vesk_legal_check_ff_feasible", true);
  g_legal_options.recover_orig = cfg_is_on("vesk_legal_recover_orig", false);
  g_legal_options.pack_roll = cfg_is_on("vesk_legal_pack_roll", true);
  g_legal_options.rtm_max_improve_loc = cfg_get_int_value("vesk_rtm_max_improve_loc", 5);
  g_legal_options.multi_pre_update = cfg_get_int_value("vesk_multi_pre_update", 1);
  g_legal_options.multi_sort_by_margin = cfg_is_on("vesk_multi_sort_by_margin", true);
}

// Margins are read from m_own_map until a relaxed pass points m_wns_map at the caller's map.
VESK_BUMP_LEGALIZER::VESK_BUMP_LEGALIZER(AMM_ATOM_ATTR_SPARSE<int>* bump_blacklist)
    : m_rtm_max_improve_loc(g_legal_options.rtm_max_improve_loc),
      m_multi_pre_update(g_legal_options.multi_pre_update),
      m_multi_sort_by_margin(g_legal_options.multi_sort_by_margin),
      m_lab_mgr(VESK_DESIGN::Get()->m_lab_mgr),
      m_wns_map(&m_own_map),
      m_bump_blacklist(bump_blacklist),
      m_bles_per_lab(m_lab_mgr->num_bles_per_lab()),
      m_ales_per_lab(m_lab_mgr->num_ales_per_lab()),
      m_frag_per_ale(m_lab_mgr->num_frags_per_ale()),
      m_half_ale(m_frag_per_ale / 2),
      m_check_ff_feasible(g_legal_options.check_ff_feasible),
      m_recover_orig(g_legal_options.recover_orig),
      m_pack_roll(g_legal_options.pack_roll) {}

// Reads the margin from whichever map m_wns_map points at, so the same atom can rank differently
// in the first pass (own map) and in the relaxed pass (caller's map).
int VESK_BUMP_LEGALIZER::atom_margin(const CDB_ATOM_NODE* atom) const {
  return tdb()->get_atom_margin(atom, *m_wns_map);
}

// Returns the source of the register's data input, and reports an internal error when the input is
// null or has no source.
CDB_ATOM_OTERM* VESK_BUMP_LEGALIZER::fed_lut_output(const CDB_ATOM_ITERM* data_in) {
  CDB_ATOM_OTERM* lut_oterm = data_in ? data_in->get_source() : nullptr;
  if (!lut_oterm) MSG_INTERNAL_ERROR::report("*lut_oterm", "VESK", __FILE__, __LINE__);
  return lut_oterm;
}

// The target input's WNS cost. With no target it is the largest int, so the first pass's local
// test (local >= baseline) always passes. It is 0 when the input has no timing node.
int VESK_BUMP_LEGALIZER::local_cost() const {
  if (!m_target) return 0x7fffffff;
  TDB_NODE* node = tdb()->get_iterm_node(m_target);
  return node ? tdb()->get_node_wns_cost(node) : 0;
}

// Pending edits are committed before either cost is read. The global figure comes from a freshly
// read map and never from m_wns_map, so the maps used for ranking stay as they were.
void VESK_BUMP_LEGALIZER::measure(int& global, int& local) {
  VESK_WNS_MAP map;
  tdb()->commit_changes();
  tdb()->get_wns_map(map);
  global = vesk_get_wns_cost(map);
  local = local_cost();
}

bool VESK_BUMP_LEGALIZER::timing_test() {
  int global = 0, local = 0;
  measure(global, local);
  // Higher costs are better here. The first pass lets the local cost stay equal to its start, but
  // the relaxed pass demands a strict gain over the caller's figure: with a baseline of 10, a
  // local of 10 passes the first and fails the second.
  const bool local_ok = m_relaxed ? local > m_local_baseline : local >= m_local_baseline;
  const bool ok = global >= m_global_baseline && local_ok;
  // Stays set until legalize_lab resets it; relaxed_pass reads it to decide whether to retry bumps
  // at all.
  if (!ok) m_timing_failed = true;
  return ok;
}

bool VESK_BUMP_LEGALIZER::legalize_lab(int lab, int depth, CDB_ATOM_ITERM* target, const VESK_WNS_MAP* baseline,
                                       int local_baseline) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  const SLOTS unslotted = m_lab_mgr->lab_unslotted_atoms(lab);
  // With nothing unslotted, no edit is made and no per-call state is touched; only the LAB's
  // legality is reported.
  if (unslotted.empty()) return design->check_lab_legality(lab, 0);

  m_caller_map = baseline;
  m_caller_local_baseline = local_baseline;
  m_target = target;
  m_timing_failed = false;
  // Without a caller baseline the caller cost is the largest int; only relaxed_pass reads it, and
  // relaxed_pass is not reached in that case.
  m_caller_global_cost = baseline ? vesk_get_wns_cost(*baseline) : 0x7fffffff;
  // Snapshot taken before any edit, so first-pass margins and both start baselines describe the
  // state the caller left, and no step may worsen that state.
  tdb()->get_wns_map(m_own_map);
  m_start_global_cost = vesk_get_wns_cost(m_own_map);
  m_start_local_cost = local_cost();
  m_relaxed = false;
  m_global_baseline = m_start_global_cost;
  m_local_baseline = m_start_local_cost;
  m_wns_map = &m_own_map;

  // Every edit of this call lies after this marker, so a failure anywhere is undone in one step at
  // the end.
  VESK_CTREE_MARKER* start = tree()->get_marker();
  const std::vector<VESK_BUMP_ITEM> items = build_items(unslotted);
  vesk_print_message(2, "Try legalize cluster %d to preserve timing (%zu new atoms)", lab, unslotted.size());
  std::vector<VESK_BUMP_ITEM> failed;
  // Items arrive most critical first (lowest margin). A failed item leaves earlier successes in
  // place and is retried only in the relaxed pass.
  for (const VESK_BUMP_ITEM& item : items) {
    const bool ok = bump_legalize_recur(lab, item, depth, true);
    vesk_print_message(2, ok ? "  Atom %d succeeded." : "  Atom %d failed.", item.first->get_id());
    if (!ok) failed.push_back(item);
  }
  vesk_print_message(2, "Legalize to preserve timing %s", failed.empty() ? "succeeded" : "failed");

  // Short-circuit: the relaxed pass runs only when some item failed and the caller gave a
  // baseline.
  const bool ok = failed.empty() || (baseline && relaxed_pass(lab, depth, failed));
  if (!ok) tree()->goto_marker(start);
  tree()->free_marker(start);
  // Refused LABs and the immediate-pack fail count last for one call; clearing them here lets the
  // next call try those LABs again.
  m_refused_labs.clear();
  m_target = nullptr;
  m_caller_map = nullptr;
  m_immediate_pack_fail_count = 0;
  return ok;
}

// For each failed item, a bump and a move-out are tried from the same state and the better-timed
// result is kept. One item with neither stops the pass, and legalize_lab then undoes everything.
bool VESK_BUMP_LEGALIZER::relaxed_pass(int lab, int depth, const std::vector<VESK_BUMP_ITEM>& failed) {
  // From here on, timing tests compare with the caller's pre-change figures, and the margins that
  // order groups and candidates come from the caller's map.
  m_global_baseline = m_caller_global_cost;
  m_local_baseline = m_caller_local_baseline;
  m_wns_map = m_caller_map;
  m_relaxed = true;
  vesk_print_message(2, "Try legalize with relaxed timing (%zu atoms)", failed.size());
  // m_timing_failed covers every timing test since legalize_lab began, including those inside
  // move-outs; when none failed, only move-out is tried for each item.
  const bool may_bump = m_timing_failed;
  if (!may_bump) vesk_print_message(2, "Skip bump-legalize because no previous timing failure.");

  bool ok = true;
  for (const VESK_BUMP_ITEM& item : failed) {
    const unsigned id = item.first->get_id();
    VESK_CTREE_MARKER* kept = nullptr;
    int bump_global = 0, bump_local = 0;
    if (may_bump) {
      // The bump is measured, its state kept under a marker, and then undone, so move-out starts
      // from the same state and the two results can be compared.
      VESK_CTREE_MARKER* before = tree()->get_marker();
      if (bump_legalize_recur(lab, item, depth, true)) {
        measure(bump_global, bump_local);
        kept = tree()->get_marker();
        vesk_print_message(2, "  Atom %d bump-legalize succeeded (local: %d  wns: %d).", id, bump_local,
                           bump_global);
      } else {
        vesk_print_message(2, "  Atom %d bump-legalize failed.", id);
      }
      tree()->goto_marker(before);
      tree()->free_marker(before);
    }
    vesk_print_message(2, "Try move-out atom %d with relaxed timing", id);
    if (move_out(item, depth + 1)) {
      int move_global = 0, move_local = 0;
      measure(move_global, move_local);
      // A tie keeps the bump.
      const bool bump_better = kept && (bump_global > move_global ||
                                        (bump_global == move_global && bump_local >= move_local));
      // Higher global cost wins, then higher local cost. A bump at global -5, local 3 against a
      // move-out at -5, 2 keeps the bump, while a move-out at global -4 wins whatever the locals
      // are. When the move-out wins, kept is replaced by a marker of the moved-out state.
      if (!bump_better) {
        if (kept) tree()->free_marker(kept);
        kept = tree()->get_marker();
      }
      vesk_print_message(2, "  Atom %d move-out succeeded (local: %d  wns: %d).", id, move_local, move_global);
    } else {
      vesk_print_message(2, "  Atom %d move-out failed.", id);
    }
    // Neither a bump nor a move-out succeeded for this item, so the pass fails and later items are
    // not tried.
    if (!kept) {
      ok = false;
      break;
    }
    // Re-applies the chosen state, which is the bump's when the bump won, before the next item.
    tree()->goto_marker(kept);
    tree()->free_marker(kept);
  }
  if (ok) {
    // Moving atoms out can leave the original LAB illegal; when enabled, recover_lab tries to
    // repair it by moving further LUT groups out.
    ok = VESK_DESIGN::Get()->check_lab_legality(lab, 0) || (m_recover_orig && recover_lab(lab));
    if (!ok) vesk_print_message(2, "Orig lab became illegal after move-out");
  }
  vesk_print_message(2, "Legalize with relaxed timing %s", ok ? "succeeded" : "failed");
  return ok;
}

// A packer call followed by a slot reassignment with no roll and no timing test, so the result is
// not checked against any timing baseline.
bool VESK_BUMP_LEGALIZER::repack_atom(int lab, CDB_ATOM_NODE* atom, bool no_repack) {
  SLOTS new_slots;
  bool too_many_lab_lines = false;
  if (!m_packer.pack_atoms(lab, m_lab_mgr->lab_slots(lab), atom, nullptr, &new_slots, &too_many_lab_lines,
                           no_repack))
    return false;
  reassign_lab_slots(lab, new_slots, false, false);
  return true;
}

// Pairs each register fed by a LUT with that LUT, and each LUT with the register packed with it,
// so that both move together. An atom whose partner is already in an item stays single. The atoms
// are taken by value because matched ones are erased from the copy.
std::vector<VESK_BUMP_ITEM> VESK_BUMP_LEGALIZER::build_items(std::vector<CDB_ATOM_NODE*> atoms) const {
  std::vector<VESK_BUMP_ITEM> items;
  // A lone atom is never paired, even when it has a LUT or register partner.
  if (atoms.size() == 1) {
    items.push_back({atoms[0], nullptr, atom_margin(atoms[0])});
    return items;
  }
  const auto in_item = [&items](const CDB_ATOM_NODE* atom) {
    return std::any_of(items.begin(), items.end(),
                       [atom](const VESK_BUMP_ITEM& item) { return item.first == atom || item.second == atom; });
  };
  while (!atoms.empty()) {
    CDB_ATOM_NODE* atom = atoms.front();
    CDB_ATOM_NODE* reg = nullptr;
    CDB_ATOM_NODE* lut = nullptr;
    if (atom->is_ff() && vesk_is_lut_fed_ff_data(atom->get_input_term_by_type(DB_DATA_IN), false)) {
      const CDB_ATOM_OTERM* source = fed_lut_output(atom->get_input_term_by_type(DB_DATA_IN));
      // A partner found here need not be in the list; the removal below drops whichever of the two
      // are present.
      if (!in_item(source->get_my_node())) {
        reg = atom;
        lut = source->get_my_node();
      }
    } else {
      CDB_ATOM_ITERM* ff_iterm = nullptr;
      if (vesk_get_packed_ff(atom, &ff_iterm) && !in_item(ff_iterm->get_my_node())) {
        reg = ff_iterm->get_my_node();
        lut = atom;
      }
    }
    if (reg) {
      // A pair's margin is that of its worse member, so the pair sorts by its most critical atom.
      items.push_back({reg, lut, std::min(atom_margin(reg), atom_margin(lut))});
      atoms.erase(std::remove_if(atoms.begin(), atoms.end(),
                                 [reg, lut](const CDB_ATOM_NODE* a) { return a == reg || a == lut; }),
                  atoms.end());
    } else {
      items.push_back({atom, nullptr, atom_margin(atom)});
      atoms.erase(atoms.begin());
    }
  }
  // Ascending margin, with ties broken by the first atom's id: margins 3, -2 (id 7) and -2 (id 4)
  // order as id 4, then id 7, then the 3.
  std::stable_sort(items.begin(), items.end(), [](const VESK_BUMP_ITEM& a, const VESK_BUMP_ITEM& b) {
    return a.margin != b.margin ? a.margin < b.margin : a.first->get_id() < b.first->get_id();
  });
  return items;
}

// Visits each half-ALE start. The partner of a first-half start i is i + m_half_ale, and that of a
// second-half start is i - m_half_ale. With m_frag_per_ale 4, slot 0 pairs with slot 2, and slot 6
// with slot 4.
VESK_BUMP_LEGALIZER::SLOTS VESK_BUMP_LEGALIZER::partner_changes(const SLOTS& curr_slots,
                                                                const SLOTS& slots) const {
  VESK_ASSERT(curr_slots.size() == slots.size());
  SLOTS changed;
  for (size_t i = 0; i < slots.size(); i += m_half_ale) {
    CDB_ATOM_NODE* atom = slots[i];
    // Empty starts and extended-LUT combs are never reported.
    if (!atom || (atom->is_lcell_comb() && atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT))) continue;
    const size_t partner_slot = i % m_frag_per_ale == 0 ? i + m_half_ale : i - m_half_ale;
    const auto before = std::find(curr_slots.begin(), curr_slots.end(), atom);
    const size_t was = static_cast<size_t>(before - curr_slots.begin());
    // An atom new to the LAB, or one previously off a half-ALE start, has no comparable old
    // partner and counts as changed.
    if (before == curr_slots.end() || was % m_half_ale != 0) {
      changed.push_back(atom);
      continue;
    }
    const size_t old_partner_slot = was % m_frag_per_ale == 0 ? was + m_half_ale : was - m_half_ale;
    // Example with 4 fragments: an atom now at slot 0 (partner slot 2 holds C) was at slot 4 (old
    // partner slot 6 held B). B differs from C, so the atom is reported.
    if (curr_slots[old_partner_slot] != slots[partner_slot]) changed.push_back(atom);
  }
  return changed;
}

// The roll and its timing test run only when roll is set and some partner changed. Otherwise the
// slots change and true is returned, even when timing_test is set.
bool VESK_BUMP_LEGALIZER::reassign_lab_slots(int lab, const SLOTS& slots, bool roll, bool timing_test) {
  const SLOTS curr_slots = m_lab_mgr->lab_slots(lab);
  VESK_ASSERT(curr_slots.size() == slots.size());
  SLOTS rolled;
  VESK_CTREE_MARKER* marker = nullptr;
  if (roll) {
    rolled = partner_changes(curr_slots, slots);
    if (!rolled.empty()) marker = tree()->get_marker();
  }
  VESK_AMU* amu = VESK_AMU::Get();
  // All leaving atoms are unslotted before any atom is placed, so two atoms can swap slots without
  // one being placed onto a slot the other still holds.
  for (size_t i = 0; i < curr_slots.size(); ++i)
    if (curr_slots[i] && slots[i] != curr_slots[i]) amu->move_to_lab(curr_slots[i], lab, -1, -1);
  // Slot index to ALE and fragment: with 4 fragments per ALE, slot 9 is ALE 2, fragment 1.
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i] && curr_slots[i] != slots[i])
      amu->move_to_lab(slots[i], lab, static_cast<int>(i) / m_frag_per_ale, static_cast<int>(i) % m_frag_per_ale);
  if (!marker) return true;
  VESK_ROLL2 roller(0);
  for (CDB_ATOM_NODE* lut : rolled) {
    // The map is read anew before each roll rather than once for all of them.
    VESK_WNS_MAP map;
    tdb()->get_wns_map(map);
    roller.roll(lut, map);
  }
  // A failed test undoes the slot moves and the rolls together, because the marker predates both.
  const bool ok = !timing_test || this->timing_test();
  if (!ok) tree()->goto_marker(marker);
  tree()->free_marker(marker);
  return ok;
}
