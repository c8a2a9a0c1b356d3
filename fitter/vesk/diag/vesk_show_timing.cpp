/*
 * Prints timing views of atoms. The cell view shows the timing netlist's input and buried nodes of
 * an atom's cell, with the edges that stay within the atom. The table view shows, per pin, the
 * margin, cost, worst setup slack, hold slack and routed delay range. vesk_get_iterm_delays walks
 * an input's hop chain for every model and corner and returns the smallest and largest of four
 * delay sums in picoseconds. The clock-skew forms reduce each clock edge's four delays to one
 * signed skew, and they need the design's timing API and vesk_racad_mgr(). The table and skew
 * forms need VESK_DESIGN::Get(), while the cell view needs only the accessories' timing netlist.
 */
#include "diag/vesk_show_timing.h"

#include <algorithm>
#include <cstdlib>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_debug.h"
#include "diag/vesk_lookup.h"
#include "diag/vesk_show_common.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "skew/vesk_racad.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"

namespace {

// INT_MAX serves as the starting minimum in vesk_get_iterm_delays and as the hold slack shown for
// a terminal without a timing node.
constexpr int NO_NODE = 0x7fffffff;

// The atom that a node's terminal belongs to; null for a node without one.
const CDB_ATOM_NODE* terminal_owner(const TDB_NODE* node) {
  if (node->get_iterm()) return node->get_iterm()->get_my_node();
  if (node->get_oterm()) return node->get_oterm()->get_my_node();
  return nullptr;
}

// The node's fanout edges that stay inside the atom (or reach a node without
// a terminal), with their delays in the order d1, d3, d2, d4.
void show_inner_edges(const TDB_NETLIST& tdb, const TDB_NODE& node, const CDB_ATOM_NODE* atom) {
  for (int id : node.fanout_ids()) {
    const TDB_EDGE* edge = tdb.get_edge(id);
    if (!edge) continue;
    const TDB_NODE* dst = edge->get_dst_node();
    const CDB_ATOM_NODE* owner = dst ? terminal_owner(dst) : nullptr;
    // Edges to another atom's terminal are skipped; edges to a node without a terminal, or with a
    // null destination, are kept.
    if (owner && owner != atom) continue;
    const TDB_4_DELAYS d = edge->get_4_delays();
    vesk_show_line("      Edge %10d: dst_node: %10d : [%5d %5d %5d %5d]", id, dst ? dst->get_id() : -1, d.max_rise,
                   d.max_fall, d.min_rise, d.min_fall);
  }
}

int hold_slack(const VESK_DESIGN& design, TDB_NODE* node) {
  // Hold slack is computed only at the post-route strategy; every other strategy shows 0.
  if (design.m_strategy != VESK_POST_ROUTE) return 0;
  return node ? sta_get_node_worst_hold_slack(node, true) : NO_NODE;
}

}  // namespace

void vesk_show_atom_timing(CDB_ATOM_NODE* atom) {
  if (!atom) return;
  // Position uses the estimate, so outside a call the heading shows [-1, -1].
  vesk_show_atom_heading(atom, vesk_atom_xy_by_estimate(atom));
  const TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  const TDB_NETLIST_CELL* cell = tdb ? tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id())) : nullptr;
  if (!cell) {
    vesk_show_line("No TDB_CELL found.");
    return;
  }
  vesk_show_line("  Input Nodes {");
  for (int id : cell->input_ids()) {
    const TDB_NODE* node = tdb->get_node(id);
    // Inputs whose terminal belongs to another atom are skipped, so only the atom's own pins
    // print.
    if (!node || !node->get_iterm() || node->get_iterm()->get_my_node() != atom) continue;
    vesk_show_line("    Node %d (%s) {", id, node->get_iterm()->get_wysiwyg_port_name());
    show_inner_edges(*tdb, *node, atom);
    vesk_show_line("    }");
  }
  vesk_show_line("  }");
  // The buried block is left out entirely when the cell has no buried nodes.
  if (!cell->buried_empty()) {
    vesk_show_line("  Burried Nodes {");
    for (int id : cell->buried_ids()) {
      const TDB_NODE* node = tdb->get_node(id);
      if (!node) continue;
      vesk_show_line("    Node %d {", id);
      show_inner_edges(*tdb, *node, atom);
      vesk_show_line("    }");
    }
    vesk_show_line("  }");
  }
  vesk_show_line("}");
}

void vesk_show_atom_timing_by_id(unsigned id) { vesk_show_by_id(id, vesk_show_atom_timing); }

