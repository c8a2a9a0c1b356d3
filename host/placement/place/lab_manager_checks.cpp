// The LAB manager's legality side: ALE views, option completion, the
// chip-level clock view and the LUT pin queries of the input roller.
#include <algorithm>

#include "lblk/lblk_cell.h"
#include "lblk/lblk_lab.h"
#include "lblk/lblk_limits.h"
#include "msg/msg.h"
#include "place/lab_manager.h"

namespace {

// Collects the distinct clock sources that feed the given atoms, skipping null entries such as
// empty slots. The set merges duplicates, so two registers on one clock count once.
std::set<const CDB_ATOM_OTERM*> clocks_of(const std::vector<CDB_ATOM_NODE*>& atoms) {
  std::set<const CDB_ATOM_OTERM*> clocks;
  for (CDB_ATOM_NODE* atom : atoms)
    if (atom)
      if (const CDB_ATOM_OTERM* clock = lblk_describe(atom).source_of(LBLK_PORT_CLK))
        clocks.insert(clock);
  return clocks;
}

}  // namespace

void FMAIN_LAB_MANAGER::note_ale_change(int lab, int ale) {
  if (lab < 0 || ale < 0) return;  // the atom was in no slot
  check_ale(lab, ale);
  m_labs[lab].m_ale_stale[ale] = true;
}

bool FMAIN_LAB_MANAGER::ale_needs_update(int lab, int ale) const {
  check_ale(lab, ale);
  return m_labs[lab].m_ale_stale[ale];
}

// Builds a fresh view from the ALE's occupied fragments and the family options, then clears the
// stale flag.
void FMAIN_LAB_MANAGER::update_ale(int lab, int ale) {
  check_ale(lab, ale);
  LAB& l = m_labs[lab];
  LBLK_TX_ON_ATOMS tx;
  for (int frag = 0; frag < LBLK_FRAGS_PER_ALE; ++frag)
    if (CDB_ATOM_NODE* atom = l.m_slots[lblk_slot(ale, frag)]) tx.add_atom(atom, frag);
  LBLK_OPTS opts;
  fill_lblk_opts(&opts);
  // Reassigning the unique_ptr destroys the previous view, so a pointer obtained earlier from
  // get_ale is no longer valid after this call.
  l.m_ales[ale] = std::make_unique<LBLK_ALE>();
  l.m_ales[ale]->apply(tx, opts);
  l.m_ale_stale[ale] = false;
}

const LBLK_ALE* FMAIN_LAB_MANAGER::get_ale(int lab, int ale) const {
  check_ale(lab, ale);
  return m_labs[lab].m_ales[ale].get();
}

void FMAIN_LAB_MANAGER::fill_lblk_opts(LBLK_OPTS* opts) const { opts->m_family = m_family; }

// Counts the distinct clocks of the candidate state together with the clocks recorded at the last
// refresh for every other LAB on the same site row. The LAB's own recorded clocks are left out
// because the state replaces them. For example, a state using clock A on a row whose other LABs
// recorded B and C gives three clocks, which passes only if the family limit is at least 3.
bool FMAIN_LAB_MANAGER::accepts_lab_in_lchip(int lab, const LBLK_LAB* state) const {
  const LAB& l = checked(lab);
  if (l.m_site_y < 0) return true;  // a LAB off the grid joins no row
  std::set<const CDB_ATOM_OTERM*> row = clocks_of(state->get_atoms());
  for (int other : m_row_labs.at(l.m_site_y))
    if (other != lab) row.insert(m_labs[other].m_lchip_clocks.begin(), m_labs[other].m_lchip_clocks.end());
  return static_cast<int>(row.size()) <= lblk_limits_for_family(m_family).m_row_clocks;
}

// Records only slotted atoms, not unslotted ones. accepts_lab_in_lchip sees edits to other LABs
// only after this has been called again.
void FMAIN_LAB_MANAGER::refresh_lchip() {
  for (LAB& lab : m_labs) lab.m_lchip_clocks = clocks_of(lab.m_slots);
}

void FMAIN_LAB_MANAGER::lab_rfpar_regs(int lab, std::vector<CDB_ATOM_NODE*>& regs) const {
  regs = checked(lab).m_rfpar_regs;
}

void FMAIN_LAB_MANAGER::add_lab_rfpar_reg(int lab, CDB_ATOM_NODE* reg) {
  checked(lab).m_rfpar_regs.push_back(reg);
}

bool FMAIN_LAB_MANAGER::has_dedicated_disable(const CDB_ATOM_ITERM* iterm) const {
  return m_dedicated_disable.count(iterm) != 0;
}

void FMAIN_LAB_MANAGER::set_dedicated_disable(const CDB_ATOM_ITERM* iterm) {
  m_dedicated_disable.insert(iterm);
}

// The output is cleared first, so an atom without SLM data hands back an empty vector.
// restore_slm_data treats an empty vector as an erase, so a remove followed by a restore returns
// the atom to its earlier state either way.
void FMAIN_LAB_MANAGER::remove_slm_data(const CDB_ATOM_NODE* atom, std::vector<int>* data) {
  auto it = m_slm.find(atom);
  if (data) data->clear();
  if (it == m_slm.end()) return;
  if (data) *data = std::move(it->second);
  m_slm.erase(it);
}

void FMAIN_LAB_MANAGER::restore_slm_data(const CDB_ATOM_NODE* atom, const std::vector<int>& data) {
  if (data.empty())
    m_slm.erase(atom);
  else
    m_slm[atom] = data;
}

int FMAIN_LAB_MANAGER::max_ale_input_sources() const {
  return lblk_limits_for_family(m_family).m_ale_input_sources;
}

// Returns -1 for an atom outside any ALE slot and for one that is not a LUT. The count flag is
// written only when a mode is returned.
int FMAIN_LAB_MANAGER::lut_pin_mode(const CDB_ATOM_NODE* lut, bool* count_lut_sources) const {
  int ale = -1;
  const int lab = lab_of_atom(lut, &ale);
  if (lab < 0 || ale < 0) return -1;
  const LBLK_CELL cell = lblk_describe(lut);
  if (!cell.is_lut()) return -1;
  if (count_lut_sources) *count_lut_sources = true;
  return cell.m_arithmetic ? 1 : 0;
}

// For example, input 2 in mode 1 gives own = 4, which lies within DATAA..DATAD, so any of those
// four pins is legal. Input 4 gives own = 16, outside that set, so it stays on its own pin. Mode 0
// allows all six pins.
int FMAIN_LAB_MANAGER::legal_input_pins(int input, int pin_mode, const CDB_ATOM_ITERM* iterm) const {
  constexpr int LUT_PINS = 0x3f;         // DATAA..DATAF
  constexpr int ARITHMETIC_PINS = 0x0f;  // DATAA..DATAD feed the adder alike
  const int own = pin_mask_unit() << input;
  if (pin_mode < 0 || (iterm && has_a2c_metadata(iterm))) return own;  // pinned where it is
  if (pin_mode == 1) return (own & ARITHMETIC_PINS) ? ARITHMETIC_PINS * pin_mask_unit() : own;
  return LUT_PINS * pin_mask_unit();
}
