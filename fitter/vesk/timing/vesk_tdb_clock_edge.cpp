// Clock-edge delays of registers, per corner or for all corners, and the
// debug dump of all timing edges.
#include <algorithm>
#include <cstdlib>

#include "cdb/cdb_atom_node.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "sta/sta.h"
#include "tdc/tdc_incr.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"

// Only registers with a timing cell have clock edges. The clock fanin edges of every register-kind
// buried node of the cell are gathered.
std::vector<TDB_EDGE*> VESK_TDB_API::get_clock_edges(const CDB_ATOM_NODE* atom) const {
  std::vector<TDB_EDGE*> edges;
  const TDB_NETLIST_CELL* cell = atom->is_ff() ? m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) : nullptr;
  if (!cell) return edges;
  for (int id : cell->buried_ids()) {
    const TDB_NODE* node = m_tdb_netlist->get_node(id);
    if (!node || !node->has_flag(tdb_node_flag::REGISTER_KIND)) continue;
    for (TDB_EDGE* edge : node->fanin_edges(TDB_EDGE_FANIN_TYPE_CLOCK)) edges.push_back(edge);
  }
  return edges;
}

TDB_EDGE* VESK_TDB_API::get_single_clock_edge(CDB_ATOM_NODE* reg) {
  const std::vector<TDB_EDGE*> clk_edges = get_clock_edges(reg);
  if (clk_edges.empty()) return nullptr;
  // Exactly one clock edge is expected, and the atom is tracked only when one exists.
  VESK_ASSERT(clk_edges.size() == 1);
  add_tracked_atom(reg);
  return clk_edges.front();
}

int VESK_TDB_API::get_clock_edge_delay(const CDB_ATOM_NODE* reg) const {
  const std::vector<TDB_EDGE*> clk_edges = get_clock_edges(reg);
  if (clk_edges.empty()) return 0;
  VESK_ASSERT(clk_edges.size() == 1);
  const VESK_EDGE_DELAY d = clk_edges.front()->get_4_delays();
  // Returns the delay of largest magnitude, or 0 when the four values straddle zero. Examples:
  // {120, 100, 130, 90} gives 130, {-50, -10, -20, -30} gives -50, and {-20, 30, 10, 5} gives 0.
  const int hi = std::max({d.max_rise, d.min_rise, d.max_fall, d.min_fall});
  const int lo = std::min({d.max_rise, d.min_rise, d.max_fall, d.min_fall});
  if (hi > 0 && lo < 0) return 0;
  return std::abs(hi) > std::abs(lo) ? hi : lo;
}

void VESK_TDB_API::set_edge_delays(TDB_EDGE* edge, const std::vector<VESK_EDGE_DELAY>& delay_vec,
                                   bool current_corner_only, bool ideal_edge_delay) {
  // For the current corner only the last entry of delay_vec is used.
  if (current_corner_only) {
    VESK_ASSERT(delay_vec.size() > 0);
    edge->set_4_delays(delay_vec.back());
    return;
  }
  const TDB_CORNER_MANAGER& corners = m_tdb_netlist->get_corner_manager();
  const size_t num_corners = static_cast<size_t>(corners.get_num_loaded_corners());
  // One delay per loaded corner, in models_and_corners order. For an ideal edge, a single entry is
  // reused for every corner because i never advances.
  VESK_ASSERT(delay_vec.size() == num_corners || (ideal_edge_delay && delay_vec.size() == 1));
  size_t i = 0;
  for (const auto& [model, corner] : corners.models_and_corners()) {
    edge->set_4_delays(delay_vec[i], corner);
    if (!ideal_edge_delay) ++i;
  }
}

void VESK_TDB_API::set_clock_edge_delay(CDB_ATOM_NODE* reg, int delay, bool current_corner_only) {
  if (TDB_EDGE* edge = get_single_clock_edge(reg))
    set_edge_delays(edge, {{delay, delay, delay, delay}}, current_corner_only, true);
}

void VESK_TDB_API::set_clock_edge_corner_delays(CDB_ATOM_NODE* reg, const std::vector<VESK_EDGE_DELAY>& delays) {
  if (TDB_EDGE* edge = get_single_clock_edge(reg)) set_edge_delays(edge, delays, false, false);
}

void VESK_TDB_API::set_incremental_timing(bool on) {
  // Changed-flop tracking is turned off before incremental timing is toggled.
  if (m_track_changed_flops) track_changed_flops(false, false);
  m_tdc_incr->set_enabled(on);
}

void VESK_TDB_API::dump_edges() const {
  // The dump needs a committed batch.
  assert_committed();
  const VESK_WNS_MAP map = sta_get_wns_map(m_tdb_netlist);
  static const std::string k_nil = "NIL";
  for (TDB_EDGE* edge : m_tdb_netlist->get_valid_edges()) {
    TDB_NODE* src = edge->get_src_node();
    TDB_NODE* dst = edge->get_dst_node();
    bool measured = false;
    int margin = TDB_NOTHING_MEASURED;
    // The margin comes from the destination when it maps to an input terminal, and from the source
    // otherwise. Clock-network nodes and edges with nothing measured print INF.
    if (dst && vesk_node_iterm(dst)) {
      measured = !sta_is_node_in_clock_network(dst);
      if (measured) margin = sta_get_min_margin(map, dst, true);
    } else {
      measured = !(src && sta_is_node_in_clock_network(src));
      if (measured && src) margin = sta_get_min_margin(map, src, true);
    }
    const int src_id = src ? src->get_id() : -1;
    const int dst_id = dst ? dst->get_id() : -1;
    // A missing node prints as NIL with id -1.
    const std::string& src_name = src ? src->get_string_name(0) : k_nil;
    const std::string& dst_name = dst ? dst->get_string_name(0) : k_nil;
    if (measured && margin != TDB_NOTHING_MEASURED)
      vesk_print_message(2, "EDGE %-3d  delay: %-5d margin: %-5d  (%d -> %d)  (%s -> %s)", edge->get_id(),
                         edge->get_max_delay(), margin, src_id, dst_id, src_name.c_str(), dst_name.c_str());
    else
      vesk_print_message(2, "EDGE %-3d  delay: %-5d margin: INF    (%d -> %d)  (%s -> %s)", edge->get_id(),
                         edge->get_max_delay(), src_id, dst_id, src_name.c_str(), dst_name.c_str());
  }
}
