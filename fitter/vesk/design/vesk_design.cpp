/*
 * Builds the design object that the passes share. The constructor gathers the fitter environment,
 * netlist, device and placement views and option flags, takes routing handles or the VPR facade
 * depending on the strategy, then fills the design-wide sets that its queries consult. A single
 * instance lives behind a file-level pointer: it is created by vesk_create_design, reached through
 * VESK_DESIGN::Get and destroyed by vesk_delete_design. When the report is on, the destructor
 * writes the c-cycle totals. LAB location tests use the device's location types and, for one type,
 * a lazily built grid of LUT-RAM positions.
 */
#include "h/vesk_design.h"

#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "cut/cut_lcell_util.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_atom_attr.h"
#include "dev/dev_family.h"
#include "dev/dmgr_utility.h"
#include "dev/dygr_die_info.h"
#include "dev/vimo_util.h"
#include "fitcc/fitcc_device.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "place/place_db.h"
#include "tdc/tdc_accessories.h"
#include "lesto/lesto_recompile.h"
#include "util/vesk_message.h"
#include "zhd/zhd.h"

namespace {
// Null until vesk_create_design runs and again after vesk_delete_design; Get returns it unchecked.
VESK_DESIGN* g_design = nullptr;

// True if any partition of the top design is reconfigurable; false without a root or a design.
bool has_reconfigurable_partition() {
  ZHD_ROOT* root = ZHD_ROOT::get();
  ZHD_DESIGN* design = root ? root->get_design("") : nullptr;
  if (!design) return false;
  for (ZHD_PARTITION* partition : design->get_partitions())
    if (partition->is_reconfigurable()) return true;
  return false;
}
}  // namespace

VESK_DESIGN::VESK_DESIGN(VESK_STRATEGY_TYPE strategy, VESK_OPTIONS options)
    : m_strategy(strategy), m_options(options) {
  m_disable_retime_in_pr = cfg_is_on("vesk_disable_retime_in_pr", true);
  m_ccycle_hybrid_retiming = cfg_is_on("vesk_rtm_enable_ccycle_hybrid_retiming", false);
  // A post-route strategy reads the VCM option and later the route info. Any other strategy takes
  // the VPR facade, whose LAB manager the modifiability checks use.
  const bool post_route = vesk_is_post_route_strategy(strategy);
  if (post_route) {
    m_use_vcm = cfg_is_on("vesk_use_vcm", true);
  } else {
    m_facade = FMAIN_ENV::get_vpr_facade();
  }
  if (m_disable_retime_in_pr)
    vesk_print_message(2, "VESK retimer is disabled in Partial Reconfiguration");
  m_recompile_place_fixup = LESTO_RECOMPILE_OP::is_recompile_place_fixup_vesk();
  m_post_route_full_reroute = cfg_is_on("vesk_post_route_full_reroute", true);

  // Without a fitcc environment the design, chip entry, netlist and AMU are not fetched, and
  // get_family reports an invalid family.
  m_fitcc_env = FITAPI_FITCC::get_ptr_to_fitcc_env();
  if (m_fitcc_env) {
    m_fitcc_design = m_fitcc_env->get_design();
    m_chip_db_entry = m_fitcc_env->get_chip_db_entry();
    m_atom_netlist = m_chip_db_entry->get_atom_netlist();
    m_rfpar_enabled = CUT_DEV_VIMO_UTIL::is_rfpar_enabled(m_fitcc_env->get_cmp(), m_atom_netlist);
    m_vimo_family =
        VIMO::is_vimo_family(static_cast<DEV_FAMILY_ENUM>(m_fitcc_env->get_base_family_code()));
    m_amu = m_fitcc_env->get_algorithm_independent_amu();
  }
  // Every family's LUTs take the host mask's full input count.
  m_max_lut_inputs = CDB_LUTMASK::max_num_inputs;
  m_max_lut_data_ports = CUT_LCELL_UTIL::max_data_inputs(get_family());
  // The c-cycle report needs both the option (default on) and the family's c-cycle trait.
  m_ccycle_report = cfg_is_on("vesk_rtm_enable_ccycle_report", true) &&
                    DEV_FAMILY_MANAGER().test_trait_of(static_cast<DEV_FAMILY_ENUM>(get_family()),
                                                       DEV_FAMILY_TRAIT_CCYCLE_REPORT);
  m_lab_mgr = m_facade ? m_facade->get_lab_mgr() : nullptr;
  m_has_pr_partition = has_reconfigurable_partition();
  m_has_facade = m_facade != nullptr;
  if (DEV_DEVICE* device = DMGR_UTILITY::get_current_device()) {
    m_die_info = device->get_die_info();
    m_place_info = m_die_info->get_place_info();
    if (post_route) m_route_info = m_die_info->get_route_info();
  }
  if (post_route) {
    if (PLACE_DB* place_db = PLACE_DB::get()) place_db->update(false);
  }
  // Registers that each LAB reports as rfpar registers are gathered only after quench, with rfpar
  // enabled and a LAB manager present.
  if (m_rfpar_enabled && strategy == VESK_POST_QUENCH && m_lab_mgr) {
    std::vector<CDB_ATOM_NODE*> regs;
    for (int lab = 0; lab < m_lab_mgr->num_labs(); ++lab) {
      regs.clear();
      m_lab_mgr->lab_rfpar_regs(lab, regs);
      for (const CDB_ATOM_NODE* reg : regs) m_rfpar_regs.insert(reg);
    }
  }
  // The timing API is built before the collections below because collect_clock_driver_locations
  // reads its timing netlist.
  if (m_fitcc_env && tdc_get_accessories())
    m_tdb_api = std::make_unique<VESK_TDB_API>(m_fitcc_env, m_atom_netlist, strategy, m_use_vcm, &m_options);
  // For post-route strategies with the report on, the totals that earlier stages wrote are read
  // here, so each domain's maximum starts from them.
  if (post_route && m_ccycle_report) read_ccycle_counts();
  // Both collections walk the netlist, so they are skipped when there is none.
  if (m_atom_netlist) {
    collect_mixed_fanout_atoms();
    collect_clock_driver_locations();
  }
}

