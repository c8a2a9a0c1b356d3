// Which slotted atoms may be bumped and in which groups, and the quick
// reject of a LAB whose register control signals leave no room for a register.
#include <map>
#include <utility>

#include "cdb/cdb_atom_node.h"
#include "design/vesk_node_kind.h"
#include "dev/dev_family.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "place/lab_manager.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

// An atom qualifies only if it is of the wanted kind and none of the exclusions hold: arithmetic
// cells, SLM LUTs, a non-zero blacklist entry, clock-network atoms, or atoms the design marks
// unmodifiable. The margin is read only for an atom that qualifies.
CDB_ATOM_NODE* VESK_BUMP_LEGALIZER::bumpable_atom(const SLOTS& slots, int slot, bool want_register,
                                                  int* margin) const {
  CDB_ATOM_NODE* atom = slots[slot];
  if (!atom || (want_register ? !atom->is_ff() : !atom->is_lcell_comb())) return nullptr;
  if (vesk_is_arith_lcell(atom)) return nullptr;
  if (!want_register && m_lab_mgr->lut_is_slm(atom)) return nullptr;
  int blacklisted = 0;
  if (m_bump_blacklist && m_bump_blacklist->get(atom, blacklisted) && blacklisted != 0) return nullptr;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design->m_tdb_api->is_clock_network_atom(atom)) return nullptr;
  if (!design->is_atom_modifiable(atom, true, true, true)) return nullptr;
  if (margin) *margin = atom_margin(atom);
  return atom;
}

void VESK_BUMP_LEGALIZER::add_single_group(const SLOTS& slots, int slot, bool want_register,
                                           std::vector<VESK_BUMP_GROUP>& groups) const {
  int margin = 0;
  CDB_ATOM_NODE* atom = bumpable_atom(slots, slot, want_register, &margin);
  // An atom for which vesk_has_lut_data_source holds gets no single group.
  if (!atom || vesk_has_lut_data_source(atom)) return;
  // The id is the group's index at creation, which sort_groups uses to break margin ties.
  groups.push_back({static_cast<int>(groups.size()), margin, {{atom, slot}}});
}

void VESK_BUMP_LEGALIZER::add_pair_group(const SLOTS& slots, int s1, int s2, bool want_register,
                                         std::vector<VESK_BUMP_GROUP>& groups) const {
  int m1 = 0, m2 = 0;
  CDB_ATOM_NODE* a1 = bumpable_atom(slots, s1, want_register, &m1);
  CDB_ATOM_NODE* a2 = bumpable_atom(slots, s2, want_register, &m2);
  // Both slots must qualify, and the group's margin is the lower of the two.
  if (!a1 || !a2 || vesk_has_lut_data_source(a1) || vesk_has_lut_data_source(a2)) return;
  groups.push_back({static_cast<int>(groups.size()), std::min(m1, m2), {{a1, s1}, {a2, s2}}});
}

void VESK_BUMP_LEGALIZER::add_lut_groups(const SLOTS& slots, int lut_slot, CDB_ATOM_OTERM* lut_output,
                                         std::vector<VESK_BUMP_GROUP>& groups) const {
  // The register slot defaults to the fragment after the LUT; when there is an output, it is
  // passed to get_lut_fragment_inputs together with the LUT slot.
  int r = lut_slot + 1;
  if (lut_output) VESK_DESIGN::Get()->get_lut_fragment_inputs(lut_output, lut_slot, r);
  int lut_margin = 0, reg_margin = 0;
  CDB_ATOM_NODE* lut = bumpable_atom(slots, lut_slot, false, &lut_margin);
  CDB_ATOM_NODE* reg = bumpable_atom(slots, r, true, &reg_margin);
  if (lut && reg) {
    const CDB_ATOM_ITERM* data_in = reg->get_input_term_by_type(DB_DATA_IN);
    // Only a register whose data comes from this very LUT forms a joint group, register first,
    // with the worse member's margin.
    if (vesk_is_lut_fed_ff_data(data_in, false) && fed_lut_output(data_in)->get_my_node() == lut) {
      groups.push_back({static_cast<int>(groups.size()), std::min(lut_margin, reg_margin), {{reg, r}, {lut, lut_slot}}});
      return;
    }
  }
  // Otherwise each qualifying atom forms its own group, register before LUT.
  if (reg) groups.push_back({static_cast<int>(groups.size()), reg_margin, {{reg, r}}});
  if (lut) groups.push_back({static_cast<int>(groups.size()), lut_margin, {{lut, lut_slot}}});
}

