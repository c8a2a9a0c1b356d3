// The modification context: singleton, change tree and global-signal types.
#include "h/vesk_amu.h"

#include "amm/amm_atom_mod_utility.h"
#include "zcu/cdb_db_entries.h"
#include "cfg/cfg.h"
#include "core/vesk_startup.h"
#include "dev/dev_family.h"
#include "timing/vesk_anno.h"
#include "modify/vesk_ctree.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "place/lab_manager.h"
#include "tdb/tdb_edge.h"
#include "tdc/tdc_incr.h"
#include "tdc/tdc_accessories.h"
#include "fitcc/fitcc_env.h"
#include "pti/pti_dem.h"
#include "h/vesk_design.h"
#include "sta/sta.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {
// The one instance. create_instance and destroy_instance are its only writers, and Get returns
// null outside that window.
VESK_AMU* g_amu = nullptr;
}

void VESK_AMU::create_instance(bool use_dem) {
  // A second create while an instance exists keeps the first one and ignores the new use_dem.
  if (!g_amu) g_amu = new VESK_AMU(use_dem);
}

void VESK_AMU::destroy_instance() {
  // Deleting null does nothing, so destroy may run without a prior create.
  delete g_amu;
  g_amu = nullptr;
}

VESK_AMU* VESK_AMU::Get() { return g_amu; }

VESK_AMU::VESK_AMU(bool use_dem)
    : m_atom_delete_use_flag(cfg_is_on("vesk_atom_delete_use_flag", false)) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  m_routing = design->m_chip_db_entry ? design->m_chip_db_entry->get_routing() : nullptr;
  m_fitcc_design = design->m_fitcc_design;
  m_lab_mgr = design->m_lab_mgr;
  // The change manager works on a routed design only; without routing the
  // edits go the direct way.
  if (design->m_use_vcm && m_routing) {
    start_change_manager(design);
  } else {
    m_amm_util = design->m_fitcc_env->get_algorithm_independent_amu();
    m_amm_util->set_edit_mode(false);
  }
  m_tdb_api = design->m_tdb_api.get();
  // Unless skipped, timing is committed and fully updated before any edit, so later incremental
  // updates start from current results.
  if (m_tdb_api && !skips_timing_refresh(design)) refresh_timing(design->m_strategy);
  if (use_dem) m_dem = PTI_DEM::get_instance(design->m_fitcc_env->get_cmp(), 0);
}

bool VESK_AMU::skips_timing_refresh(const VESK_DESIGN* design) {
  const int family = design->get_family();
  const int s = design->m_strategy;
  // True only when the global skip flag is set, the family is neither of the two named, and the
  // strategy is one of the five listed. For example, VESK_POST_ROUTE on another family with the
  // flag on skips the refresh.
  return vesk_post_route_skip_sta_update && family != DEV_FAMILY_MORROWDALE && family != DEV_FAMILY_VARNEL &&
         (s == VESK_POST_ROUTE || s == VESK_POST_ROUTE_EARLY || s == VESK_POST_ROUTE_GREEDY_SKEW ||
          s == VESK_POST_ROUTE_GLOBAL_SKEW || s == VESK_SKEW_BASED_RACAD);
}

void VESK_AMU::refresh_timing(int strategy) {
  m_tdb_api->commit_changes();
  if (strategy != VESK_SKEW_BASED_RACAD && tdc_get_accessories()) tdc_get_accessories()->prepare_full_update();
  const bool all_corners = m_tdb_api->m_is_post_route || m_tdb_api->m_is_racad;
  if (!m_tdb_api->m_anno) {
    sta_full_update_timing(all_corners);
    return;
  }
  // Every edge starts from an estimate, or in delta mode from the host's
  // delay with its distance to the estimate remembered.
  m_tdb_api->m_tdc_incr->set_enabled(false);
  m_tdb_api->m_anno->annotate_all_edges();
  sta_full_update_timing(all_corners);
  m_tdb_api->m_tdc_incr->set_enabled(true);
}

void VESK_CONNECTION::reset_destination(CDB_ATOM_ITERM* load) {
  dst_atom = nullptr;
  // Both port types are set to the enumeration's largest value rather than a real port. The driver
  // fields are left as they were.
  dst_port_type = dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
  dst_port_type2 = dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
  dst_port_index = 0;
  iterm = load;
}

VESK_AMU::~VESK_AMU() {
  // With a change manager, the tree is dropped without the emptiness checks below.
  if (m_vcm) {
    // The change manager owns undo: pending edits go with it (which closes
    // the pending window), and the tree holds no records.
    m_vcm.reset();
    m_tdb_api->set_vcm_pending_changes(false);
    m_ctree.reset();
    return;
  }
  // Without a change manager, destruction requires that no markers are held and no tracked
  // deletion is pending.
  VESK_ASSERT(!is_tracking_enabled());
  VESK_ASSERT(m_deleted_nodes.empty());
  if (m_ctree) {
    const VESK_CTREE& tree = *m_ctree;
    const auto is_empty = [&tree] { return tree.is_empty(); };
    VESK_ASSERT(is_empty() && sta_get_incremental_updatability() == STA_INCREMENTAL_UPDATABILITY::SUPPORTED_MODIFICATIONS);
    m_ctree.reset();
  }
  // Flagged deletions are finished before edit mode is switched back on.
  if (m_atom_delete_use_flag) m_amm_util->finish_flagged_deletions();
  m_amm_util->set_edit_mode(true);
}

