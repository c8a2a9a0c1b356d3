// Full versus one-LUT incremental timing updates on generated pipelines of
// 10^3, 10^4 and 10^5 atoms (figures in docs/timing.md).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "pti/pti_delay_model.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"

namespace {

// Register banks with five layers of 4-input LUTs between them; each LUT input
// is driven from a nearby node of the layer before. One cell per atom.
struct PIPELINE {
  std::unique_ptr<TDB_NETLIST> tdb = std::make_unique<TDB_NETLIST>(2);
  std::vector<TDB_EDGE*> lut_arcs;
  int atoms = 0;
  std::mt19937 rng{12345};

  TDB_NODE* node(TDB_NETLIST_CELL* cell, TDB_CELL_ROLE role, unsigned flags) {
    TDB_NODE_SPEC spec;
    spec.flags = flags;
    return tdb->create_node(spec, cell, role);
  }
  TDB_EDGE* edge(TDB_NODE* a, TDB_NODE* b, TDB_EDGE_TYPE type, int max, int port = 0) {
    TDB_EDGE* e = tdb->create_edge(a, b, type, port);
    for (int c = 0; c < 2; ++c) {
      const int m = pti_scale_delay(max, c ? 0.6 : 1.0);
      e->set_4_delays({m, pti_min_of_max(m), m, pti_min_of_max(m)}, c);
    }
    return e;
  }
  TDB_NODE* pick(const std::vector<TDB_NODE*>& layer, size_t i) {
    const size_t window = 8;
    const size_t base = i * layer.size() / std::max<size_t>(1, layer.size());
    return layer[(base + rng() % window) % layer.size()];
  }

  explicit PIPELINE(int target_atoms) {
    const PTI_FAMILY_DELAYS& d = pti_family_delays(15);
    TDB_NODE* clk_src = node(nullptr, TDB_CELL_ROLE_BURIED, tdb_node_flag::OUTPUT_PIN);
    tdb->add_clock("clk", 2000, clk_src);
    const int width = std::max(8, target_atoms / 60);
    std::vector<TDB_NODE*> layer;
    auto add_register_bank = [&](const std::vector<TDB_NODE*>& inputs) {
      std::vector<TDB_NODE*> outs;
      for (int i = 0; i < width; ++i) {
        TDB_NETLIST_CELL* cell = tdb->create_cell(atoms++, nullptr);
        TDB_NODE* clk = node(cell, TDB_CELL_ROLE_INPUT, tdb_node_flag::INPUT_PIN);
        TDB_NODE* din = node(cell, TDB_CELL_ROLE_INPUT, tdb_node_flag::INPUT_PIN);
        TDB_NODE* keeper = node(cell, TDB_CELL_ROLE_KEEPER, tdb_node_flag::REG_KEEPER);
        TDB_NODE* q = node(cell, TDB_CELL_ROLE_OUTPUT, tdb_node_flag::OUTPUT_PIN);
        edge(clk_src, clk, TDB_EDGE_TYPE_INTERCONNECT, 300, TDB_IC_PORT_TYPE);
        edge(clk, keeper, TDB_EDGE_TYPE_CLOCK, 0, 7);
        edge(din, keeper, TDB_EDGE_TYPE_CELL, d.tsu, 20);
        edge(keeper, q, TDB_EDGE_TYPE_CELL, d.tco);
        if (!inputs.empty()) edge(pick(inputs, i), din, TDB_EDGE_TYPE_INTERCONNECT, 200, TDB_IC_PORT_TYPE);
        outs.push_back(q);
      }
      return outs;
    };
    layer = add_register_bank({});
    while (atoms < target_atoms) {
      for (int l = 0; l < 5; ++l) {
        std::vector<TDB_NODE*> next;
        for (int i = 0; i < width; ++i) {
          TDB_NETLIST_CELL* cell = tdb->create_cell(atoms++, nullptr);
          TDB_NODE* out = node(cell, TDB_CELL_ROLE_OUTPUT, tdb_node_flag::OUTPUT_PIN);
          for (int p = 0; p < 4; ++p) {
            TDB_NODE* in = node(cell, TDB_CELL_ROLE_INPUT, tdb_node_flag::INPUT_PIN);
            edge(pick(layer, i), in, TDB_EDGE_TYPE_INTERCONNECT, 150 + 50 * (rng() % 6), TDB_IC_PORT_TYPE);
            TDB_EDGE* arc = edge(in, out, TDB_EDGE_TYPE_CELL, d.lut_input[p], 12 + p);
            if (p == 0) lut_arcs.push_back(arc);
          }
          next.push_back(out);
        }
        layer = std::move(next);
      }
      layer = add_register_bank(layer);
    }
    sta_set_current_netlist(tdb.get());
  }
};

void BM_full_update(benchmark::State& state) {
  PIPELINE p(static_cast<int>(state.range(0)));
  for (auto _ : state) sta_full_update_timing(true);
  state.counters["atoms"] = p.atoms;
  state.SetComplexityN(p.atoms);
}

void BM_one_lut_incremental_update(benchmark::State& state) {
  PIPELINE p(static_cast<int>(state.range(0)));
  sta_full_update_timing(true);
  // A LUT in the middle of the design whose output drives something.
  size_t pick = p.lut_arcs.size() / 2;
  while (!p.lut_arcs[pick]->get_dst_node()->has_fanout()) ++pick;
  TDB_EDGE* arc = p.lut_arcs[pick];
  // Pin A's arc alternates between its model delay and 400 ps more, so the
  // LUT's arrival and its fanout cone change every time.
  int delay = 245;
  for (auto _ : state) {
    delay = delay == 245 ? 645 : 245;
    arc->set_4_delays({delay, delay * 4 / 5, delay, delay * 4 / 5}, 0);
    sta_increm_update_timing();
  }
  state.counters["atoms"] = p.atoms;
  state.SetComplexityN(p.atoms);
}

}  // namespace

BENCHMARK(BM_full_update)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_one_lut_incremental_update)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity();
