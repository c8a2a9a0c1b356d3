// Placement edits: BLE location and atom-to-cell metadata.
#include "design/vesk_terminals.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

void VESK_AMU::set_ble_location(CDB_ATOM_NODE* atom, int x, int y) {
  VESK_ASSERT(x != -1 && y != -1);
  int old_x = -1, old_y = -1;
  // A record is made only with tracking on, a full previous location and a real move; an atom's
  // first placement, or a move to where it already sits, leaves nothing to undo.
  if (is_tracking_enabled() && atom->get_eplace_location(old_x, old_y) && old_x != -1 && old_y != -1 &&
      (old_x != x || old_y != y))
    add_change(new VESK_CTREE_BLE_LOCATION_RECORD(atom, x, y, old_x, old_y));
  vesk_set_eplace_location(VESK_DESIGN::Get(), atom, x, y, false);
}

void VESK_AMU::swap_iterms_a2c(CDB_ATOM_ITERM* first, CDB_ATOM_ITERM* second) {
  if (is_tracking_enabled()) add_change(new VESK_CTREE_ITERMS_A2C_SWAP(first, second));
  swap_iterms_a2c_impl(first, second);
}

// Moves the metadata from whichever iterm holds it to the other, so a second call restores the
// start and the same call serves as undo. With both or neither holding it, nothing changes.
void VESK_AMU::swap_iterms_a2c_impl(CDB_ATOM_ITERM* first, CDB_ATOM_ITERM* second) {
  if (!m_lab_mgr) return;
  const bool on_first = m_lab_mgr->has_a2c_metadata(first);
  if (on_first == m_lab_mgr->has_a2c_metadata(second)) return;
  CDB_ATOM_ITERM* from = on_first ? first : second;
  CDB_ATOM_ITERM* to = on_first ? second : first;
  m_lab_mgr->set_a2c_metadata(to);
  m_lab_mgr->clear_a2c_metadata(from);
}
