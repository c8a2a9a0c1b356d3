/*
 * Holds one ALE's six fragment atoms, its dedicated register connections and the register inputs
 * that may be fed through a wire LUT. The slot constructor reads a placed region. apply runs a
 * one-ALE placer and rebuilds itself through that constructor.
 */
#include "lblk/lblk_ale.h"

#include <algorithm>

#include "lblk/lblk_geometry.h"
#include "lblk/lblk_placer.h"

void LBLK_ALE::initialize() {
  // The rules hold no tables to build; the limits are read per check.
}

LBLK_ALE::LBLK_ALE(const LBLK_SLOTS& slots, int ale, bool legal)
    : m_atoms(LBLK_FRAGS_PER_ALE, nullptr),
      m_dedicated(lblk_dedicated_connections(slots, ale)),
      m_legal(legal) {
  // Example: ALE 2 starts at slot 12.
  const int first = ale * LBLK_FRAGS_PER_ALE;
  for (int frag = 0; frag < LBLK_FRAGS_PER_ALE; ++frag) {
    const LBLK_CELL* cell = slots[first + frag];
    if (!cell) continue;
    m_atoms[frag] = cell->m_atom;
    // Only a register whose half-ALE LUT slot is empty can have that LUT become a wire LUT.
    // Example: fragment 4 checks slot first + 3.
    if (!cell->is_register() || slots[lblk_half_lut_slot(first + frag)]) continue;
    for (const LBLK_INPUT& in : cell->m_inputs)
      if (in.m_port_type == LBLK_PORT_D || in.m_port_type == LBLK_PORT_SDATA)
        m_wirelut_inputs.push_back(in.m_iterm);
  }
}

bool LBLK_ALE::apply(const LBLK_TX_ON_ATOMS& tx, const LBLK_OPTS& opts) {
  std::vector<LBLK_CELL> cells;
  for (CDB_ATOM_NODE* atom : tx.atoms()) cells.push_back(lblk_describe(atom));
  LBLK_PLACER placer(1, lblk_limits_for_family(opts.m_family));
  placer.run(tx, cells);
  *this = LBLK_ALE(placer.slots(), 0, placer.is_legal());
  return m_legal;
}

bool LBLK_ALE::can_ff_use_wirelut(const CDB_ATOM_ITERM* iterm) const {
  return std::find(m_wirelut_inputs.begin(), m_wirelut_inputs.end(), iterm) !=
         m_wirelut_inputs.end();
}
