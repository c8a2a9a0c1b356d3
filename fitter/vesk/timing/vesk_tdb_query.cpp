// Timing queries: terminal to node, WNS maps, margins, worst slacks, clock
// domains of registers and the most critical fanout.
#include <algorithm>
#include <cmath>

#include "cdb/cdb_atom_node.h"
#include "fmain/fmain_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "timing/vesk_wns_compare.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"

// Answers timing questions against m_tdb_netlist: which timing node stands for a term, per-domain
// WNS maps and their sums, margins against a caller-supplied WNS map, worst slacks, the clock
// domains at a register, and the most critical fanout pin or output. get_wns_map commits pending
// changes before reading the analyser. The margin, domain and critical-fanout queries instead
// assert that nothing is pending, so callers fetch a map first and then pass it to them.
// Minimum-taking queries start from TDB_NOTHING_MEASURED, which is what a term with no timing node
// reports.
int vesk_get_wns_cost(const VESK_WNS_MAP& map) {
  int sum = 0;
  // Positive words are clamped to 0, so only failing domains add to the sum. For example, costs
  // -5, 3 and -2 give -7.
  for (const auto& [key, values] : map) sum += std::min(0, values[0]);
  return sum;
}

int vesk_get_wns_sum(const VESK_WNS_MAP& map) {
  int sum = 0;
  for (const auto& [key, values] : map) sum += std::min(0, values[1]);
  return sum;
}

bool vesk_compare_wns_maps(const VESK_WNS_MAP& a, const VESK_WNS_MAP& b, int* diff) {
  // Maps of different sizes are unequal at once, and *diff is left unchanged.
  if (a.size() != b.size()) return false;
  bool equal = true;
  for (const auto& [domain, values] : a) {
    auto other = b.find(domain);
    // A domain that b does not have counts as a difference.
    if (other != b.end() && other->second[0] == values[0]) continue;
    // Without diff, the first difference returns false. With diff, every domain is checked and the
    // differences are added to the caller's existing *diff value, which is not reset here.
    if (!diff) return false;
    *diff += other != b.end() ? std::abs(values[0] - other->second[0]) : values[0];
    equal = false;
  }
  return equal;
}

namespace {
// Minimum of the WNS words of a node map, the all-domains entry included.
int worst_of_node_map(TDB_NODE* node, int none) {
  const VESK_WNS_MAP map = sta_get_node_wns_map(node, true);
  // An empty map returns the caller's `none` value. This is why node queries report TDB_NOT_SET
  // while term queries report TDB_NOTHING_MEASURED.
  if (map.empty()) return none;
  int worst = TDB_NOTHING_MEASURED;
  for (const auto& [key, values] : map) worst = std::min(worst, values[1]);
  return worst;
}

bool is_clock_input(const CDB_ATOM_ITERM* iterm) { return iterm->get_port_type() == DB_CLOCK; }

bool is_non_global(const CDB_ATOM_ITERM* iterm) {
  const int type = iterm->get_global_type();
  // Both "none" and "local" global types count as non-global.
  return type == CDB_ATOM_ITERM_GLOBAL_NONE || type == CDB_ATOM_ITERM_GLOBAL_LOCAL;
}

// The register output's timing node of a register atom, or null.
TDB_NODE* register_output_node(const TDB_NETLIST* netlist, const CDB_ATOM_NODE* atom) {
  if (!atom->is_ff()) return nullptr;
  const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
  return q ? netlist->get_tdb_node_from_oterm(q) : nullptr;
}
}  // namespace

// Pending new atoms mean the timing netlist has not yet caught up with the netlist.
void VESK_TDB_API::assert_committed() const { VESK_ASSERT(m_new_atoms.empty()); }

