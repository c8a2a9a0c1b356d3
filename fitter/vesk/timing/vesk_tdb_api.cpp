// Construction and teardown of the timing interface.
#include "timing/vesk_tdb_api.h"

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tracker.h"
#include "dev/dev_family.h"
#include "dev/dmgr_utility.h"
#include "fdi/fdi_timing_model.h"
#include "fmain/fmain_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "fitcc/fitcc_env.h"
#include "amm/amm_atom_mod_manager.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_strategy.h"
#include "lesto/lesto_recompile.h"
#include "pti/pti_delay_annotator.h"
#include "lchip/lchip_vimo_manager.h"
#include "redb/cdb_re_routing_incremental_db.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "tdc/tdc_incr.h"
#include "zcu/cdb_db_entries.h"
#include "zcu/zcu_framework.h"
#include "util/vesk_message.h"

// Orders atoms by id alone, so two atoms with one id count as equal and a set keyed by this keeps
// only the first one inserted.
bool VESK_ATOM_ID_LESS::operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const {
  return a->get_id() < b->get_id();
}

// Compares through the owning atom, so two output terminals of one atom are equivalent and a set
// keyed by this keeps only the first of them.
bool VESK_OTERM_ATOM_LESS::operator()(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const {
  return a->get_my_node()->get_id() < b->get_my_node()->get_id();
}

VESK_TDB_API::VESK_TDB_API(FITCC_ENV* env, CDB_ATOM_NETLIST* netlist, VESK_STRATEGY_TYPE type,
                           bool use_vcm, const VESK_OPTIONS* options)
    : m_fitcc_env(env), m_netlist(netlist), m_facade(env->get_cmp()), m_strategy(type) {
  m_saved_tdc_tainting = env->get_tdc_tainting_enabled();

  m_is_post_route = vesk_is_post_route_strategy(type);
  m_is_racad = type == VESK_SKEW_BASED_RACAD;
  m_report_fmax_per_phase = cfg_is_on("report_fmax_per_phase", false);
  m_no_show_fmax = cfg_is_on("vesk_no_show_fmax", false);
  // Tainting defaults to on for the post-route strategies and off for the rest, unless the
  // configuration sets it.
  m_use_tdc_taint = cfg_is_on("vesk_use_tdc_taint", m_is_post_route);
  m_disable_incr_timing_for_taint = cfg_is_on("vesk_disable_incr_timing_for_taint", false);
  m_use_enhanced_u2b2_incr_mode = cfg_is_on("vesk_use_enhanced_u2b2_incr_mode", true);

  TDC_ACCESSORIES* accessories = tdc_get_accessories();
  m_tdb_netlist = accessories ? accessories->get_tdb_netlist() : nullptr;
  VESK_ASSERT(m_tdb_netlist);

  // Without routing there is no slot use and no routing record to keep.
  CDB_CHIP_DB_ENTRY* chip = env->get_chip_db_entry();
  // The slot manager and routing record exist only post-route, without the change manager, on a
  // chip that has routing; otherwise both stay null and the code that uses them is skipped.
  if (m_is_post_route && !use_vcm && chip && chip->get_routing()) {
    m_vimo_manager = std::make_unique<LCHIP_VIMO_MANAGER>(chip);
    m_vimo_manager->initialize(true, false, false, false);
    if (m_use_enhanced_u2b2_incr_mode) {
      m_incr_routing_db = std::make_unique<CDB_RE_ROUTING_INCREMENTAL_DB>(chip->get_routing());
      m_incr_routing_db->reset();
    }
  }

  // RACAD takes this path only when the options also ask for RACAD; timing is then enabled on all
  // corners and host tainting is switched off before the corner switch.
  if (m_is_post_route || (m_is_racad && options && options->strategy == VESK_SKEW_BASED_RACAD)) {
    TDC_INCR::enable_timing_on_all_corners(m_tdb_netlist, m_facade, true, false);
    env->set_tdc_tainting_enabled(false);
    switch_to_default_corner();
  }

  // Created after any corner switch, so the incremental timer starts on the corner chosen above.
  m_tdc_incr = TDC_INCR::create_tdc_incr(netlist, m_tdb_netlist, m_facade);
  if (!m_is_post_route) m_anno = std::make_unique<VESK_ANNO>(m_facade, m_tdb_netlist, type);
  m_tracker = std::make_unique<VESK_TRACKER>(m_tdb_netlist);
  if (!use_vcm) {
    m_delay_annotator = std::make_unique<PTI_DELAY_ANNOTATOR>(m_facade, true);
    m_delay_annotator->m_reestimate_connections = !m_is_post_route;
  }
  AMM_ATOM_MOD_UTILITY* amu = env->get_algorithm_independent_amu();
  // With tainting, only pre-route stages scan for SLM LUTs; without it, the seen-atom attribute
  // may be made, and its presence later makes the destructor run port mapping instead of a commit.
  if (m_use_tdc_taint) {
    if (!m_is_post_route) m_has_slm_luts = scan_for_slm_luts();
  } else if (type == VESK_POST_APL_BLE || type == VESK_PRE_APL_BLE ||
             (cfg_is_on("vesk_u2b2_all_stage", true) && !LESTO_RECOMPILE_OP::is_recompile_place_fixup_vesk())) {
    m_seen_atoms = std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("seen", amu);
  }
  AMM_ATOM_MOD_MANAGER::get(false)->prepare_for_modifications();
  m_dont_touch = std::make_unique<AMM_ATOM_ATTR_SPARSE<TIMING_DONT_TOUCH_REASON>>("Timing Dont-touch", amu);
  // The don't-touch attribute is filled over the whole netlist as soon as it exists, before any
  // pass can query it.
  mark_timing_dont_touch(netlist);
  if (type == VESK_POST_APL_BLE && m_facade->get_family() != DEV_FAMILY_SOLBRIGHT)
    m_tdc_incr->set_port_mapping_mode(true);

  if (m_is_post_route || m_is_racad) {
    if (use_vcm) sta_dont_ie_if_changes_unsupported_by_increm_update(true);
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const int dev_timing_model_enum = DMGR_UTILITY::get_loaded_timing_model_enum(0);
    VESK_ASSERT(dev_timing_model_enum != DEV_TIMING_MODEL_INVALID);
    m_fdi_timing_model = FDI_TIMING_MODEL::get_timing_model(device->get_basic_info()->get_device_enum(), 0,
                                                            dev_timing_model_enum, nullptr, nullptr, false, false,
                                                            true);
  } else {
    sta_disable_edge_delay_callback_i_know_what_im_doing();
  }
}

// Stops at the first combinational cell the LAB manager reports as SLM; false when there is no
// facade or LAB manager.
bool VESK_TDB_API::scan_for_slm_luts() const {
  FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
  const FMAIN_LAB_MANAGER* labs = facade ? facade->get_lab_mgr() : nullptr;
  if (!labs) return false;
  for (const CDB_ATOM_NODE* atom : m_netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_lcell_comb() && labs->lut_is_slm(atom)) return true;
  return false;
}

void VESK_TDB_API::switch_to_default_corner() {
  TDB_CORNER_MANAGER& corners = m_tdb_netlist->get_corner_manager();
  const auto model = TDB_TIMING_MODEL::create_default_timing_model(m_fitcc_env->get_cmp(), 0, false);
  // Nothing changes and nothing is printed when the current corner already equals the default
  // model.
  if (*model == *corners.get_current_corner()) return;
  vesk_print_message(2, "Changing post route default corner from '%s' -> '%s'",
                     corners.get_current_corner_string().c_str(), model->get_debug_string().c_str());
  corners.change_corner(*model);
}

VESK_TDB_API::~VESK_TDB_API() {
  // The seen-atom port-mapping run stands in for the commit; only when no seen-atom attribute
  // exists is the pending batch committed.
  if (m_seen_atoms) {
    run_seen_atom_port_mapping(*m_seen_atoms);
    m_seen_atoms.reset();
  } else {
    commit_changes();
  }
  // Helpers are released before the global STA settings are restored; the incremental timer and
  // device timing model go last.
  m_tracker.reset();
  m_anno.reset();
  m_delay_annotator.reset();
  m_vimo_manager.reset();
  m_incr_routing_db.reset();
  if (m_is_post_route || m_is_racad) {
    sta_dont_ie_if_changes_unsupported_by_increm_update(false);
    m_fitcc_env->set_tdc_tainting_enabled(m_saved_tdc_tainting);
  } else {
    sta_reenable_edge_delay_callback();
  }
  m_fdi_timing_model.reset();
  m_tdc_incr.reset();
}
