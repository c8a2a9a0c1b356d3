// The packing job, its legality checks and the two packing operations.
#include "legal/vesk_packer.h"

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "lblk/lblk_lab.h"
#include "lblk/lblk_tx.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

namespace {
// Each packer copies these options when it is constructed, so vesk_read_packer_options must run
// before a packer is built for the settings to reach it.
VESK_PACKER_OPTIONS g_packer_options;
}  // namespace

void vesk_read_packer_options() {
  g_packer_options.allow_carry_repack = cfg_get_int_value("vesk_packer_allow_carry_repack", 0);
  g_packer_options.allow_slm_repack = cfg_get_int_value("vesk_packer_allow_slm_repack", 0);
  g_packer_options.check_feasible = cfg_get_int_value("vesk_packer_check_feasible", 1);
  g_packer_options.a2c_lab_check = cfg_get_int_value("vesk_packer_a2c_lab_check", 1);
  g_packer_options.pr_lab_check = cfg_get_int_value("vesk_packer_pr_lab_check", 0);
  g_packer_options.use_repack = cfg_get_int_value("vesk_packer_use_repack", 1);
}

VESK_PACKER::VESK_PACKER() : m_options(g_packer_options) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  m_lab_mgr = design->m_lab_mgr;
  m_max_lut_inputs = design->m_max_lut_inputs;
  m_bles_per_lab = m_lab_mgr->num_bles_per_lab();
  m_ales_per_lab = m_lab_mgr->num_ales_per_lab();
  m_frag_per_ale = m_lab_mgr->num_frags_per_ale();
  // With 6 fragments, a half-ALE is 3 slots: a LUT slot at 0 or 3 within the ALE, then two
  // register slots. For example, ALE 2 has LUT slots 12 and 15 and register slots 13, 14, 16 and
  // 17.
  m_half_ale = m_frag_per_ale / 2;
  // Other code in the packer relies on these sizes, such as the literal 6 in sibling().
  VESK_ASSERT(m_bles_per_lab == 60);
  VESK_ASSERT(m_ales_per_lab == 10);
  VESK_ASSERT(m_frag_per_ale == 6);
  // A place-fixup recompile turns repacking off for this packer, whatever the configuration says.
  if (design->m_recompile_place_fixup) m_options.use_repack = 0;
}

LBLK_OPTS VESK_PACKER::lab_options() const {
  LBLK_OPTS opts;  // mode 2 and the callers' default bytes
  m_lab_mgr->fill_lblk_opts(&opts);
  return opts;
}

// Maps the LUT slot of one half-ALE to the LUT slot of the other half, for example 12 to 15 and 15
// to 12. A register slot such as 13 asserts.
int VESK_PACKER::sibling(int slot) {
  const int sibling_slot = slot % 6 == 0 ? slot + 3 : slot % 6 == 3 ? slot - 3 : -1;
  VESK_ASSERT(sibling_slot != -1);
  return sibling_slot;
}

// A job may only start on a reset packer. It opens with all 60 slots empty, and callers then
// overwrite them with the LAB's current contents.
void VESK_PACKER::start_lab(int lab) {
  VESK_ASSERT(m_lab_id == -1);
  VESK_ASSERT(m_fail == false);
  VESK_ASSERT(m_too_many_lab_lines == false);
  VESK_ASSERT(m_slots.empty());
  m_slots.assign(m_bles_per_lab, nullptr);
  m_lab_id = lab;
}

// Every operation ends with this call on all its paths, which is what keeps start_lab's asserts
// true for the next job.
void VESK_PACKER::reset() {
  m_slots.clear();
  m_lab_id = -1;
  m_fail = false;
  m_too_many_lab_lines = false;
}

// A slot past the LAB marks the job failed instead of writing. The target slot must be empty, so a
// tentative write has to be cleared before this call.
void VESK_PACKER::set_slot(CDB_ATOM_NODE* atom, int slot) {
  if (slot >= static_cast<int>(m_slots.size())) {
    m_fail = true;  // beyond the LAB
    return;
  }
  VESK_ASSERT(m_slots[slot] == 0);
  m_slots[slot] = atom;
}

namespace {
bool has_lab_lines_reason(const LBLK_LAB& state) {
  const auto& reasons = state.get_illegality_reasons();
  return std::find(reasons.begin(), reasons.end(), LBLK_REASON_TOO_MANY_LAB_LINES) != reasons.end();
}
}  // namespace