TDB_NODE* VESK_TDB_API::get_iterm_node(const CDB_ATOM_ITERM* iterm) const {
  const CDB_ATOM_NODE* atom = iterm ? iterm->get_my_node() : nullptr;
  const TDB_NETLIST_CELL* cell = atom ? m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) : nullptr;
  if (!cell) return nullptr;
  // Scans the cell's input nodes for the one carrying this iterm. A null iterm, a missing cell or
  // no match all give null.
  for (int id : cell->input_ids()) {
    TDB_NODE* node = m_tdb_netlist->get_node(id);
    if (node && node->get_iterm() == iterm) return node;
  }
  return nullptr;
}

void VESK_TDB_API::get_wns_map(VESK_WNS_MAP& map) {
  // Committing first makes the map reflect every edit notified so far.
  commit_changes();
  map = sta_get_wns_map(m_tdb_netlist);
}

int VESK_TDB_API::get_domain_wns(const TDC_INCR_WNS_DOMAIN& domain) {
  VESK_WNS_MAP map;
  get_wns_map(map);
  auto it = map.find(domain);
  // Returns word 1, the WNS, for the domain, or TDB_NOTHING_MEASURED if the domain is absent.
  return it == map.end() ? TDB_NOTHING_MEASURED : it->second[1];
}

int VESK_TDB_API::get_iterm_margin(const CDB_ATOM_ITERM* iterm, const VESK_WNS_MAP& map) const {
  assert_committed();
  TDB_NODE* node = get_iterm_node(iterm);
  return node ? sta_get_min_margin(map, node, true) : TDB_NOTHING_MEASURED;
}

int VESK_TDB_API::get_oterm_margin(const CDB_ATOM_OTERM* oterm, const VESK_WNS_MAP& map) const {
  assert_committed();
  TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
  return node ? sta_get_min_margin(map, node, true) : TDB_NOTHING_MEASURED;
}

int VESK_TDB_API::get_atom_margin(const CDB_ATOM_NODE* atom, const VESK_WNS_MAP& map) const {
  assert_committed();
  const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
  int margin = TDB_NOTHING_MEASURED;
  if (!cell) return margin;
  // Takes the minimum over all output nodes; register atoms then also take their data input
  // margins into account.
  for (int id : cell->output_ids())
    if (TDB_NODE* node = m_tdb_netlist->get_node(id)) margin = std::min(margin, sta_get_min_margin(map, node, true));
  if (atom->is_ff()) margin = std::min(margin, get_flop_input_margin(atom, map));
  return margin;
}

int VESK_TDB_API::get_flop_input_margin(const CDB_ATOM_NODE* atom, const VESK_WNS_MAP& map) const {
  VESK_ASSERT(atom->is_ff());
  assert_committed();
  const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
  int margin = TDB_NOTHING_MEASURED;
  if (!cell) return margin;
  for (int id : cell->input_ids()) {
    TDB_NODE* node = m_tdb_netlist->get_node(id);
    const CDB_ATOM_ITERM* iterm = node ? node->get_iterm() : nullptr;
    // Clock inputs and global inputs are left out of a register's input margin.
    if (iterm && !is_clock_input(iterm) && is_non_global(iterm))
      margin = std::min(margin, sta_get_min_margin(map, node, true));
  }
  return margin;
}

int VESK_TDB_API::get_iterm_worst_slack(const CDB_ATOM_ITERM* iterm) const {
  TDB_NODE* node = get_iterm_node(iterm);
  return node ? worst_of_node_map(node, TDB_NOTHING_MEASURED) : TDB_NOTHING_MEASURED;
}

int VESK_TDB_API::get_oterm_worst_slack(const CDB_ATOM_OTERM* oterm) const {
  TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
  return node ? worst_of_node_map(node, TDB_NOTHING_MEASURED) : TDB_NOTHING_MEASURED;
}

int VESK_TDB_API::get_node_worst_slack(TDB_NODE* node) const {
  return node ? worst_of_node_map(node, TDB_NOT_SET) : TDB_NOT_SET;
}