VESK_DESIGN::~VESK_DESIGN() {
  // The per-domain count attributes are released first; the report reads only the maximum and
  // read-total maps.
  m_ccycle_attrs.clear();
  if (m_ccycle_report) write_ccycle_report();
}

// Built once, so a non-empty grid returns at once. Each cell, indexed [x][y] over the device's nx
// by ny, is 1 where a LUT-RAM atom has an eplace location and 0 elsewhere.
void VESK_DESIGN::build_location_grid() {
  if (!m_lutram_grid.empty()) return;
  const FITCC_DEVICE* device = m_fitcc_env->get_device();
  const int nx = device->get_nx();
  const int ny = device->get_ny();
  m_lutram_grid.assign(nx, std::vector<unsigned char>(ny, 0));
  for (const CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    int x = 0, y = 0;
    if (!atom->is_lutram() || !atom->get_eplace_location(x, y)) continue;
    VESK_ASSERT(x >= 0 && x < nx);
    VESK_ASSERT(y >= 0 && y < ny);
    m_lutram_grid[x][y] = 1;
  }
}

bool VESK_DESIGN::is_lab_location(int x, int y) {
  // The location type of sub-location 0 decides. The listed types always count as LAB locations;
  // one other type counts only where no LUT-RAM sits, and testing it builds the grid.
  switch (m_fitcc_env->get_device()->get_physical_location_type(x, y, 0)) {
    case 7:
    case 557:
    case 558:
    case 594:
    case 644:
      return true;
    case 645:
      build_location_grid();
      return m_lutram_grid[x][y] == 0;
    default:
      return false;
  }
}

VESK_DESIGN* VESK_DESIGN::Get() { return g_design; }

int VESK_DESIGN::get_family() const {
  return m_fitcc_env ? m_fitcc_env->get_cmp()->get_family() : DEV_FAMILY_INVALID;
}

void vesk_create_design(VESK_STRATEGY_TYPE strategy, VESK_OPTIONS options) {
  // A second call while a design exists is ignored and keeps the first strategy and options.
  if (!g_design) g_design = new VESK_DESIGN(strategy, options);
}

void vesk_delete_design() {
  // The pointer is reset so that Get returns null and a later create builds a fresh design.
  delete g_design;
  g_design = nullptr;
}
