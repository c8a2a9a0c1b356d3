// The resynthesis engine's construction and its per-candidate bracket.
#include "resyn/vesk_resyn.h"

#include <algorithm>

#include "cfg/cfg.h"
#include "h/vesk_design.h"
#include "resyn/vesk_divisor.h"
#include "resyn/vesk_vars.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

// Takes the timing API, the LUT width and the placement-fixup flag from the design and reads the
// option flags. The compat flag's option name depends on the strategy: the pre-APL BLE strategy
// reads vesk_pre_apl_csyn_compat and every other strategy reads vesk_resyn_csyn_compat, both off
// by default.
VESK_RESYN::VESK_RESYN(int max_area_cost, bool area_mode)
    : m_max_area_cost(max_area_cost), m_area_mode(area_mode) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  m_tdb = design->m_tdb_api.get();
  m_num_data_ports = design->m_max_lut_inputs;
  m_place_fixup = design->m_recompile_place_fixup;
  m_csyn_compat = design->m_strategy == VESK_PRE_APL_BLE ? cfg_is_on("vesk_pre_apl_csyn_compat", false)
                                                         : cfg_is_on("vesk_resyn_csyn_compat", false);
  m_charz_use_fdi = cfg_is_on("vesk_resyn_charz_use_fdi", true);
  m_fix_fdi_query = cfg_is_on("vesk_resyn_fix_fdi_query", true);
  m_allow_slm = cfg_is_on("vesk_resyn_allow_slm", true);
}

// These hold only if every begin was matched by an end, which empties the containers and nulls the
// three per-candidate objects.
VESK_RESYN::~VESK_RESYN() {
  VESK_ASSERT(m_used_divisors.empty());
  VESK_ASSERT(m_expand_nodes.empty());
  VESK_ASSERT(m_bdd_mgr == 0);
  VESK_ASSERT(m_vars == 0);
  VESK_ASSERT(m_div == 0);
}

// Resets the per-candidate counters and creates the manager first, because the divisor engine and
// the variable table are both built on it.
void VESK_RESYN::begin(CDB_ATOM_NODE* root, const VESK_WNS_MAP* wns_map) {
  m_kept_luts = 0;
  m_expanded_luts = 0;
  m_new_luts = 0;
  m_ref_margin = 0;
  m_function_nodes = 0;
  m_begin_time = std::chrono::steady_clock::now();
  m_wns_map = wns_map;
  m_bdd_mgr = new BDD_ZBDD_MGR(100, 50000, 1000, false, false);
  m_bdd_mgr->disable_reorder();
  m_div = new VESK_DIVISOR(m_bdd_mgr);
  m_vars = new VESK_VARS(wns_map, m_bdd_mgr, m_verbose, m_csyn_compat);
  // The reference margin is measured only when the root has a single combinational output with a
  // timing node and a WNS map is given; otherwise it stays 0, and accepts compares against that.
  const CDB_ATOM_OTERM* out = VESK_DESIGN::Get()->single_comb_out(root);
  TDB_NODE* node = out && m_tdb ? m_tdb->m_tdb_netlist->get_tdb_node_from_oterm(out) : nullptr;
  if (node && wns_map) {
    m_tdb->assert_committed();
    m_ref_margin = sta_get_min_margin(*wns_map, node, true);
  }
}

// Statistics are added only while a bracket is open (m_div set), so an end without a begin, or a
// second end, adds nothing to m_costs.
void VESK_RESYN::end() {
  if (m_div) {
    ++m_costs.candidates;
    m_costs.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin_time).count();
    m_costs.function_nodes += m_function_nodes;
    m_costs.max_function_nodes = std::max(m_costs.max_function_nodes, m_function_nodes);
    m_costs.peak_bound_nodes += m_div->m_peak_bound_nodes;
    m_costs.max_peak_bound_nodes = std::max(m_costs.max_peak_bound_nodes, m_div->m_peak_bound_nodes);
    m_costs.cover_lookups += m_div->m_lookups;
    m_costs.cover_hits += m_div->m_hits;
  }
  // The functions go before their manager.
  m_used_divisors.clear();
  m_expand_nodes.clear();
  // The variable table and the divisor engine were built on the manager, so they are deleted
  // before it.
  delete m_vars;
  m_vars = nullptr;
  delete m_div;
  m_div = nullptr;
  delete m_bdd_mgr;
  m_bdd_mgr = nullptr;
  m_wns_map = nullptr;
}
