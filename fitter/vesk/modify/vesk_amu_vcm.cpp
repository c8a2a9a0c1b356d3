// Change-manager mode of the modification context: start-up, the LAB
// sub-location table, implement, checkpoints and restore.
#include <algorithm>
#include <tuple>

#include "cdb/cdb_hier.h"
#include "dev/dev_family.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

// Creates the change manager before anything that reads it; the sub-location table is built last
// because it copies the manager's sub-location info.
void VESK_AMU::start_change_manager(const VESK_DESIGN* design) {
  m_vcm = std::make_unique<VCM>(3, true, *FITAPI_FITCC::get_ptr_to_fitcc_env());
  // Clock skew legality is held only on the Morrowdale family.
  if (design->get_family() == DEV_FAMILY_MORROWDALE)
    m_clock_skew_legality = std::make_unique<VCM_CLOCK_SKEW_LEGALITY>(m_vcm->get_clock_skew_legality());
  m_vcm->set_implement_sta_option(0);
  m_vcm->setup_router_config("vesk", {});
  build_lab_sublocation_table();
}

// Appends the manager's entries, sorts them by index, type, z and half, and records each (index,
// half, type) key's first position and count: three entries of one key at 5, 6 and 7 give {5, 3}.
void VESK_AMU::build_lab_sublocation_table() {
  for (const auto& [z, info] : m_vcm->get_lab_sublocation_info()) m_lab_sublocations.push_back(info);
  std::sort(m_lab_sublocations.begin(), m_lab_sublocations.end(),
            [](const LAB::LAB_SUBLOCATION_INFO& a, const LAB::LAB_SUBLOCATION_INFO& b) {
              return std::tie(a.index, a.type, a.z, a.half) < std::tie(b.index, b.type, b.z, b.half);
            });
  // A run starts at the first entry of its key; the sort keeps a key's
  // entries together.
  for (int k = 0; k < int(m_lab_sublocations.size()); ++k) {
    const LAB::LAB_SUBLOCATION_INFO& info = m_lab_sublocations[size_t(k)];
    const VCM_LAB_VIMO_KEY key{info.index, info.half, info.type};
    if (m_lab_z_map.find(key) == m_lab_z_map.end()) m_lab_z_map[key] = {k, 0};
    ++m_lab_z_map[key].second;
  }
}

void VESK_AMU::open_pending_window() { m_tdb_api->set_vcm_pending_changes(true); }

VCM_RESULT VESK_AMU::implement_vcm_changes(VCM_IMPLEMENT_ARGS* args) {
  VESK_ASSERT(m_vcm != nullptr);
  // With nothing pending, a default result comes back without calling the manager.
  if (!m_tdb_api->has_vcm_pending_changes()) return {};
  VCM_RESULT result = m_vcm->implement(args);
  // A success counts as VCM_STATUS_TIMING_ROUTING when STA cannot update incrementally for
  // supported modifications.
  if (result.status == VCM_STATUS_SUCCESS &&
      sta_get_incremental_updatability() != STA_INCREMENTAL_UPDATABILITY::SUPPORTED_MODIFICATIONS)
    result.status = VCM_STATUS_TIMING_ROUTING;
  // Any status other than success leaves changes pending, so the checkpoint calls assert until an
  // implement succeeds or a restore clears the flag.
  m_tdb_api->set_vcm_pending_changes(result.status != VCM_STATUS_SUCCESS);
  return result;
}

uint64_t VESK_AMU::get_vcm_checkpoint() const {
  // Checkpoints may be taken only when no changes are left unimplemented.
  VESK_ASSERT(!m_tdb_api->has_vcm_pending_changes());
  return m_vcm->get_checkpoint_id();
}

void VESK_AMU::clear_vcm_checkpoints() {
  VESK_ASSERT(!m_tdb_api->has_vcm_pending_changes());
  m_vcm->clear_checkpoint_data();
}

VCM_RESTORE_RESULT VESK_AMU::restore_vcm_checkpoint(uint64_t id) {
  // The flag is cleared before the restore, so the restored state counts as implemented.
  m_tdb_api->set_vcm_pending_changes(false);
  // The registers the restore itself touches never enter the record.
  const bool tracking = m_tdb_api->m_track_changed_flops;
  if (tracking) {
    m_tdb_api->reset_changed_flops();
    m_tdb_api->track_changed_flops(false, false);
  }
  VCM_RESTORE_RESULT result = m_vcm->restore_checkpoint(id);
  // Placement is marked changed, and timing is committed and updated, before flop tracking
  // resumes, so those updates are not recorded either.
  VESK_DESIGN::Get()->note_placement_changed();
  m_tdb_api->commit_changes();
  sta_increm_update_timing();
  // Tracking resumes only if it was on before.
  if (tracking) m_tdb_api->track_changed_flops(true, true);
  return result;
}

void VESK_AMU::return_to_vcm_checkpoint(uint64_t id) {
  restore_vcm_checkpoint(id);
  // If STA is no longer at SUPPORTED_MODIFICATIONS after the restore, its updatability is reset.
  if (sta_get_incremental_updatability() != STA_INCREMENTAL_UPDATABILITY::SUPPORTED_MODIFICATIONS)
    sta_reset_incremental_updatability();
}

void VESK_AMU::connect_iterm_vcm(const VCM_CONNECTION& connection) {
  m_vcm->connect(connection);
  // Opens the pending window, so the next implement applies the connection.
  open_pending_window();
}

void VESK_AMU::place_vimo_register_vcm(unsigned gid, CDB_ATOM_OTERM* clk_oterm, bool inverted) {
  // A clock entering a hierarchy is the net outside; a boundary input
  // without a driver leaves the clock as it is.
  if (const CDB_ATOM_ITERM* boundary = cdb_hier_get_equivalent_iterm(clk_oterm))
    if (CDB_ATOM_OTERM* outside = boundary->get_source(CDB_TRAVERSE::FLATTEN)) clk_oterm = outside;
  // After resolution, the clock driver must be on a non-hierarchical node.
  VESK_ASSERT(!::cdb_is_hierarchical(clk_oterm->get_my_node()));
  m_vcm->get_vimo_legality()->place(gid, clk_oterm, inverted, true);
  open_pending_window();
}

// Unlike place_vimo_register_vcm, this does not resolve a hierarchy boundary, so the caller passes
// a flat clock driver; only the yes-or-no part of the answer is returned.
bool VESK_AMU::can_place_vimo(unsigned gid, CDB_ATOM_OTERM* clk_oterm, bool inverted) const {
  VESK_ASSERT(!::cdb_is_hierarchical(clk_oterm->get_my_node()));
  return m_vcm->get_vimo_legality()->can_place(gid, clk_oterm, inverted, true).first;
}

std::vector<std::pair<unsigned, int>> VESK_AMU::find_all_locations_at_xy(const CDB_ATOM_NODE* atom,
                                                                        std::pair<unsigned, unsigned> xy) const {
  // The unsigned coordinates are passed as int.
  return m_vcm->find_all_locations_at_xy(atom, int(xy.first), int(xy.second));
}