// A job that has failed stays failed until reset. Each atom is checked at its fixed index. A
// rejection for too many LAB lines also sets m_fail, so every later check in the same job,
// including try_slot's, returns false at once.
bool VESK_PACKER::check_slots() {
  if (m_fail) return false;
  LBLK_TX_ON_ATOMS tx;
  for (size_t i = 0; i < m_slots.size(); ++i)
    if (m_slots[i]) tx.add_atom(m_slots[i], static_cast<int>(i));
  LBLK_LAB state;
  // The design's check applies the slot-check options and the chip-level veto.
  if (VESK_DESIGN::Get()->apply_lab_with_lchip(&state, &tx, m_lab_id)) return true;
  if (has_lab_lines_reason(state)) m_fail = m_too_many_lab_lines = true;
  return false;
}

// The LAB's atoms keep their slots, while `a` and `b` join unslotted. The library only tests the
// result in mode 4 and records no state. When the option is 0, the test is skipped and the answer
// is true.
bool VESK_PACKER::check_feasible(const SLOTS& lab_slots, CDB_ATOM_NODE* a, CDB_ATOM_NODE* b) const {
  if (m_options.check_feasible == 0) return true;
  LBLK_TX_ON_ATOMS tx;
  for (size_t i = 0; i < lab_slots.size(); ++i)
    if (lab_slots[i]) tx.add_atom(lab_slots[i], static_cast<int>(i));
  if (a) tx.add_atom(a);
  if (b) tx.add_atom(b);
  LBLK_OPTS opts = lab_options();
  opts.m_mode = 4;
  LBLK_ILLEGALITY_REASON reason{};
  LBLK_LAB state;
  return state.check_only(tx, opts, reason);
}

// The LUT and register either join as one half-ALE, with `ff_second` choosing which register
// position the register takes, or join as unslotted atoms for the library to place. The optional
// free list is always added unslotted.
bool VESK_PACKER::place_with_lblk(const SLOTS& slots, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff,
                                  const SLOTS* free_atoms, int lab, bool as_half_ale, bool ff_second,
                                  bool need_dedicated) {
  LBLK_TX_ON_ATOMS tx;
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i]) tx.add_atom(slots[i], static_cast<int>(i));
  if (as_half_ale) {
    tx.add_half_ale(lut, ff_second ? nullptr : ff, ff_second ? ff : nullptr);
  } else {
    if (lut) tx.add_atom(lut);
    if (ff) tx.add_atom(ff);
  }
  if (free_atoms)
    for (CDB_ATOM_NODE* atom : *free_atoms) tx.add_atom(atom);

  LBLK_OPTS opts = lab_options();
  opts.m_flags[7] = 1;  // the placement variant
  LBLK_LAB state;
  if (!state.apply(tx, opts)) {
    if (has_lab_lines_reason(state)) m_too_many_lab_lines = true;
    return false;
  }
  // With a dedicated connection required, the library's result must route some dedicated input of
  // `ff` from `lut`. Any other source, or none, fails the placement.
  if (need_dedicated) {
    VESK_ASSERT(ff->is_ff() && lut->is_lcell_comb());
    const CDB_ATOM_ITERM* found = nullptr;
    for (auto ale = state.begin_ales(); ale != state.end_ales() && !found; ++ale)
      for (const CDB_ATOM_ITERM* iterm : ale->get_dedicated_connections())
        if (iterm->get_my_node() == ff) {
          found = iterm;
          break;
        }
    const CDB_ATOM_OTERM* source = found ? found->get_source() : nullptr;
    if (!source || source->get_my_node() != lut) return false;
  }
  if (!m_lab_mgr->accepts_lab_in_lchip(lab, &state)) return false;

  // With a free list, the library chooses positions for many atoms, so every placed atom is copied
  // over the job's slots. An index past the LAB marks the job failed. Without a free list, only
  // the new LUT and register are recorded, through set_slot's empty-slot assert.
  const SLOTS& placed = state.get_atoms();
  if (free_atoms) {
    for (size_t i = 0; i < placed.size(); ++i) {
      if (!placed[i]) continue;
      if (i >= m_slots.size()) {
        m_fail = true;
        continue;
      }
      m_slots[i] = placed[i];
    }
    return true;
  }
  for (size_t i = 0; i < placed.size(); ++i)
    if (placed[i] && (placed[i] == lut || placed[i] == ff)) set_slot(placed[i], static_cast<int>(i));
  return true;
}

