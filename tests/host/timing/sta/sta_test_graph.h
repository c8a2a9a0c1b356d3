// Hand-built timing graphs for the analyser tests: nodes without atoms,
// registers as clock pin, data pin, keeper and output. Delays are given for
// the slow corner; a second corner takes 0.6 of each.
#pragma once

#include <string>

#include "sta/sta_analysis.h"
#include "tdb/tdb_netlist.h"

// The node's setup slack in the first corner.
inline int setup(TDB_NODE* node) { return STA_ANALYSIS::of(node->get_netlist()).node_slacks(*node, 0).setup; }

struct STA_TEST_REG {
  TDB_NODE* clk;
  TDB_NODE* keeper;
  TDB_NODE* d;
  TDB_NODE* q;
};

class STA_TEST_GRAPH {
 public:
  explicit STA_TEST_GRAPH(int corners) : tdb(corners) {}

  TDB_NODE* node(const std::string& name, unsigned flags) {
    TDB_NODE_SPEC spec;
    spec.flags = flags;
    spec.name = name;
    return tdb.create_node(spec, nullptr, TDB_CELL_ROLE_BURIED);
  }
  TDB_NODE* source(const std::string& name) { return node(name, tdb_node_flag::OUTPUT_PIN); }
  TDB_NODE* pin(const std::string& name) { return node(name, tdb_node_flag::INPUT_PIN); }
  TDB_EDGE* arc(TDB_NODE* a, TDB_NODE* b, TDB_EDGE_TYPE type, int max, int min, int port = 0) {
    TDB_EDGE* e = tdb.create_edge(a, b, type, port);
    set(e, max, min);
    return e;
  }
  TDB_EDGE* ic(TDB_NODE* a, TDB_NODE* b, int max, int min) {
    return arc(a, b, TDB_EDGE_TYPE_INTERCONNECT, max, min, TDB_IC_PORT_TYPE);
  }
  void set(TDB_EDGE* e, int max, int min) {
    e->set_4_delays({max, min, max, min}, 0);
    if (tdb.get_num_corners() > 1) {
      const int fmax = max * 6 / 10, fmin = min * 6 / 10;
      e->set_4_delays({fmax, fmin, fmax, fmin}, 1);
    }
  }
  // tsu 30, th 20, tco 50/40; `falling` clocks it on the falling edge.
  STA_TEST_REG reg(const std::string& name, bool falling = false) {
    STA_TEST_REG r;
    TDB_NODE_SPEC clk;
    clk.flags = tdb_node_flag::INPUT_PIN;
    clk.name = name + ".clk";
    clk.fanin_type = TDB_EDGE_FANIN_TYPE_CLOCK;
    r.clk = tdb.create_node(clk, nullptr, TDB_CELL_ROLE_INPUT);
    r.d = pin(name + ".d");
    r.keeper = node(name + ".keeper", tdb_node_flag::REG_KEEPER);
    r.q = source(name + ".q");
    arc(r.clk, r.keeper, TDB_EDGE_TYPE_CLOCK, 0, 0, 7)->set_sense(falling ? 1 : 0);
    arc(r.d, r.keeper, TDB_EDGE_TYPE_CELL, 30, -20, 20);
    arc(r.keeper, r.q, TDB_EDGE_TYPE_CELL, 50, 40);
    return r;
  }

  TDB_NETLIST tdb;
};