int VESK_TDB_API::get_atom_input_worst_slack(const CDB_ATOM_NODE* atom) const {
  int worst = TDB_NOTHING_MEASURED;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (!is_clock_input(iterm)) worst = std::min(worst, get_iterm_worst_slack(iterm));
  return worst;
}

int VESK_TDB_API::get_atom_output_worst_slack(const CDB_ATOM_NODE* atom) const {
  int worst = TDB_NOTHING_MEASURED;
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) worst = std::min(worst, get_oterm_worst_slack(oterm));
  return worst;
}

int VESK_TDB_API::get_atom_worst_slack(const CDB_ATOM_NODE* atom) const {
  return std::min(get_atom_output_worst_slack(atom), get_atom_input_worst_slack(atom));
}

int VESK_TDB_API::get_node_wns_cost(TDB_NODE* node) const {
  return vesk_get_wns_cost(sta_get_node_wns_map(node, true));
}

int VESK_TDB_API::get_flop_domain_index(const CDB_ATOM_NODE* atom) const {
  if (!atom->is_ff()) return -1;
  const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
  // A register whose output has no fanout has no domain, and -1 is returned.
  TDB_NODE* node = q && q->has_fanout() ? m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr;
  if (!node) return -1;
  // Returns word 2 of the first key, in map order, that is not the all-domains entry.
  for (const auto& [key, values] : sta_get_node_wns_map(node, true))
    if (!key.is_all_domains()) return key[2];
  return -1;
}

void VESK_TDB_API::get_flop_domains(const CDB_ATOM_NODE* atom, std::vector<TDC_INCR_WNS_DOMAIN>& out) const {
  TDB_NODE* q_node = register_output_node(m_tdb_netlist, atom);
  if (!q_node) return;
  const auto q_domains = sta_tdb_node_get_domain_vec(q_node);
  // The output node's domains are appended in reverse order.
  out.insert(out.end(), q_domains.rbegin(), q_domains.rend());
  const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
  VESK_ASSERT(cell != nullptr);
  for (int id : cell->input_ids()) {
    TDB_NODE* node = m_tdb_netlist->get_node(id);
    if (!node || !node->get_iterm() || is_clock_input(node->get_iterm())) continue;
    const auto domains = sta_tdb_node_get_domain_vec(node);
    for (auto it = domains.rbegin(); it != domains.rend(); ++it)
      if (out.empty() || !(*it == out.front())) out.push_back(*it);
  }
}

bool VESK_TDB_API::node_has_domain(TDB_NODE* node, const TDC_INCR_WNS_DOMAIN* domain, bool flag) const {
  assert_committed();
  return sta_tdb_node_has_domain(node, domain, flag);
}

bool VESK_TDB_API::atom_has_domain(const CDB_ATOM_NODE* atom, const TDC_INCR_WNS_DOMAIN* domain, bool flag) const {
  TDB_NODE* q_node = register_output_node(m_tdb_netlist, atom);
  // Non-registers and registers with no output timing node return false.
  if (!q_node) return false;
  if (node_has_domain(q_node, domain, flag)) return true;
  const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
  VESK_ASSERT(cell != nullptr);
  for (int id : cell->input_ids()) {
    TDB_NODE* node = m_tdb_netlist->get_node(id);
    if (node && node->get_iterm() && !is_clock_input(node->get_iterm()) && node_has_domain(node, domain, flag))
      return true;
  }
  return false;
}

namespace {
// The candidate with the strictly smallest margin; the first wins a tie.
CDB_ATOM_ITERM* most_critical_iterm(const std::vector<TDB_NODE*>& candidates, TDB_NODE*& out_node,
                                    const VESK_WNS_MAP& map) {
  CDB_ATOM_ITERM* best = nullptr;
  int best_margin = TDB_NOTHING_MEASURED;
  out_node = nullptr;
  for (TDB_NODE* node : candidates) {
    CDB_ATOM_ITERM* iterm = vesk_node_iterm(node);
    if (!iterm) continue;
    const int margin = sta_get_min_margin(map, node, true);
    // The first candidate with an iterm is always taken, and later ones replace it only on a
    // strictly smaller margin, so ties keep the earlier one.
    if (!best || margin < best_margin) {
      best = iterm;
      best_margin = margin;
      out_node = node;
    }
  }
  return best;
}
}  // namespace

