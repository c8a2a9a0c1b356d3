/*
 * Builds the pipeline straight on the timing netlist: the constructor lays one register bank, then
 * adds five LUT layers and another bank at a time until the atom count reaches the target. node
 * and edge wrap node and edge creation, and edge gives every edge its delays in both corners. pick
 * chooses each driver from the layer before, drawing on the seeded m_rng, so the same target
 * always yields the same graph.
 */
#include "bench_pipeline.h"

#include <algorithm>

#include "pti/pti_delay_model.h"

TDB_NODE* BENCH_PIPELINE::node(TDB_NETLIST_CELL* cell, TDB_CELL_ROLE role, unsigned flags) {
  TDB_NODE_SPEC spec;
  spec.flags = flags;
  return tdb->create_node(spec, cell, role);
}

TDB_EDGE* BENCH_PIPELINE::edge(TDB_NODE* a, TDB_NODE* b, TDB_EDGE_TYPE type, int max, int port) {
  TDB_EDGE* e = tdb->create_edge(a, b, type, port);
  for (int c = 0; c < 2; ++c) {
    // Corner 0 keeps the given delay and corner 1 scales it by 0.6; each corner stores that max
    // with its derived min, twice over.
    const int m = pti_scale_delay(max, c ? 0.6 : 1.0);
    e->set_4_delays({m, pti_min_of_max(m), m, pti_min_of_max(m)}, c);
  }
  return e;
}

TDB_NODE* BENCH_PIPELINE::pick(const std::vector<TDB_NODE*>& layer, size_t i) {
  const size_t window = 8;
  // Base works out to i for any non-empty layer, so the driver is one of the eight entries from i
  // on, wrapping: with 10 nodes and i = 5, indices 5 to 9 and 0 to 2. The layer must not be empty.
  const size_t base = i * layer.size() / std::max<size_t>(1, layer.size());
  return layer[(base + m_rng() % window) % layer.size()];
}

std::vector<TDB_NODE*> BENCH_PIPELINE::register_bank(const std::vector<TDB_NODE*>& inputs, TDB_NODE* clock,
                                                     int width) {
  const PTI_FAMILY_DELAYS& d = pti_family_delays(15);
  std::vector<TDB_NODE*> outs;
  for (int i = 0; i < width; ++i) {
    TDB_NETLIST_CELL* cell = tdb->create_cell(atoms++, nullptr);
    TDB_NODE* clk = node(cell, TDB_CELL_ROLE_INPUT, tdb_node_flag::INPUT_PIN);
    TDB_NODE* din = node(cell, TDB_CELL_ROLE_INPUT, tdb_node_flag::INPUT_PIN);
    TDB_NODE* keeper = node(cell, TDB_CELL_ROLE_KEEPER, tdb_node_flag::REG_KEEPER);
    TDB_NODE* q = node(cell, TDB_CELL_ROLE_OUTPUT, tdb_node_flag::OUTPUT_PIN);
    edge(clock, clk, TDB_EDGE_TYPE_INTERCONNECT, 300, TDB_IC_PORT_TYPE);
    edge(clk, keeper, TDB_EDGE_TYPE_CLOCK, 0, 7);
    edge(din, keeper, TDB_EDGE_TYPE_CELL, d.tsu, 20);
    edge(keeper, q, TDB_EDGE_TYPE_CELL, d.tco);
    // The first bank has no inputs, so its data pins stay undriven and its outputs feed the first
    // LUT layer.
    if (!inputs.empty()) edge(pick(inputs, i), din, TDB_EDGE_TYPE_INTERCONNECT, 200, TDB_IC_PORT_TYPE);
    outs.push_back(q);
  }
  return outs;
}

BENCH_PIPELINE::BENCH_PIPELINE(int target_atoms) {
  const PTI_FAMILY_DELAYS& d = pti_family_delays(15);
  TDB_NODE* clock = node(nullptr, TDB_CELL_ROLE_BURIED, tdb_node_flag::OUTPUT_PIN);
  tdb->add_clock("clk", 2000, clock);
  // Each pass adds six widths of atoms, five LUT layers and one bank; at 1000 the width is 16, the
  // first bank leaves 16, and eleven passes of 96 stop the loop at 1072, past the target by less
  // than one pass.
  const int width = std::max(8, target_atoms / 60);
  std::vector<TDB_NODE*> layer = register_bank({}, clock, width);
  while (atoms < target_atoms) {
    for (int l = 0; l < 5; ++l) {
      std::vector<TDB_NODE*> next;
      for (int i = 0; i < width; ++i) {
        TDB_NETLIST_CELL* cell = tdb->create_cell(atoms++, nullptr);
        TDB_NODE* out = node(cell, TDB_CELL_ROLE_OUTPUT, tdb_node_flag::OUTPUT_PIN);
        for (int p = 0; p < 4; ++p) {
          TDB_NODE* in = node(cell, TDB_CELL_ROLE_INPUT, tdb_node_flag::INPUT_PIN);
          // Interconnect delays fall on one of six steps, from 150 to 400.
          edge(pick(layer, i), in, TDB_EDGE_TYPE_INTERCONNECT, 150 + 50 * (m_rng() % 6), TDB_IC_PORT_TYPE);
          TDB_EDGE* arc = edge(in, out, TDB_EDGE_TYPE_CELL, d.lut_input[p], 12 + p);
          // Only the arc from pin 0 is recorded, one per LUT.
          if (p == 0) lut_arcs.push_back(arc);
        }
        next.push_back(out);
      }
      layer = std::move(next);
    }
    layer = register_bank(layer, clock, width);
  }
}
