// Cone expansion: the root's function grows by the most critical fan-in LUTs
// until a limit would be broken, then every boundary signal is priced as if
// it reached a new LUT at the root's position directly.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "resyn/vesk_divisor.h"
#include "resyn/vesk_resyn.h"
#include "resyn/vesk_vars.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
constexpr int MAX_ABSORPTIONS = 20;
}  // namespace

// Skips variables that are absorbed, flagged, globally driven, not comb outputs, not rewritable or
// clocked, and in area mode those that area_expand_ok rejects. The rest are ranked by delay plus
// margin, lowest first, and on a tie the first one in the support is kept.
VESK_VARS_ITEM* VESK_RESYN::pick_expansion(const std::vector<int>& support) const {
  VESK_VARS_ITEM* pick = nullptr;
  long long best = 0;
  for (int id : support) {
    VESK_VARS_ITEM* var = m_vars->vars()[id];
    CDB_ATOM_OTERM* oterm = var->m_source;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (var->m_expanded || var->m_flag || vesk_has_global_input(node, true) || !oterm->is_used_as(DB_COMB_OUT) ||
        !is_resyn_lut(node))
      continue;
    if (!is_clock_free(node)) {
      vesk_print_message(2, "SKIP LUT driven by clock: %s", VESK_DESIGN::Get()->get_node_hpath(node).c_str());
      continue;
    }
    if (m_area_mode && !area_expand_ok(oterm)) continue;
    VESK_ASSERT(oterm->has_fanout(CDB_TRAVERSE::LOCAL));
    VESK_ASSERT(oterm == node->get_output_term_by_type(::DB_COMB_OUT));
    const long long cost = static_cast<long long>(var->m_delay) + var->m_margin;
    if (!pick || cost < best) {
      pick = var;
      best = cost;
    }
  }
  return pick;
}

// The root is recorded first. Up to 20 times the most critical fan-in LUT's function is
// substituted for its variable, and a step is committed only if the result stays within m_max_vars
// signals and m_max_literals ISOP literals. Then margins are adjusted, use counts are cleared and
// the divisor bounds are set from the final function.
bool VESK_RESYN::expand(CDB_ATOM_NODE* root) {
  if (m_verbose) m_vars->print_node(root, "ROOT NODE");
  m_expand_nodes.push_back(root);
  BDD_ZBDD f;
  m_vars->build_bdd(&f, root, 0, 0, 0, false);
  std::vector<int> support;
  f.build_support(support);
  while (m_expanded_luts < MAX_ABSORPTIONS && !support.empty()) {
    VESK_VARS_ITEM* var = pick_expansion(support);
    if (!var) break;
    // Example: 2 local fanouts but only 1 use inside the cone means the LUT must stay, so it
    // counts in m_kept_luts and in area_cost.
    const bool keep = var->m_local_fanouts > var->m_uses;  // loads outside the cone
    CDB_ATOM_NODE* node = var->m_source->get_my_node();
    BDD_ZBDD g;
    m_vars->build_bdd(&g, node, var->m_delay, var->m_a, var->m_b, keep);
    const BDD_ZBDD composed = f.Compose(var->m_index, g);
    std::vector<int> grown;
    composed.build_support(grown);
    // A limit ends the expansion with the function from before the step.
    if (static_cast<int>(grown.size()) > m_max_vars) break;
    int cubes = 0, literals = 0;
    m_div->isop(composed, composed, cubes, literals);
    if (literals > m_max_literals) break;
    f = composed;
    support = std::move(grown);
    var->m_expanded = true;
    m_expand_nodes.push_back(node);
    if (m_verbose) m_vars->print_node(node, "EXPAND NODE");
    if (keep) ++m_kept_luts;
    ++m_expanded_luts;
  }
  adjust_margins(root);
  for (VESK_VARS_ITEM* var : m_vars->vars()) var->m_uses = 0;
  m_div->set_bounds(f);
  m_function_nodes = f.size();
  // Timed from begin, so the setup done in begin is included.
  m_costs.expand_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin_time).count();
  // In area mode a cone with no absorbed LUT cannot save area.
  if (m_area_mode && m_expanded_luts == 0) return false;
  return m_vars->all_inputs_timed();
}

// Only boundary variables with a source are adjusted. Their margin is raised by their old delay
// and lowered by the connection straight to the root: with place fixup that is the larger of m_a
// and m_b, otherwise an estimate. Example: 200 + 150 - 90 = 260.
void VESK_RESYN::adjust_margins(CDB_ATOM_NODE* root) {
  for (VESK_VARS_ITEM* var : m_vars->vars()) {
    if (var->m_expanded || !var->m_source) continue;
    const int connection = m_place_fixup ? std::max(var->m_a, var->m_b)
                                         : estimate_connection_delay(var->m_source->get_my_node(), root, var->m_iterm);
    var->m_margin += var->m_delay - connection;
  }
}

// Compat mode prices connections at 0. Outside the pre-APL BLE strategy both nodes need placement
// locations, else the default delay is used. LAB hints are filled only with the option on and a
// LAB manager, and excluded LABs count as none.
int VESK_RESYN::estimate_connection_delay(CDB_ATOM_NODE* source, CDB_ATOM_NODE* root, CDB_ATOM_ITERM* iterm) const {
  if (m_csyn_compat) return 0;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_DELAY_HINT hint;
  if (design->m_strategy != VESK_PRE_APL_BLE &&
      (!source->get_eplace_location(hint.x1, hint.y1) || !root->get_eplace_location(hint.x2, hint.y2)))
    return m_default_conn_delay;
  if (m_fix_fdi_query && design->m_lab_mgr) {
    const FMAIN_LAB_MANAGER* labs = design->m_lab_mgr;
    const auto lab_of = [labs](const CDB_ATOM_NODE* atom, int& lab, int& ale) {
      lab = labs->lab_of_atom(atom, &ale);
      if (lab != -1 && labs->is_lab_excluded(lab)) lab = -1;
    };
    lab_of(source, hint.src_lab, hint.src_ale);
    lab_of(root, hint.sink_lab, hint.sink_ale);
  }
  hint.iterm = iterm;
  VESK_ASSERT(m_tdb->m_anno);
  VESK_EDGE_DELAY delays;
  return m_tdb->m_anno->estimate_connection_delay(hint, delays);
}

bool VESK_RESYN::area_expand_ok(CDB_ATOM_OTERM* oterm) const {
  const CDB_ATOM_NODE* node = oterm->get_my_node();
  // The source must have exactly one local fanout, so that absorbing it can remove it.
  if (!node || oterm->get_number_of_local_fanouts() != 1) return false;
  const std::vector<VESK_VARS_ITEM*>& vars = m_vars->vars();
  // Start from the variables that would remain: the table less those already absorbed and less
  // this one. Example: 7 variables with 2 absorbed gives 4, two new input sources bring it to 6,
  // which fits a 6-input LUT.
  int count = static_cast<int>(vars.size()) - m_expanded_luts - 1;
  for (int k = 0; k < m_num_data_ports; ++k) {
    const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_DATAA + k);
    const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    if (!source) continue;
    if (std::none_of(vars.begin(), vars.end(), [source](const VESK_VARS_ITEM* v) { return v->m_source == source; }))
      ++count;
  }
  const bool good = count <= m_num_data_ports;
  if (m_verbose)
    vesk_print_message(2, "If expand %s expect var_cnt = %d (%s)", VESK_DESIGN::Get()->get_oterm_name(oterm).c_str(),
                       count, good ? "good" : "bad");
  return good;
}
