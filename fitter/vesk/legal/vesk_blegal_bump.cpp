// Bumping: an immediate pack, else groups of slotted atoms leave the LAB for
// other LABs that the location evaluator proposes.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "dev/dev_family.h"
#include "dup/vesk_loc_eval.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
VESK_CTREE* tree() { return VESK_AMU::Get()->ctree(); }

// The unslotted atoms are exactly the item's.
bool holds_only(const std::vector<CDB_ATOM_NODE*>& unslotted, const VESK_BUMP_ITEM& item) {
  // A single item needs exactly one unslotted atom; a pair needs exactly two, in either order.
  if (!item.second) return unslotted.size() == 1 && unslotted[0] == item.first;
  return unslotted.size() == 2 && ((unslotted[0] == item.first && unslotted[1] == item.second) ||
                                   (unslotted[0] == item.second && unslotted[1] == item.first));
}

// Most slack first, so the least critical atoms are bumped first; equal margins keep creation
// order by id.
void sort_groups(std::vector<VESK_BUMP_GROUP>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const VESK_BUMP_GROUP& a, const VESK_BUMP_GROUP& b) {
    return a.margin != b.margin ? a.margin > b.margin : a.id < b.id;
  });
}
}  // namespace

// Tries an immediate pack into the LAB and then, with depth left, bumps groups of slotted atoms to
// other LABs. Depth falls by one per move-out, so depth 1 allows one level of bumped atoms and no
// further bumps inside their new LABs.
bool VESK_BUMP_LEGALIZER::bump_legalize_recur(int lab, const VESK_BUMP_ITEM& item, int depth,
                                              bool skip_new_atom_check) {
  const SLOTS unslotted = m_lab_mgr->lab_unslotted_atoms(lab);
  const SLOTS slots = m_lab_mgr->lab_slots(lab);
  // In a LAB reached by a move-out, the moved item must be the only unslotted thing. Any other
  // unslotted atom makes this target fail, unless m_scheduled_lab is set.
  if (!skip_new_atom_check && !m_scheduled_lab && !holds_only(unslotted, item)) return false;

  SLOTS new_slots;
  bool too_many_lab_lines = false;
  // A pack whose reassignment fails its timing test falls through to bumping, as does a failed
  // pack.
  if (m_packer.pack_atoms(lab, slots, item.first, item.second, &new_slots, &too_many_lab_lines, false)) {
    if (reassign_lab_slots(lab, new_slots, m_pack_roll, true)) return true;
  } else if (too_many_lab_lines || ++m_immediate_pack_fail_count > m_immediate_pack_fail_limit) {
    m_refused_labs.insert(lab);
  }
  if (depth < 1) return false;
  // When the check is enabled, a register must pass the control-signal quick test before any bump.
  if (item.first->is_ff() && m_check_ff_feasible && !ff_feasible(lab, slots, item.first)) return false;
  // Pass 1 groups are tried before pass 2 groups. A LAB-lines failure ends only the current pass;
  // the next pass still runs.
  for (int pass = 1; pass <= 2; ++pass)
    for (const VESK_BUMP_GROUP& group : item_groups(slots, item, pass)) {
      too_many_lab_lines = false;
      if (try_bump_group(slots, item, group, lab, depth, &too_many_lab_lines)) return true;
      if (too_many_lab_lines) break;
    }
  return false;
}

std::vector<VESK_BUMP_GROUP> VESK_BUMP_LEGALIZER::item_groups(const SLOTS& slots, const VESK_BUMP_ITEM& item,
                                                              int pass) const {
  std::vector<VESK_BUMP_GROUP> groups;
  // A pair item gets groups only in pass 2, built from each half-ALE start taken as a LUT slot;
  // pass 1 yields nothing for it.
  if (item.second) {
    if (pass == 2) {
      CDB_ATOM_OTERM* lut_output = item.second->get_output_term_by_type(DB_COMB_OUT);
      for (int lut_slot = 0; lut_slot < m_bles_per_lab; lut_slot += m_half_ale)
        add_lut_groups(slots, lut_slot, lut_output, groups);
    }
  } else {
    const bool reg = item.first->is_ff();
    const int family = VESK_DESIGN::Get()->get_family();
    // The fragment offset checked in each half ALE. Example: with 6 fragments per ALE and a
    // register outside the two named families, ALE 2 offers slots 13 and 16.
    const int q1 = !reg ? 0 : family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE ? 2 : 1;
    const int q2 = q1 + m_half_ale;
    for (int ale = 0; ale < m_ales_per_lab; ++ale) {
      const int first = ale * m_frag_per_ale;
      // Pass 1 frees one atom at a time; pass 2 frees both chosen atoms of one ALE at once.
      if (pass == 1) {
        add_single_group(slots, first + q1, reg, groups);
        add_single_group(slots, first + q2, reg, groups);
      } else {
        add_pair_group(slots, first + q1, first + q2, reg, groups);
      }
    }
  }
  sort_groups(groups);
  return groups;
}

bool VESK_BUMP_LEGALIZER::pack_without_group(const SLOTS& slots, const VESK_BUMP_ITEM& item,
                                             const VESK_BUMP_GROUP& group, int lab, SLOTS& new_slots,
                                             bool* too_many_lab_lines) {
  // The group's slots are emptied in a copy, so the packer sees them as free while the live LAB is
  // unchanged.
  SLOTS without = slots;
  for (const VESK_BUMP_GROUP::ELEMENT& element : group.elements) without[element.slot] = nullptr;
  return m_packer.pack_atoms(lab, without, item.first, item.second, &new_slots, too_many_lab_lines, false);
}

