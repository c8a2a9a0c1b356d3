// Repacking a LAB whose free slots cannot take new atoms: LUTs keep their
// positions, a 5-input LUT may join a sibling that shares its inputs, and
// every register is placed again.
#include <set>

#include "cdb/cdb_atom_node.h"
#include "design/vesk_node_kind.h"
#include "dev/dev_family.h"
#include "h/vesk_design.h"
#include "legal/vesk_packer.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

namespace {
// A null slot counts as a LUT with no connected inputs, so an empty half reads as 0.
int data_inputs(const CDB_ATOM_NODE* atom) { return atom ? vesk_count_connected_data_inputs(atom) : 0; }

// The drivers of the LUT's connected data inputs.
std::set<const CDB_ATOM_OTERM*> data_sources(const CDB_ATOM_NODE* lut) {
  // The set removes duplicates, so a signal feeding two ports is counted once when shared inputs
  // are compared.
  std::set<const CDB_ATOM_OTERM*> sources;
  for (int i = 0; i < VESK_DESIGN::Get()->m_max_lut_data_ports; ++i)
    if (const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_DATAA + i))
      if (const CDB_ATOM_OTERM* source = iterm->get_source()) sources.insert(source);
  return sources;
}
}  // namespace

// A LAB is not repacked when any atom is an arithmetic LUT (unless allowed) or is not modifiable.
// A post-route LUT or an A2C atom anywhere blocks it regardless of the per-ALE options. With SLM
// repacking off, only each ALE's first slot (0, 6, 12 and so on) is checked.
bool VESK_PACKER::can_repack(const SLOTS& lab_slots, const CDB_ATOM_NODE* lut) const {
  if (m_options.use_repack == 0) return false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  for (const CDB_ATOM_NODE* atom : lab_slots) {
    if (!atom) continue;
    if (m_options.allow_carry_repack == 0 && vesk_is_arith_lcell(atom)) return false;
    if (!design->is_atom_modifiable(atom, true, true, true)) return false;
  }
  if (lab_has_pr_created_lut(lab_slots) || lab_has_a2c(lab_slots)) return false;
  if (m_options.allow_slm_repack == 0) {
    const SLOTS& atoms = lab_slots;
    VESK_ASSERT((int)atoms.size() == m_bles_per_lab);
    for (int first = 0; first < m_bles_per_lab; first += m_frag_per_ale)
      if (atoms[first] && m_lab_mgr->lut_is_slm(atoms[first])) return false;
  }
  const int family = design->get_family();
  if (lut && (family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE) &&
      !lut->get_output_term_by_type(DB_COMB_OUT))
    return false;
  return true;
}

bool VESK_PACKER::repack_lab(int lab, const SLOTS& lab_slots, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff,
                             SLOTS* new_slots) {
  if (!can_repack(lab_slots, lut)) return false;
  // The original slots are recorded so that registers can return to them in repack_flops.
  PREVIOUS_SLOTS previous;
  for (size_t i = 0; i < lab_slots.size(); ++i)
    if (lab_slots[i]) previous.emplace(lab_slots[i], static_cast<int>(i));
  start_lab(lab);
  // The new job keeps only the LUT slots. Every register slot starts empty and is refilled by
  // repack_flops.
  for (int i = 0; i < m_bles_per_lab; i += m_half_ale) m_slots[i] = lab_slots[i];
  // The new LUT is placed loosely first. Only when that fails, or when there is no LUT, is room
  // freed by pairing siblings.
  bool ok = (lut && place_with_lblk(m_slots, lut, nullptr, nullptr, lab, false, false, false)) ||
            pack_lut_by_sibling(lab, lut);
  if (ok) {
    ok = repack_flops(lab, lab_slots, ff, previous);
    if (ok && new_slots) *new_slots = m_slots;
  }
  reset();
  return ok;
}

bool VESK_PACKER::pack_lut_by_sibling(int lab, CDB_ATOM_NODE* lut) {
  std::vector<int> candidates;
  // A candidate is an ALE with a 5-input LUT in one half and an empty LUT slot in the other. For
  // example, 5 inputs at 12 and 0 at 15 makes 12 a candidate.
  for (int c = 0; c < m_bles_per_lab; c += m_frag_per_ale) {
    const int lower = data_inputs(m_slots[c]);
    const int upper = data_inputs(m_slots[c + m_half_ale]);
    if (lower == 5 && upper == 0)
      candidates.push_back(c);
    else if (upper == 5 && lower == 0)
      candidates.push_back(c + m_half_ale);
  }
  if (candidates.empty()) return false;
  const int new_inputs = data_inputs(lut);
  // The sibling half of the LUT being moved may hold at most 4 inputs, or at most 3 when the new
  // LUT uses 5 or more.
  const int limit = !lut || new_inputs <= 4 ? 4 : 3;
  for (int x : candidates) {
    const int s = find_sibling_slot(m_slots, m_slots[x], limit, nullptr);
    if (s == -1) continue;
    CDB_ATOM_NODE* y = m_slots[s];
    // The new LUT takes the slot of the 5-input LUT `y`, which is then placed loosely. With 6 or
    // more inputs, the other half's LUT `z` is also lifted out and placed loosely. Both are
    // restored when the library refuses.
    m_slots[s] = lut;
    const int t = sibling(s);
    CDB_ATOM_NODE* z = nullptr;
    if (new_inputs >= 6) std::swap(z, m_slots[t]);
    if (place_with_lblk(m_slots, y, z, nullptr, lab, false, false, false)) return true;
    if (z) m_slots[t] = z;
    m_slots[s] = y;
  }
  return false;
}

