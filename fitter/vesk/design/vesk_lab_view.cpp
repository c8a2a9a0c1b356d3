// The LABs as the passes see them: the placer's LAB manager while there is a
// placer; after routing a view built from the atoms' locations, rebuilt when
// the change manager has moved atoms since.
#include "cdb/cdb_atom_netlist.h"
#include "dev/dmgr_utility.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"

FMAIN_LAB_MANAGER* VESK_DESIGN::lab_view() {
  if (m_lab_mgr) return m_lab_mgr;
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  if (!get_routing() || !m_atom_netlist || !device) return nullptr;
  // A view: the routed delays stay, nothing is re-estimated.
  if (!m_lab_view) m_lab_view = std::make_unique<FMAIN_LAB_MANAGER>(get_family(), false);
  if (m_lab_view_stale) {
    m_lab_view->load_placement(*m_atom_netlist, *device);
    m_lab_view_stale = false;
  }
  return m_lab_view.get();
}
