// Rerouting after routing through the change manager: one load with the
// loads sharing its pin or LAB line, and the critical part of several loads'
// reroute forests under delay budgets.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_logical_port.h"
#include "dev/dygr_route_info.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_reroute_forest.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_budget.h"
#include "vcm/vcm.h"
#include "vcm/vcm_util.h"
#include "zcu/cdb_db_entries.h"
#include "ztl/ztl_dense_hash.h"

namespace {
// The reroute set hashes an iterm by its logical port, so that its order
// follows the netlist's names rather than addresses.
struct VESK_LOGICAL_PORT_OPS {
  // The products wrap modulo 2^32 as unsigned arithmetic; equality is still pointer identity, so
  // the hash only places and orders entries.
  static uint32_t hash(const CDB_ATOM_ITERM* iterm) {
    const CDB_ATOM_LOGICAL_PORT port(iterm);
    return static_cast<uint32_t>(port.get_atom_id()) * 2443813u + port.get_port().get_id() * 9509u +
           static_cast<uint32_t>(port.get_index()) * 37u + 1033731285u;
  }
  static bool equal(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) { return a == b; }
};
using REROUTE_SET = ZTL::DENSE_HASH<CDB_ATOM_ITERM*, bool, VESK_LOGICAL_PORT_OPS>;

constexpr int NONE = VESK_REROUTE_FOREST::NONE;
// Children before parents, the leftmost leaf first.
void add_subtree(const VESK_REROUTE_FOREST& forest, int id, REROUTE_SET& set) {
  for (int child = forest.node(id).first_child; child != NONE; child = forest.node(child).next_sibling)
    add_subtree(forest, child, set);
  set[forest.node(id).value] = true;
}

// A critical node brings its whole subtree; below others the walk goes on.
void choose(const VESK_REROUTE_FOREST& forest, int first, const std::function<bool(CDB_ATOM_ITERM*)>& critical,
            REROUTE_SET& set) {
  // Walks one sibling list: for roots a and b, where a is critical and b is not but b's child c
  // is, the set gets a's whole subtree and c's subtree, while b itself stays out.
  for (int id = first; id != NONE; id = forest.node(id).next_sibling) {
    if (critical(forest.node(id).value))
      add_subtree(forest, id, set);
    else
      choose(forest, forest.node(id).first_child, critical, set);
  }
}

// An iterm with no timing node gets the largest int, so it never counts as hold-critical.
int hold_slack(const VESK_TDB_API* tdb, const CDB_ATOM_ITERM* iterm) {
  TDB_NODE* node = tdb->get_iterm_node(iterm);
  return node ? sta_get_node_worst_hold_slack(node, false) : 0x7fffffff;
}

}  // namespace

// Mode 0 reroutes only this load. Any other mode first copies this load's budgets to the loads
// sharing its pin; mode 1 then reroutes those loads, and mode 2 reroutes the loads on its LAB line
// instead.
void VESK_AMU::reroute_iterm(CDB_ATOM_ITERM* iterm, int mode, VCM_BUDGET_TABLE* budgets) {
  if (mode != 0) {
    const VESK_DESIGN* design = VESK_DESIGN::Get();
    std::vector<CDB_ATOM_ITERM*> group = design->get_shared_tlp_iterms(iterm);
    if (budgets) {
      // Held by value, so it stays valid while the loop writes the other rows.
      const std::vector<ORVIK::DELAY_BUDGET> own = (*budgets)[iterm];
      for (CDB_ATOM_ITERM* other : group)
        if (other != iterm) (*budgets)[other] = own;
    }
    if (mode == 2) group = design->get_shared_lab_line_iterms(iterm);
    for (CDB_ATOM_ITERM* other : group) m_vcm->reroute(other, false);
  }
  m_vcm->reroute(iterm, false);
  // Marks work as pending, so the next implement_vcm_changes does not return at once.
  open_pending_window();
}

bool VESK_AMU::reroute_iterms(int threshold, const std::vector<CDB_ATOM_ITERM*>& iterms, int limit) {
  VESK_REROUTE_FOREST merged;
  for (CDB_ATOM_ITERM* iterm : iterms) {
    VESK_REROUTE_FOREST forest = VCM_UTIL::get_iterm_forest_for_reroute(iterm);
    vesk_sort_siblings(forest, NONE, true);
    vesk_merge_forest(merged, forest);
  }
  REROUTE_SET set;
  choose(merged, merged.first_root(), [&](CDB_ATOM_ITERM* iterm) {
    return m_tdb_api->get_iterm_worst_slack(iterm) < threshold || hold_slack(m_tdb_api, iterm) < 0;
  }, set);
  // Nothing critical, or more than limit (for example 12 loads against a limit of 10), gives up
  // before any reroute.
  if (set.empty() || set.size() > static_cast<uint32_t>(limit)) return false;

  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Keys are copied out first, because the next loop inserts into the set it would otherwise be
  // walking; loads added for shared pins do not count against limit.
  std::vector<CDB_ATOM_ITERM*> chosen;
  for (const auto& entry : set) chosen.push_back(entry.first);
  for (CDB_ATOM_ITERM* iterm : chosen)
    for (CDB_ATOM_ITERM* shared : design->get_shared_tlp_iterms(iterm)) set[shared] = true;

  VCM_IMPLEMENT_ARGS request;
  ZTL::DENSE_HASH<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*> representative;
  for (const auto& entry : set) {
    CDB_ATOM_ITERM* iterm = entry.first;
    // Credit starts at zero for each load and is carried by the adjust callback across that load's
    // ends.
    int credit = 0;
    auto adjust = [&](CDB_ATOM_ITERM* end, ORVIK::DELAY_BUDGET& budget) {
      return vesk_adjust_reroute_budget(threshold, end, credit, budget, m_tdb_api);
    };
    // A failed budget computation abandons the whole batch before anything is rerouted.
    if (!m_tdb_api->compute_delay_budgets(iterm, static_cast<unsigned>(limit), request.budgets, adjust, false))
      return false;
    // The first load of a pin group to reach here becomes its representative; later members only
    // share its pin window.
    auto rep = representative.find(iterm);
    if (rep != representative.end()) {
      // Both rows exist before either is held: an insertion may move the table.
      request.budgets[rep->second];
      request.budgets[iterm];
      vesk_share_pin_window(request.budgets.find(rep->second)->second, request.budgets.find(iterm)->second);
      continue;
    }
    for (CDB_ATOM_ITERM* shared : design->get_shared_tlp_iterms(iterm))
      if (representative.find(shared) == representative.end()) representative[shared] = iterm;
  }
  // Mode 0, because the set already holds every pin-sharing load; each call also opens the pending
  // window that implement needs.
  for (const auto& entry : set) reroute_iterm(entry.first, 0, nullptr);
  return implement_vcm_changes(&request).status == VCM_STATUS_SUCCESS;
}