// The ALE's first slot is found by rounding down. For slot 16 that is 12, and its LUT slots are 12
// and 15. Post-route LUTs are checked per ALE only when whole-LAB checking is off. The atom is
// written tentatively for check_slots, cleared, and then recorded by set_slot.
bool VESK_PACKER::try_slot(CDB_ATOM_NODE* atom, int slot) {
  const int ale_first = slot - slot % m_frag_per_ale;
  if (m_options.pr_lab_check != 1) {
    for (int lut_slot : {ale_first, ale_first + m_half_ale})
      if (m_slots[lut_slot] && vesk_is_pr_created_lut(m_slots[lut_slot])) return false;
  }
  if (ale_has_a2c(slot)) return false;
  if (m_slots[slot]) return false;
  m_slots[slot] = atom;
  const bool ok = check_slots();
  m_slots[slot] = nullptr;
  if (ok) set_slot(atom, slot);
  return ok;
}

// Stepping by a half-ALE visits only the LUT slots 0, 3, 6 and so on.
bool VESK_PACKER::lab_has_pr_created_lut(const SLOTS& slots) const {
  for (size_t i = 0; i < slots.size(); i += m_half_ale)
    if (slots[i] && vesk_is_pr_created_lut(slots[i])) return true;
  return false;
}

bool VESK_PACKER::lab_has_a2c(const SLOTS& slots) const {
  return std::any_of(slots.begin(), slots.end(),
                     [](const CDB_ATOM_NODE* atom) { return atom && vesk_has_a2c_term_constraint(atom); });
}

// In whole-LAB mode (option 1), this per-ALE test is switched off and always answers false.
bool VESK_PACKER::ale_has_a2c(int slot) const {
  if (m_options.a2c_lab_check == 1) return false;
  const int first = slot - slot % m_frag_per_ale;
  for (int i = first; i < first + m_frag_per_ale; ++i)
    if (m_slots[i] && vesk_has_a2c_term_constraint(m_slots[i])) return true;
  return false;
}

// Returns null when the data input is unconnected, when its driver feeds more than one load, or
// when the driver is not a LUT.
CDB_ATOM_NODE* VESK_PACKER::driving_lut(const CDB_ATOM_NODE* ff) const {
  VESK_ASSERT(ff->is_ff());
  const CDB_ATOM_ITERM* d = ff->get_input_term_by_type(DB_DATA_IN);
  const CDB_ATOM_OTERM* source = d ? d->get_source() : nullptr;
  if (!source || source->has_fanout_greater_than(1) || !source->get_my_node()->is_lcell_comb()) return nullptr;
  return source->get_my_node();
}

// Whole-LAB refusals come first: post-route LUTs, A2C atoms, the quick feasibility test, any atom
// that is neither a register nor a LUT, and a LAB listed among the clock-driver locations. With
// two atoms, `atom2` is the LUT and `atom1` the register.
bool VESK_PACKER::pack_atoms(int lab, const SLOTS& lab_slots, CDB_ATOM_NODE* atom1, CDB_ATOM_NODE* atom2,
                             SLOTS* new_slots, bool* too_many_lab_lines, bool no_repack) {
  if (too_many_lab_lines) *too_many_lab_lines = false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (m_options.pr_lab_check == 1 && lab_has_pr_created_lut(lab_slots)) return false;
  if (m_options.a2c_lab_check == 1 && lab_has_a2c(lab_slots)) return false;
  if (!check_feasible(lab_slots, atom1, atom2)) return false;
  for (const CDB_ATOM_NODE* atom : lab_slots)
    if (atom && !atom->is_ff() && !atom->is_lcell_comb()) return false;
  if (design->in_id_set(design->m_clock_driver_locations, lab)) return false;

  CDB_ATOM_NODE* lut = nullptr;
  CDB_ATOM_NODE* ff = nullptr;
  bool fed = false;
  if (atom2) {
    VESK_ASSERT(atom2->is_lcell_comb());
    lut = atom2;
    ff = atom1;
    fed = driving_lut(atom1) == atom2;
  } else if (atom1->is_lcell_comb()) {
    lut = atom1;
  } else if (atom1->is_ff()) {
    ff = atom1;
  } else {
    return false;
  }

  start_lab(lab);
  m_slots = lab_slots;
  bool ok;
  // When the LUT alone feeds the register, they are tried as one half-ALE. The first try puts the
  // register second and requires a dedicated connection. The second try puts it first and requires
  // none. An unrelated pair is placed loosely.
  if (fed) {
    ok = place_with_lblk(m_slots, lut, ff, nullptr, lab, true, true, true) ||
         place_with_lblk(m_slots, lut, ff, nullptr, lab, true, false, false);
  } else {
    ok = place_with_lblk(m_slots, lut, ff, nullptr, lab, false, false, false);
  }
  // Results are copied out before reset() clears them. The lab-lines report covers only the plain
  // attempt, not the repack.
  if (ok && new_slots) *new_slots = m_slots;
  if (too_many_lab_lines) *too_many_lab_lines = m_too_many_lab_lines;
  reset();
  if (ok) return true;
  // The repack starts from the caller's original slots, not from this job's slots.
  return no_repack ? false : repack_lab(lab, lab_slots, lut, ff, new_slots);
}

