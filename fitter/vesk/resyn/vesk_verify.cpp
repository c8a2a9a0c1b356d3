/*
 * Checks that a LUT rewrite kept its function, using a BDD manager and a variable table made fresh
 * for each call. Each side starts from the function of its root LUT, then composes the other
 * listed LUTs into it, each replacing the variable of its own output. The two results are then
 * compared. The table and manager are freed before the result is returned.
 */
#include "resyn/vesk_verify.h"

#include "bdd/bdd_zbdd.h"
#include "cdb/cdb_atom_node.h"
#include "resyn/vesk_vars.h"
#include "util/vesk_message.h"

// Only the first variable whose source is an output of `lut` is replaced; atom_bdd makes or reuses
// variables for the LUT's own inputs.
bool VESK_VERIFY::compose(BDD_ZBDD& fn, CDB_ATOM_NODE* lut) const {
  for (const VESK_VARS_ITEM* var : m_vars->vars()) {
    if (!var->m_source || var->m_source->get_my_node() != lut) continue;
    BDD_ZBDD g;
    m_vars->atom_bdd(&g, lut);
    fn = fn.Compose(var->m_index, g);
    return true;
  }
  return false;
}

bool VESK_VERIFY::verify(const std::vector<CDB_ATOM_NODE*>& old_nodes, const std::vector<CDB_ATOM_NODE*>& new_nodes) {
  if (old_nodes.empty() || new_nodes.empty()) return false;
  m_bdd_mgr = new BDD_ZBDD_MGR(100, 50000, 1000, false, false);
  m_bdd_mgr->disable_reorder();
  // A null WNS map means no margins are read and every variable keeps zero values.
  m_vars = new VESK_VARS(nullptr, m_bdd_mgr, 0, false);
  bool composable = true;
  bool ret = false;
  {
    BDD_ZBDD fn1, fn2;
    if (m_verbose) m_vars->print_node(old_nodes.front(), "ROOT NODE");
    m_vars->atom_bdd(&fn1, old_nodes.front());
    for (size_t i = 1; i < old_nodes.size() && composable; ++i) {
      if (m_verbose) m_vars->print_node(old_nodes[i], "EXPAND NODE");
      composable = compose(fn1, old_nodes[i]);
    }
    if (m_verbose) m_vars->print_node(new_nodes.back(), "NEW LUT");
    m_vars->atom_bdd(&fn2, new_nodes.back());
    // Walks from the second-to-last node down to the first. For three nodes it composes
    // new_nodes[1] and then new_nodes[0].
    for (size_t i = new_nodes.size() - 1; i-- > 0 && composable;) {
      if (m_verbose) m_vars->print_node(new_nodes[i], "NEW LUT");
      composable = compose(fn2, new_nodes[i]);
    }
    ret = composable && fn1 == fn2;
    if (!ret) {
      vesk_print_message(2, "Verification FAILED");
      vesk_print_message(2, "fn1 support:");
      m_vars->print_support(fn1);
      vesk_print_message(2, "fn2 support:");
      m_vars->print_support(fn2);
    } else if (m_verbose) {
      vesk_print_message(2, "Verification SUCCEEDED");
      m_vars->print_support(fn1);
    }
  }
  delete m_vars;
  m_vars = nullptr;
  delete m_bdd_mgr;
  m_bdd_mgr = nullptr;
  // A non-composable list returns before the assert, so `m_fatal` applies only to an actual
  // difference.
  if (!composable) return false;
  if (m_fatal) VESK_ASSERT(ret);
  return ret;
}