bool VESK_BUMP_LEGALIZER::try_bump_group(const SLOTS& slots, const VESK_BUMP_ITEM& item,
                                         const VESK_BUMP_GROUP& group, int lab, int depth,
                                         bool* too_many_lab_lines) {
  SLOTS new_slots;
  if (!pack_without_group(slots, item, group, lab, new_slots, too_many_lab_lines)) return false;
  VESK_CTREE_MARKER* before = tree()->get_marker();
  // A failed reassignment has already undone itself, so only the marker is released.
  if (!reassign_lab_slots(lab, new_slots, m_pack_roll, true)) {
    tree()->free_marker(before);
    return false;
  }
  bool ok = true;
  // For a pair item, every two-element group comes from add_lut_groups, register first and then
  // LUT, and leaves as one item. Otherwise each atom leaves alone, carrying the group's margin.
  if (item.second && group.elements.size() == 2) {
    ok = move_out({group.elements[0].atom, group.elements[1].atom, group.margin}, depth);
  } else {
    for (const VESK_BUMP_GROUP::ELEMENT& element : group.elements)
      if (!move_out({element.atom, nullptr, group.margin}, depth)) {
        ok = false;
        break;
      }
  }
  // Any element that cannot be placed elsewhere undoes the whole bump, including the reassignment.
  if (!ok) {
    tree()->goto_marker(before);
    tree()->free_marker(before);
    return false;
  }
  tree()->free_marker(before);
  vesk_print_message(2, "  Bump %s (group %d with %zu elements)", "succeeded", group.id, group.elements.size());
  return true;
}

bool VESK_BUMP_LEGALIZER::move_out(const VESK_BUMP_ITEM& item, int depth) {
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  tdb->commit_changes();
  TDB_NODE* node = nullptr;
  // The item's worst-margin output seeds the evaluator; without one, no location is proposed.
  CDB_ATOM_OTERM* oterm = tdb->get_worst_margin_oterm(item.first, node, *m_wns_map);
  if (!oterm) return false;
  VESK_LOC_EVAL eval(oterm, m_wns_map, true, false);
  // Every move predicted above -1 is a candidate.
  eval.m_worst_margin = eval.m_best_dup_margin = eval.m_best_move_margin = -1;
  if (item.second) {
    // A pair must be a register fed by its own LUT; the asserts require the register's data input
    // to come from item.second.
    CDB_ATOM_ITERM* data_in = item.first->is_ff() ? item.first->get_input_term_by_type(DB_DATA_IN) : nullptr;
    const bool ret = data_in != nullptr;
    VESK_ASSERT(ret);
    CDB_ATOM_OTERM* lut_oterm = fed_lut_output(data_in);
    const CDB_ATOM_NODE* atom2 = item.second;
    VESK_ASSERT(lut_oterm->get_my_node() == atom2);
    eval.evaluate_ff_iterm(lut_oterm, data_in, &m_refused_labs);
  } else {
    eval.evaluate_locations(nullptr, nullptr, 0, &m_refused_labs);
  }

  VESK_CTREE_MARKER* before = tree()->get_marker();
  std::vector<VESK_LOC_EVAL_CANDIDATE> candidates = eval.m_best;
  // Best predicted margin first, with ties in the evaluator's order. A negative try limit counts
  // as 0, which leaves no tries.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const VESK_LOC_EVAL_CANDIDATE& a, const VESK_LOC_EVAL_CANDIDATE& b) {
                     return a.margin != b.margin ? a.margin > b.margin : a.order < b.order;
                   });
  if (candidates.size() > static_cast<size_t>(std::max(0, m_max_move_out_tries)))
    candidates.resize(static_cast<size_t>(std::max(0, m_max_move_out_tries)));
  VESK_AMU* amu = VESK_AMU::Get();
  for (const VESK_LOC_EVAL_CANDIDATE& candidate : candidates) {
    // Both atoms enter the candidate LAB unslotted. Timing is then tested, and the LAB is
    // legalised one level shallower with the new-atom check on.
    amu->move_to_lab(item.first, candidate.lab, -1, -1);
    if (item.second) amu->move_to_lab(item.second, candidate.lab, -1, -1);
    if (timing_test() && bump_legalize_recur(candidate.lab, item, depth - 1, false)) {
      tree()->free_marker(before);
      return true;
    }
    // Each failed candidate is undone before the next is tried.
    tree()->goto_marker(before);
  }
  tree()->free_marker(before);
  return false;
}

bool VESK_BUMP_LEGALIZER::recover_lab(int lab) {
  VESK_CTREE_MARKER* before = tree()->get_marker();
  const SLOTS slots = m_lab_mgr->lab_slots(lab);
  std::vector<VESK_BUMP_GROUP> groups;
  // Groups come from each occupied half-ALE start that has a comb output, as for a pair item.
  for (int lut_slot = 0; lut_slot < m_bles_per_lab; lut_slot += m_half_ale)
    if (slots[lut_slot])
      if (CDB_ATOM_OTERM* output = slots[lut_slot]->get_output_term_by_type(DB_COMB_OUT))
        add_lut_groups(slots, lut_slot, output, groups);
  sort_groups(groups);
  for (const VESK_BUMP_GROUP& group : groups) {
    // A two-element group moves out as a register plus its LUT, and a one-element group moves
    // alone. Each gets depth 1, which allows one level of bumping in its new LAB.
    CDB_ATOM_NODE* second = group.elements.size() == 2 ? group.elements[1].atom : nullptr;
    // A move that leaves the LAB illegal stays while the next group is tried.
    if (move_out({group.elements[0].atom, second, group.margin}, 1) &&
        VESK_DESIGN::Get()->check_lab_legality(lab, 0)) {
      tree()->free_marker(before);
      return true;
    }
  }
  // No group made the LAB legal, so every move of this call is undone.
  tree()->goto_marker(before);
  tree()->free_marker(before);
  return false;
}