namespace {
const CDB_ATOM_OTERM* source_of(const CDB_ATOM_NODE* reg, int port) {
  const CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port);
  return iterm ? iterm->get_source() : nullptr;
}

struct PAIR_USE {
  int count = 0;
  int first_ale = -1, first_frag = -1;
  int second_ale = -1, second_frag = -1;
};
}  // namespace

// Only two families are checked; any other family always passes.
bool VESK_BUMP_LEGALIZER::ff_feasible(int, const SLOTS& slots, CDB_ATOM_NODE* reg) const {
  const int family = VESK_DESIGN::Get()->get_family();
  if (family != DEV_FAMILY_SOLBRIGHT && family != DEV_FAMILY_BRENLOW20KT) return true;
  static constexpr int REGISTER_FRAGS[] = {1, 2, 4, 5};

  // Counts registers in the listed fragments whose SCLR comes from another source. One is allowed;
  // two are allowed only when the first is at fragment 1 and the second at fragment 4 of the same
  // ALE. For example, ALE 3 fragments 1 and 4 pass, but ALE 3 fragment 1 with ALE 5 fragment 4
  // fails. A register with no SCLR source skips this check.
  if (const CDB_ATOM_OTERM* sclr = source_of(reg, DB_SCLR)) {
    int foreign = 0, first_ale = -1, first_frag = -1;
    for (int ale = 0; ale < m_ales_per_lab; ++ale)
      for (int frag : REGISTER_FRAGS) {
        const CDB_ATOM_NODE* other = slots[ale * m_frag_per_ale + frag];
        const CDB_ATOM_OTERM* other_sclr = other && other->is_ff() ? source_of(other, DB_SCLR) : nullptr;
        if (!other_sclr || other_sclr == sclr) continue;
        if (++foreign == 1) {
          first_ale = ale;
          first_frag = frag;
        } else if (foreign > 2 || ale != first_ale || frag != 4 || first_frag != 1) {
          return false;
        }
      }
  }

  // Registers sharing the new register's clock and enable sources are ignored; the rest are
  // grouped by their pair of sources.
  const std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*> own(source_of(reg, DB_CLOCK), source_of(reg, DB_ENA));
  std::map<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>, PAIR_USE> foreign;
  for (int ale = 0; ale < m_ales_per_lab; ++ale)
    for (int frag : REGISTER_FRAGS) {
      const CDB_ATOM_NODE* other = slots[ale * m_frag_per_ale + frag];
      if (!other || !other->is_ff()) continue;
      const std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*> pair(source_of(other, DB_CLOCK),
                                                                       source_of(other, DB_ENA));
      if (pair == own) continue;
      PAIR_USE& use = foreign[pair];
      if (++use.count == 1) {
        use.first_ale = ale;
        use.first_frag = frag;
      } else if (use.count == 2) {
        use.second_ale = ale;
        use.second_frag = frag;
      }
      // Four foreign pairs always fail. With three, one of them must be used once, or exactly
      // twice at fragments 1 and 4 of one ALE. Counts only grow and a fourth pair fails at once,
      // so an early false could never be reversed by later registers.
      if (foreign.size() >= 4) return false;
      if (foreign.size() == 3) {
        bool room = false;
        for (const auto& [key, u] : foreign)
          room = room || u.count == 1 ||
                 (u.count == 2 && u.first_ale == u.second_ale && u.first_frag == 1 && u.second_frag == 4);
        if (!room) return false;
      }
    }
  return true;
}
