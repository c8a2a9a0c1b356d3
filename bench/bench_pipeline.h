// The generated pipeline of the timing benchmarks: register banks with five
// layers of 4-input LUTs between them, each LUT input driven from a nearby
// node of the layer before; one clock of 2000 ps, two corners (slow, and
// fast at 0.6). Built on the timing graph directly, one cell per atom.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "tdb/tdb_netlist.h"

struct BENCH_PIPELINE {
  explicit BENCH_PIPELINE(int target_atoms);

  std::unique_ptr<TDB_NETLIST> tdb = std::make_unique<TDB_NETLIST>(2);
  std::vector<TDB_EDGE*> lut_arcs;  // each LUT's pin A arc
  int atoms = 0;

 private:
  TDB_NODE* node(TDB_NETLIST_CELL* cell, TDB_CELL_ROLE role, unsigned flags);
  TDB_EDGE* edge(TDB_NODE* a, TDB_NODE* b, TDB_EDGE_TYPE type, int max, int port = 0);
  TDB_NODE* pick(const std::vector<TDB_NODE*>& layer, size_t i);
  std::vector<TDB_NODE*> register_bank(const std::vector<TDB_NODE*>& inputs, TDB_NODE* clock, int width);
  std::mt19937 m_rng{12345};
};