VESK_CTREE* VESK_AMU::ctree() {
  if (!m_ctree) m_ctree = std::make_unique<VESK_CTREE>(m_vcm != nullptr);
  return m_ctree.get();
}

bool VESK_AMU::is_tracking_enabled() const { return m_ctree && m_ctree->has_markers(); }

void VESK_AMU::add_change(VESK_CTREE_CHANGE* change) { ctree()->add_change(change); }

void VESK_AMU::mark_deleted(CDB_ATOM_NODE* atom, bool deleted) {
  if (deleted)
    m_deleted_nodes.insert(atom);
  else
    m_deleted_nodes.erase(atom);
}

// --- global-signal types

namespace {
// Type 3 is not global; it is remembered as 0.
int remembered_type(const CDB_ATOM_ITERM* iterm) {
  const int type = iterm->get_global_type();
  // CDB_ATOM_ITERM_GLOBAL_LOCAL is stored as 0, so it compares equal to no global type.
  return type == CDB_ATOM_ITERM_GLOBAL_LOCAL ? 0 : type;
}
}  // namespace

void VESK_AMU::save_iterm_global(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* driver) {
  if (!driver) driver = iterm->get_source(CDB_TRAVERSE::LOCAL);
  const int type = remembered_type(iterm);
  // The first save for a driver fixes that driver's type. An input whose type differs gets its own
  // entry, holding driver and type, and only its first such save counts.
  if (!m_oterm_global_types.contains(driver)) m_oterm_global_types.insert(driver, type);
  if (m_oterm_global_types[driver] != type && !m_iterm_global_types.contains(iterm))
    m_iterm_global_types.insert(iterm, {driver, type});
}

void VESK_AMU::save_oterm_global(CDB_ATOM_OTERM* driver) {
  if (CDB_ATOM_ITERM* load = driver->get_first_fanout(CDB_TRAVERSE::LOCAL)) save_iterm_global(load, driver);
}

bool VESK_AMU::saved_iterm_global(const CDB_ATOM_ITERM* iterm, int& type) const {
  const auto it = m_iterm_global_types.find(const_cast<CDB_ATOM_ITERM*>(iterm));
  // The entry is ignored if the input is now driven by another source than when it was saved.
  if (it == m_iterm_global_types.end() || it->second.first != iterm->get_source(CDB_TRAVERSE::LOCAL))
    return false;
  type = it->second.second;
  return true;
}

int VESK_AMU::saved_oterm_global(const CDB_ATOM_OTERM* driver) const {
  const auto it = m_oterm_global_types.find(const_cast<CDB_ATOM_OTERM*>(driver));
  return it == m_oterm_global_types.end() ? 0 : it->second;
}

void VESK_AMU::restore_global(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* driver) {
  int type = 0;
  // Example: driver saved as 1 and input saved as 2 from that driver gives 2. If the input has
  // since moved to another driver, that driver's saved type is used, or 0 if none was saved.
  iterm->set_global(saved_iterm_global(iterm, type) ? type : saved_oterm_global(driver));
}

// --- timing

bool VESK_AMU::tainting() const { return m_tdb_api && m_tdb_api->m_use_tdc_taint; }

// This and tainting() never both hold, and both are false without a timing database.
bool VESK_AMU::immediate_timing() const { return m_tdb_api && !m_tdb_api->m_use_tdc_taint; }

TDB_NODE* VESK_AMU::timing_source_of(const CDB_ATOM_ITERM* iterm) const {
  TDB_NODE* node = m_tdb_api ? m_tdb_api->get_iterm_node(iterm) : nullptr;
  // A null at any step gives a null result.
  const TDB_EDGE* edge = node ? vesk_get_net_fanin_edge(node) : nullptr;
  return edge ? edge->get_src_node() : nullptr;
}

void VESK_AMU::annotate_input_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm) {
  if (m_tdb_api && m_tdb_api->m_anno) m_tdb_api->m_anno->annotate_input_edges(atom, iterm);
}

void VESK_AMU::annotate_output_edges(const CDB_ATOM_NODE* atom, const std::vector<CDB_ATOM_ITERM*>* sinks) {
  if (m_tdb_api && m_tdb_api->m_anno) m_tdb_api->m_anno->annotate_output_edges(atom, nullptr, sinks);
}

std::pair<int, int> VESK_AMU::ale_refresh_before(const CDB_ATOM_NODE* atom) {
  int ale = -1;
  // lab is -1 without a lab manager, for an atom in no lab, or for an excluded lab. ale keeps -1
  // if the lookup does not set it.
  int lab = m_lab_mgr ? m_lab_mgr->lab_of_atom(atom, &ale) : -1;
  if (lab != -1 && m_lab_mgr->is_lab_excluded(lab)) lab = -1;
  if (VESK_DESIGN::Get()->m_strategy == VESK_POST_QUENCH && m_lab_mgr) m_lab_mgr->note_ale_change(lab, ale);
  return {lab, ale};
}

void VESK_AMU::ale_refresh_after(std::pair<int, int> lab_ale) {
  // Takes the pair from ale_refresh_before, once the edit is done.
  if (m_tdb_api) m_tdb_api->reannotate_lab_slot_inputs(lab_ale);
}