// Only 4- or 5-input LUTs are matched. A partner must have 5 inputs and share at least 1 source
// with a 4-input LUT, or 2 with a 5-input one. The smallest sibling half within `limit` wins, and
// earlier slots win ties. With limit 4, siblings of size 3 at slot 6 and size 0 at slot 18 give
// 18.
int VESK_PACKER::find_sibling_slot(const SLOTS& slots, const CDB_ATOM_NODE* lut, int limit,
                                   const CDB_ATOM_NODE* exclude) const {
  const int inputs = data_inputs(lut);
  if (inputs != 4 && inputs != 5) return -1;
  const std::set<const CDB_ATOM_OTERM*> sources = data_sources(lut);
  const int need = inputs == 4 ? 1 : 2;
  int best = -1;
  int best_size = m_max_lut_inputs;
  for (size_t i = 0; i < slots.size(); ++i) {
    const CDB_ATOM_NODE* other = slots[i];
    if (!other || other == lut || other == exclude || data_inputs(other) != 5) continue;
    int shared = 0;
    for (const CDB_ATOM_OTERM* source : data_sources(other)) shared += sources.count(source);
    if (shared < need) continue;
    const int size = data_inputs(slots[sibling(static_cast<int>(i))]);
    if (size <= limit && size < best_size) {
      best = static_cast<int>(i);
      best_size = size;
    }
  }
  return best;
}

bool VESK_PACKER::repack_flops(int lab, const SLOTS& lab_slots, CDB_ATOM_NODE* extra_ff,
                               const PREVIOUS_SLOTS& previous) {
  // Every register of the original LAB is placed again, plus the extra register if there is one.
  SLOTS flops;
  for (CDB_ATOM_NODE* atom : lab_slots)
    if (atom && atom->is_ff()) flops.push_back(atom);
  if (extra_ff) flops.push_back(extra_ff);
  std::map<const CDB_ATOM_NODE*, int> luts;
  for (int i = 0; i < m_bles_per_lab; i += m_half_ale) {
    CDB_ATOM_NODE* atom = m_slots[i];
    if (!atom) continue;
    VESK_ASSERT(atom->is_lcell_comb());
    luts[atom] = i;
  }
  size_t flop_packed = 0;
  SLOTS floating;
  for (CDB_ATOM_NODE* reg : flops) {
    CDB_ATOM_NODE* lut = driving_lut(reg);
    auto at = lut ? luts.find(lut) : luts.end();
    // A register whose driver is not a LUT of this LAB, or has other loads, waits for the second
    // pass.
    if (at == luts.end()) {
      floating.push_back(reg);
      continue;
    }
    const int slot = previous_slot(lab_slots, previous, reg);
    if (slot != -1) {
      set_slot(reg, slot);
      ++flop_packed;
      continue;
    }
    // The LUT's slot is cleared so the pair can be placed as a half-ALE, which may move the LUT.
    // On failure the LUT returns to its slot and the register floats.
    m_slots[at->second] = nullptr;
    if (place_with_lblk(m_slots, lut, reg, nullptr, lab, true, true, true) ||
        place_with_lblk(m_slots, lut, reg, nullptr, lab, true, false, false)) {
      ++flop_packed;
    } else {
      m_slots[at->second] = lut;
      floating.push_back(reg);
    }
  }
  SLOTS float_atoms;  // the free list
  // Floating registers get their old slot when it is still usable. The rest go to the library as a
  // free list.
  for (CDB_ATOM_NODE* reg : floating) {
    const int slot = previous_slot(lab_slots, previous, reg);
    if (slot != -1) {
      set_slot(reg, slot);
      ++flop_packed;
    } else {
      float_atoms.push_back(reg);
    }
  }
  VESK_ASSERT(flops.size() == flop_packed + float_atoms.size());
  // This final call runs even with an empty free list. It checks the whole layout, and its
  // placement overwrites the job's slots.
  return place_with_lblk(m_slots, nullptr, nullptr, &float_atoms, lab, false, false, false);
}

// A register may return to its old slot only when that slot is empty and its half's LUT is
// unchanged. The other register slot of the half must be empty, or hold a register that sat there
// before. For slot 8, the LUT slot is 6 and the other register slot is 7.
int VESK_PACKER::previous_slot(const SLOTS& lab_slots, const PREVIOUS_SLOTS& previous, CDB_ATOM_NODE* reg) const {
  auto it = previous.find(reg);
  if (it == previous.end()) return -1;
  const int slot = it->second;
  if (m_slots[slot]) return -1;
  const int lut_slot = slot - slot % m_half_ale;
  if (m_slots[lut_slot] != lab_slots[lut_slot]) return -1;
  const int other = slot % m_half_ale == 2 ? slot - 1 : slot + 1;
  const CDB_ATOM_NODE* neighbour = m_slots[other];
  if (!neighbour) return slot;
  auto there = previous.find(const_cast<CDB_ATOM_NODE*>(neighbour));
  return lab_slots[other] == neighbour && there != previous.end() && there->second == other ? slot : -1;
}