void vesk_show_atom_timing_all(CDB_ATOM_NODE* atom) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_TDB_API* api = design ? design->m_tdb_api.get() : nullptr;
  if (!atom || !api) return;
  vesk_show_line("Atom: %d  (%s)  %s {", static_cast<int>(atom->get_id()),
                 design->get_location_name(static_cast<int>(atom->get_location_index())), atom->get_string_hpath());
  VESK_WNS_MAP wns_map;
  // The WNS map is filled once and shared by every margin lookup in the table.
  api->get_wns_map(wns_map);
  vesk_show_line("%-16s  %-6s  %-5s  %-5s  %-5s  %-5s  %-5s  %s", " # Pin", "Margin", "Cost", "Wns", "Hold", "Min",
                 "Max", "Src");
  vesk_show_line(" Iterm {");
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    TDB_NODE* node = api->get_iterm_node(iterm);
    // Undriven inputs and inputs on the clock network are left out; an input without a timing node
    // still prints, with cost 0 and, post-route, hold INT_MAX.
    if (!source || (node && sta_is_node_in_clock_network(node))) continue;
    const std::pair<int, int> delays = vesk_get_iterm_delays(iterm);
    vesk_show_line("    %-12s  %-6d  %-5d  %-5d  %-5d  %-5d  %-5d  [ %s ] %s", vesk_iterm_full_name(iterm, false),
                   api->get_iterm_margin(iterm, wns_map), node ? api->get_node_wns_cost(node) : 0,
                   api->get_iterm_worst_slack(iterm), hold_slack(*design, node), delays.first, delays.second,
                   design->get_location_name(static_cast<int>(source->get_my_node()->get_location_index())),
                   vesk_oterm_full_name(source, false));
  }
  vesk_show_line(" }");
  vesk_show_line(" Oterm {");
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    // Outputs with no flattened fanout are skipped.
    if (!oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) continue;
    // Looked up through the API's own timing netlist rather than the accessories' netlist.
    TDB_NODE* node = api->m_tdb_netlist->get_tdb_node_from_oterm(oterm);
    vesk_show_line("    %-12s  %-6d  %-5d  %-5d  %-5d", vesk_oterm_full_name(oterm, false),
                   api->get_oterm_margin(oterm, wns_map), node ? api->get_node_wns_cost(node) : 0,
                   api->get_oterm_worst_slack(oterm), hold_slack(*design, node));
  }
  vesk_show_line("}\n");
}

std::pair<int, int> vesk_get_iterm_delays(CDB_ATOM_ITERM* iterm) {
  std::pair<int, int> range{NO_NODE, 0};
  TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  // With no timing netlist or no input, the result is {INT_MAX, 0}, an empty range.
  if (!tdb || !iterm) return range;
  const TDB_RE_HOP_MANAGER& hops = tdb->get_re_hop_manager();
  for (const auto& [model, corner] : tdb->get_corner_manager().models_and_corners()) {
    const TDB_RE_HOP_DELAYS& delays = tdb->get_re_hop_delays(corner);
    float a = 0, b = 0, c = 0, d = 0;
    for (int hop = hops.get_re_hop_for_iterm(iterm); hop != TDB_RE_HOP_MANAGER::INVALID_ID;
         hop = hops.get_parent(hop)) {
      const TDB_RE_HOP& record = delays.get_re_hop(hop);
      // An inverting hop swaps both pairs of sums before adding, so each sum keeps following one
      // edge polarity; for example an inverted hop turns a=10, b=20 into a=20, b=10, then adds
      // delays[2] and delays[3].
      if (record.inverted) {
        std::swap(a, b);
        std::swap(c, d);
      }
      a += record.delays[2];
      b += record.delays[3];
      c += record.delays[0];
      d += record.delays[1];
    }
    // All four sums of every corner widen one shared range, so the result is the minimum and
    // maximum over all models and corners.
    for (float sum : {a, b, c, d}) {
      const int ps = vesk_seconds_to_ps(sum);
      range.first = std::min(range.first, ps);
      range.second = std::max(range.second, ps);
    }
  }
  return range;
}

int vesk_clock_edge_skew(const TDB_4_DELAYS& delays) {
  const int values[] = {delays.max_rise, delays.min_rise, delays.max_fall, delays.min_fall};
  const int largest = *std::max_element(std::begin(values), std::end(values));
  const int smallest = *std::min_element(std::begin(values), std::end(values));
  // Mixed-sign delays count as zero skew; otherwise the value with the larger magnitude is
  // returned with its sign. For example {5, 3, 7, 2} gives 7, {-5, -3, -7, -2} gives -7, and {4,
  // -1, 2, 3} gives 0.
  if (largest > 0 && smallest < 0) return 0;
  return std::abs(largest) > std::abs(smallest) ? largest : smallest;
}

void vesk_show_clock_skews(const VESK_TDB_API& tdb, const CDB_ATOM_NODE* atom) {
  for (const TDB_EDGE* edge : tdb.get_clock_edges(atom))
    vesk_show_line("Clock %s: skew %d", edge->get_src_node()->get_string_name(0),
                   vesk_clock_edge_skew(edge->get_4_delays()));
}

void vesk_show_flop_clock_skew(CDB_ATOM_NODE* atom) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Prints nothing unless the atom, the design context, its timing API and the racad manager all
  // exist.
  if (atom && design && design->m_tdb_api && vesk_racad_mgr()) vesk_show_clock_skews(*design->m_tdb_api, atom);
}

void vesk_show_netlist_clock_skew(TDC_INCR_WNS_DOMAIN* domain) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!design || !design->m_tdb_api || !vesk_racad_mgr()) return;
  // A null domain, or one marked as covering all domains, prints every local atom; otherwise only
  // atoms that the API places in the domain are printed.
  const bool all_domains = !domain || domain->is_all_domains();
  for (const CDB_ATOM_NODE* atom : design->m_atom_netlist->nodes(CDB_TRAVERSE::LOCAL))
    if (all_domains || design->m_tdb_api->atom_has_domain(atom, domain, true))
      vesk_show_clock_skews(*design->m_tdb_api, atom);
}
