// LAB legality through the host's legality library with the chip-level veto,
// LAB dumps, and LAB and atom positions kept in step.
#include <iostream>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "diag/vesk_show_lab.h"
#include "fio/fio.h"
#include "fio/fio_stream.h"
#include "h/vesk_design.h"
#include "lblk/lblk_lab.h"
#include "lblk/lblk_opts.h"
#include "lblk/lblk_tx.h"
#include "place/lab_manager.h"
#include "util/vesk_json_writer.h"
#include "util/vesk_message.h"

namespace {

// Numbers the LAB dumps of the process; never reset, so dumps of later
// stages do not overwrite earlier ones.
int g_lab_dump_count = 0;

void dump_lab(const std::vector<CDB_ATOM_NODE*>& slots, const LBLK_LAB& state,
              const CDB_ATOM_NETLIST* netlist) {
  vesk_show_lab_slots(slots);
  std::cout << state;
  const std::string name = vesk_format("lab%d.json", ++g_lab_dump_count);
  std::tavrin_ofstream file;
  file.open(fio_get_unc_full_path(FIO_PATH(name)).c_str());
  // A file that cannot be opened stays failed: the dump is lost, the check is not.
  json::Writer::write(state.toJson(netlist), file);
  vesk_print_message(2, "Wrote JSON file %s", name.c_str());
  file.close();
}

}  // namespace

bool VESK_DESIGN::check_lab_legality(int lab, int mode) {
  if (!m_lab_mgr->is_lab_modifiable(lab)) return true;
  const std::vector<CDB_ATOM_NODE*> slots = m_lab_mgr->lab_slots(lab);
  LBLK_TX_ON_ATOMS tx;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    tx.add_atom(slots[i], static_cast<int>(i));
    if (slots[i]->is_lutram()) {
      if (mode != 0) vesk_print_message(2, "LAB %d LEGAL (has lutram)", lab);
      return true;
    }
  }
  LBLK_LAB state;
  const bool legal = apply_lab_with_lchip(&state, &tx, lab);
  if (mode == 0) return legal;
  vesk_print_message(2, legal ? "LAB %d LEGAL" : "LAB %d ILLEGAL", lab);
  if (mode == 3 || (mode == 2 && !legal)) dump_lab(slots, state, m_atom_netlist);
  return legal;
}

bool VESK_DESIGN::check_all_labs_legal() {
  bool all_legal = true;
  // Every LAB is checked so that every illegal one is reported and dumped.
  for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab)
    all_legal = check_lab_legality(lab, 2) && all_legal;
  return all_legal;
}

bool VESK_DESIGN::apply_lab_with_lchip(LBLK_LAB* lab_state, LBLK_TX_ON_ATOMS* atoms, int lab) {
  LBLK_OPTS opts;
  m_lab_mgr->fill_lblk_opts(&opts);
  const bool ok = lab_state->apply(*atoms, opts);
  if (!ok || lab == -1) return ok;
  if (!m_lab_mgr->accepts_lab_in_lchip(lab, lab_state)) {
    vesk_print_message(2, "REJECTED BY LCHIP!");
    return false;
  }
  return true;
}

void VESK_DESIGN::update_lchip(VESK_STRATEGY_TYPE strategy) {
  if (strategy == VESK_POST_APL_BLE || strategy == VESK_PRE_APL_BLE) return;
  const bool average = strategy == VESK_POST_CLUSTER;
  if (!average && cfg_is_on("vesk_use_lchip", true)) m_lab_mgr->refresh_lchip();
  std::vector<CDB_ATOM_NODE*> atoms;
  for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab) {
    atoms.clear();
    m_lab_mgr->lab_atoms(lab, atoms);
    for (CDB_ATOM_NODE* atom : m_lab_mgr->lab_slots(lab))
      if (atom) atoms.push_back(atom);
    float x = 0.0f, y = 0.0f;
    if (average) {
      // Atoms without a position do not count but still receive the average.
      int counted = 0;
      for (const CDB_ATOM_NODE* atom : atoms) {
        if (atom->m_eplace_x < 0.0f || atom->m_eplace_y < 0.0f) continue;
        x += atom->m_eplace_x;
        y += atom->m_eplace_y;
        ++counted;
      }
      if (counted == 0) continue;
      x /= static_cast<float>(counted);
      y /= static_cast<float>(counted);
      m_lab_mgr->set_lab_location(lab, x, y, 0);
    } else if (!m_lab_mgr->get_lab_location(lab, x, y)) {
      continue;
    }
    for (CDB_ATOM_NODE* atom : atoms) atom->set_eplace_location(x, y);
  }
}
