// The smallest clock period that moving registers can give a placed design,
// on the host's own delays: the minimum period of Leiserson and Saxe with
// the inputs and outputs fixed, for the retiming report
// (scripts/retime_report.sh).
//
//   vesk_retime_bound DESIGN.blif          period, critical path and bound (ps)
//   vesk_retime_bound DESIGN.blif --unit   critical path and bound in LUT levels
//
// The graph comes from the timing graph of the loaded and placed design
// (worst corner, largest maximum delay). Every timing node is a vertex of
// delay 0 and every timing edge (interconnect or cell arc) a vertex carrying
// its delay, so a register may stand at either end of a wire or in front of
// any LUT pin. A register becomes a weight of 1 from each wire into its timed
// inputs to each wire out of its output; its clock-to-output and setup time
// are added to the period as one constant (the largest). Clock networks are
// left out, and only nodes the analyser times (an arrival and a required
// time) take part. The inputs and outputs share one retiming value; arrival
// never passes from an output back to an input. In unit mode every LUT arc
// costs 1 and everything else 0.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blif/blif_design.h"
#include "cdb/cdb_atom_node.h"
#include "design/host_design.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "sta/sta_state.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "tdc/tdc_accessories.h"

namespace {

struct GRAPH {
  struct ARC {
    int to;
    int weight;  // registers on the connection
  };
  std::vector<int> delay;  // per vertex
  std::vector<std::vector<ARC>> out;
  int host_in = -1;   // the inputs' side of the shared I/O vertex
  int host_out = -1;  // the outputs' side
  int constant = 0;   // clock-to-output plus setup
  int add(int d) {
    delay.push_back(d);
    out.emplace_back();
    return static_cast<int>(delay.size()) - 1;
  }
  void connect(int from, int to, int weight) { out[from].push_back({to, weight}); }
  int size() const { return static_cast<int>(delay.size()); }
};

int worst_max_delay(const TDB_EDGE& edge, int corners) {
  int worst = 0;
  for (int c = 0; c < corners; ++c) {
    const TDB_4_DELAYS d = edge.get_4_delays(c);
    worst = std::max({worst, d.max_rise, d.max_fall});
  }
  return worst;
}

bool is_register(const TDB_NODE* node) {
  const CDB_ATOM_NODE* atom = node ? node->get_atom() : nullptr;
  return atom && atom->is_ff();
}

GRAPH build_graph(TDB_NETLIST& tdb, bool unit) {
  STA_ANALYSIS& sta = sta_updated_analysis(&tdb);
  const int corners = tdb.get_num_corners();
  GRAPH g;
  g.host_in = g.add(0);
  g.host_out = g.add(0);
  auto timed = [&](const TDB_NODE* node) {
    return node && !sta.in_clock_network(node->get_id()) && !sta.arrivals(node->get_id()).empty() &&
           !sta.required(node->get_id()).empty();
  };
  std::vector<int> node_vertex(tdb.get_node_count(), -1);
  for (TDB_NODE* node : tdb.get_valid_nodes())
    if (timed(node) && !is_register(node)) node_vertex[node->get_id()] = g.add(0);
  // Wires into and out of each register, for its weight-1 connections.
  std::vector<std::vector<int>> into_register(tdb.get_node_count()), out_of_register(tdb.get_node_count());
  for (TDB_EDGE* edge : tdb.get_valid_edges()) {
    if (edge->is_clock_edge() || sta.is_broken(*edge)) continue;
    TDB_NODE* src = edge->get_src_node();
    TDB_NODE* dst = edge->get_dst_node();
    // A register's own arcs make the constant.
    if (is_register(src) && is_register(dst) && src->get_atom() == dst->get_atom()) continue;
    if (!timed(src) || !timed(dst)) continue;
    const CDB_ATOM_NODE* cell = src->get_atom();
    const bool lut_arc = !edge->is_interconnect() && cell && cell->is_lcell_comb();
    const int vertex = g.add(unit ? (lut_arc ? 1 : 0) : worst_max_delay(*edge, corners));
    if (is_register(src))
      out_of_register[src->get_atom()->get_id()].push_back(vertex);
    else
      g.connect(node_vertex[src->get_id()], vertex, 0);
    if (is_register(dst))
      into_register[dst->get_atom()->get_id()].push_back(vertex);
    else
      g.connect(vertex, node_vertex[dst->get_id()], 0);
  }
  for (size_t atom = 0; atom < into_register.size(); ++atom)
    for (int from : into_register[atom])
      for (int to : out_of_register[atom]) g.connect(from, to, 1);
  for (TDB_NODE* node : tdb.get_valid_nodes()) {
    const int vertex = node_vertex[node->get_id()];
    if (vertex == -1) continue;
    if (const TDB_IO_DELAY* in = tdb.input_delay(node->get_id())) {
      const int d = unit ? 0 : in->delay;
      const int launch = g.add(d);
      g.connect(g.host_in, launch, 0);
      g.connect(launch, vertex, 0);
    }
    if (const TDB_IO_DELAY* out = tdb.output_delay(node->get_id())) {
      const int capture = g.add(unit ? 0 : out->delay);
      g.connect(vertex, capture, 0);
      g.connect(capture, g.host_out, 0);
    }
  }
  return g;
}

// Setup arcs and clock-to-output arcs of registers: their largest sum.
int register_constant(TDB_NETLIST& tdb) {
  const int corners = tdb.get_num_corners();
  int tco = 0, tsu = 0;
  for (TDB_EDGE* edge : tdb.get_valid_edges()) {
    if (edge->is_clock_edge() || edge->is_interconnect()) continue;
    const TDB_NODE* src = edge->get_src_node();
    const TDB_NODE* dst = edge->get_dst_node();
    if (!is_register(src) || !is_register(dst)) continue;
    if (src->is_keeper()) tco = std::max(tco, worst_max_delay(*edge, corners));
    if (dst->is_keeper()) tsu = std::max(tsu, worst_max_delay(*edge, corners));
  }
  return tco + tsu;
}

// Arrival times over the connections that carry no register under the
// retiming `r`; the two I/O vertices share r[host_in].
std::vector<long long> arrivals(const GRAPH& g, const std::vector<int>& r) {
  const int n = g.size();
  auto retimed_weight = [&](int u, const GRAPH::ARC& a) {
    const int ru = u == g.host_out ? r[g.host_in] : r[u];
    const int rv = a.to == g.host_out ? r[g.host_in] : r[a.to];
    return a.weight + rv - ru;
  };
  std::vector<int> indegree(n, 0);
  for (int u = 0; u < n; ++u)
    for (const GRAPH::ARC& a : g.out[u])
      if (retimed_weight(u, a) == 0) ++indegree[a.to];
  std::vector<long long> delta(n, 0);
  std::vector<int> ready;
  for (int v = 0; v < n; ++v) {
    delta[v] = g.delay[v];
    if (indegree[v] == 0) ready.push_back(v);
  }
  while (!ready.empty()) {
    const int u = ready.back();
    ready.pop_back();
    // The outputs' side passes nothing on.
    if (u == g.host_out) continue;
    for (const GRAPH::ARC& a : g.out[u]) {
      if (retimed_weight(u, a) != 0) continue;
      delta[a.to] = std::max(delta[a.to], delta[u] + g.delay[a.to]);
      if (--indegree[a.to] == 0) ready.push_back(a.to);
    }
  }
  return delta;
}

// FEAS: up to |V| - 1 rounds, each raising by one the retiming value of every
// vertex whose arrival exceeds the period less the constant.
bool feasible(const GRAPH& g, long long period) {
  const long long limit = period - g.constant;
  if (limit < 0) return false;
  std::vector<int> r(g.size(), 0);
  for (int round = 0; round < g.size() - 1; ++round) {
    const std::vector<long long> delta = arrivals(g, r);
    bool late = false, host_late = false;
    for (int v = 0; v < g.size(); ++v) {
      if (delta[v] <= limit) continue;
      late = true;
      if (v == g.host_in || v == g.host_out)
        host_late = true;
      else
        ++r[v];
    }
    if (!late) return true;
    if (host_late) ++r[g.host_in];
  }
  const std::vector<long long> delta = arrivals(g, r);
  return *std::max_element(delta.begin(), delta.end()) <= limit;
}

long long minimum_period(const GRAPH& g, long long upper) {
  long long lo = g.constant + *std::max_element(g.delay.begin(), g.delay.end()), hi = upper;
  while (lo < hi) {
    const long long mid = lo + (hi - lo) / 2;
    if (feasible(g, mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DESIGN.blif [--unit]\n", argv[0]);
    return 2;
  }
  const bool unit = argc > 2 && std::strcmp(argv[2], "--unit") == 0;
  std::string error;
  std::unique_ptr<HOST_DESIGN> design = blif_load_design(argv[1], BLIF_LOAD_OPTIONS{}, error);
  if (!design) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  HOST_DESIGN::set_current(std::move(design));
  tdc_create_timing_netlist(*HOST_DESIGN::current());
  TDB_NETLIST* tdb = sta_get_current_netlist();
  sta_full_update_timing(true);
  GRAPH g = build_graph(*tdb, unit);
  if (!unit) g.constant = register_constant(*tdb);
  const std::vector<long long> start = arrivals(g, std::vector<int>(g.size(), 0));
  const long long before = *std::max_element(start.begin(), start.end()) + g.constant;
  const long long bound = minimum_period(g, before);
  const int period = tdb->clocks().empty() ? 0 : tdb->clocks().front().period;
  std::printf("vertices %d constant %d period %d before %lld bound %lld\n", g.size(), g.constant, period, before, bound);
  return 0;
}