CDB_ATOM_ITERM* VESK_TDB_API::get_critical_fanout_iterm(const CDB_ATOM_OTERM* oterm, TDB_NODE*& out_node,
                                                        const VESK_WNS_MAP& map) const {
  out_node = nullptr;
  assert_committed();
  std::vector<TDB_NODE*> nodes;
  // The fanout is read through the driver's single internal node when there is one.
  get_oterm_fanout_nodes(oterm, nodes);
  return most_critical_iterm(nodes, out_node, map);
}

CDB_ATOM_ITERM* VESK_TDB_API::get_critical_fanout_node(TDB_NODE* node, TDB_NODE*& out_node,
                                                       const VESK_WNS_MAP& map) const {
  out_node = nullptr;
  assert_committed();
  std::vector<TDB_EDGE*> edges;
  vesk_get_fanout_iterm_edges(node, edges);
  std::vector<TDB_NODE*> nodes;
  // Candidates are the destination pins of the input-pin fanout edges.
  for (TDB_EDGE* edge : edges) nodes.push_back(edge->get_dst_node());
  return most_critical_iterm(nodes, out_node, map);
}

CDB_ATOM_OTERM* VESK_TDB_API::get_worst_margin_oterm(const CDB_ATOM_NODE* atom, TDB_NODE*& out_node,
                                                     const VESK_WNS_MAP& map) const {
  out_node = nullptr;
  assert_committed();
  CDB_ATOM_OTERM* best = nullptr;
  int best_margin = TDB_NOTHING_MEASURED;
  for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
    TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
    if (!node) continue;
    const int margin = sta_get_min_margin(map, node, true);
    // Same rule as the fanout search: the first output is kept on ties.
    if (!best || margin < best_margin) {
      best = oterm;
      best_margin = margin;
      out_node = node;
    }
  }
  return best;
}

void VESK_TDB_API::get_oterm_fanout_nodes(const CDB_ATOM_OTERM* oterm, std::vector<TDB_NODE*>& out) const {
  TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
  if (!node) return;
  // When the output reaches its loads through a single internal node, the fanout is read from that
  // node instead.
  if (TDB_EDGE* unique = vesk_get_unique_fanout_edge(node)) node = unique->get_dst_node();
  for (TDB_EDGE* edge : node->fanout_edges()) out.push_back(edge->get_dst_node());
}

TDB_EDGE* VESK_TDB_API::get_data_ic_fanin_edge(TDB_NODE* node) const {
  for (TDB_EDGE* edge : node->fanin_edges()) {
    TDB_NODE* src = edge->get_src_node();
    // Returns the first edge that is used for tdc, is interconnect, and whose source lies outside
    // the clock network.
    if (edge->is_for_tdc() && vesk_is_ic_edge(edge) && src && !sta_is_node_in_clock_network(src)) return edge;
  }
  return nullptr;
}

int VESK_TDB_API::get_connection_delay_ps() const {
  // A cached delay under the key {0, 0, 0, 0} takes priority over the placer.
  if (m_anno)
    if (const int* cached = m_anno->cached_delay({0, 0, 0, 0})) return *cached;
  const FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
  // Converts seconds to rounded picoseconds: 1.234e-10 s becomes 123 ps.
  if (facade) return static_cast<int>(roundf(facade->intra_lab_delay() * 1e12f));
  // After routing: only sources without a location ask, and a routed design has none.
  vesk_print_message(2, "No placer: intra-location connection delay taken as 0 ps");
  return 0;
}