bool VESK_PACKER::try_pack_into_lab(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* anchor) {
  CDB_ATOM_NODE* lut = driver ? driver->get_my_node() : nullptr;
  if (!lut || !lut->is_lcell_comb()) return false;
  int ale = -1, frag = -1;
  const int lut_lab = m_lab_mgr->lab_of_atom(lut, &ale, &frag);
  // The LUT must sit in a modifiable LAB, at a LUT fragment: frag 0 or 3, since m_half_ale is 3.
  if (lut_lab == -1 || ale == -1 || !m_lab_mgr->is_lab_modifiable(lut_lab) || frag % m_half_ale != 0) return false;
  // An anchor in no LAB names no LAB to protect.
  const int anchor_lab = anchor ? m_lab_mgr->lab_of_atom(anchor) : -1;
  // When the anchor lies in another LAB, the move is refused if any load of the driver other than
  // `reg` and `anchor` sits in the anchor's LAB.
  if (anchor_lab != -1 && anchor_lab != lut_lab)
    for (const CDB_ATOM_ITERM* load : driver->fanout()) {
      const CDB_ATOM_NODE* atom = load->get_my_node();
      if (atom != reg && atom != anchor && m_lab_mgr->lab_of_atom(atom) == anchor_lab) return false;
    }
  const SLOTS lab_slots = m_lab_mgr->lab_slots(lut_lab);
  if (!check_feasible(lab_slots, reg, nullptr)) return false;

  start_lab(lut_lab);
  m_slots = lab_slots;
  // For example, ALE 4 fragment 3 gives slot 27.
  const int lut_slot = ale * m_frag_per_ale + frag;
  int p1 = -1, p2 = -1;
  VESK_DESIGN::Get()->get_lut_fragment_inputs(driver, lut_slot, p1, &p2);
  int slot = -1;
  if (try_slot(reg, p1)) {
    slot = p1;
  } else if (p2 != p1 && try_slot(reg, p2)) {
    slot = p2;
  } else {
    // The fallback walks each half-ALE's register slots b+1 and b+2, skipping the LUT's own half.
    // With the LUT at 27, slots 28 and 29 are reached only through p1 or p2.
    for (int b = 0; b < m_bles_per_lab && slot == -1; b += m_half_ale) {
      if (b == lut_slot) continue;
      if (try_slot(reg, b + 1))
        slot = b + 1;
      else if (try_slot(reg, b + 2))
        slot = b + 2;
    }
  }
  // The job only chose a slot. The netlist is edited after the job is closed.
  reset();
  if (slot == -1) return false;

  VESK_AMU* amu = VESK_AMU::Get();
  VESK_CTREE* tree = amu->ctree();
  VESK_CTREE_MARKER* marker = tree->get_marker();
  // The slot splits back into ALE and fragment, so slot 31 becomes ALE 5, fragment 1. The register
  // also takes the LUT's placement coordinates.
  amu->add_to_lab(reg, lut_lab, slot / m_frag_per_ale, slot % m_frag_per_ale);
  amu->set_location(reg, -1, lut->m_eplace_x, lut->m_eplace_y, false);
  bool ok = true;
  // If the anchor's LAB is fully slotted but no longer legal, the whole edit is rolled back.
  if (anchor_lab != -1 && m_lab_mgr->lab_unslotted_atoms(anchor_lab).empty() &&
      !VESK_DESIGN::Get()->check_lab_legality(anchor_lab, 0)) {
    tree->goto_marker(marker);
    ok = false;
  }
  tree->free_marker(marker);
  return ok;
}
