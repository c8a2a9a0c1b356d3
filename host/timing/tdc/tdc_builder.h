// Builds the timing netlist from the atom netlist and keeps cells and
// interconnect edges in line with it: a cell per leaf atom with input, output
// and keeper nodes, cell arcs from the delay model, interconnect edges from
// the distance formula. Delays are written for every loaded corner.
#pragma once

#include <string>
#include <vector>

#include "cdb/cdb_types.h"
#include "tdb/tdb_netlist.h"

// An I/O pad timed against a clock: its outputs (design inputs) arrive
// `delay` after the clock's rising edge, its inputs (design outputs) are
// required `delay` before the next one.
struct TDC_IO_SPEC {
  const CDB_ATOM_NODE* pad;
  int delay;  // ps
};

struct TDC_CLOCK_SPEC {
  TDC_CLOCK_SPEC(std::string name_, CDB_ATOM_OTERM* source_, int period_)
      : name(std::move(name_)), source(source_), period(period_) {}
  std::string name;
  CDB_ATOM_OTERM* source;
  int period;  // ps
  int rise = 0;
  int fall = -1;  // -1: half a period after the rise
  std::vector<TDC_IO_SPEC> io;
};

class TDC_BUILDER {
 public:
  TDC_BUILDER(TDB_NETLIST& tdb, int family) : m_tdb(tdb), m_family(family) {}

  // Every leaf atom's cell, then every connection, then the clocks with their
  // I/O delays.
  void build_all(const CDB_ATOM_NETLIST& netlist, const std::vector<TDC_CLOCK_SPEC>& clocks);
  // The atom's cell with its arcs, without interconnect; null for an atom
  // that has no timing (ports, hierarchy nodes, black boxes).
  TDB_NETLIST_CELL* build_cell(CDB_ATOM_NODE* atom);
  // Interconnect edges into the atom's inputs from drivers that have nodes.
  void connect_inputs(const CDB_ATOM_NODE* atom);
  // Redoes the interconnect edges from `oterm` to its loads.
  void connect_fanout(const CDB_ATOM_OTERM* oterm);
  // The atom's cell anew, with its inputs and fanout.
  void rebuild_atom(CDB_ATOM_NODE* atom);
  void remove_atom(unsigned atom_id);
  // Brings the cells of `atoms` (alive), their connections and those into
  // `sinks` in line with the atom netlist. A cell whose nodes and arcs keep
  // their shape stays, and so does a connection that keeps its driver: only
  // delays and senses that differ are written, so the analyser re-times what
  // changed and nothing else. A cell of another shape is built anew.
  // Returns the atoms whose cells stayed.
  std::vector<CDB_ATOM_NODE*> refresh_atoms(const std::vector<CDB_ATOM_NODE*>& atoms,
                                            const std::vector<CDB_ATOM_ITERM*>& sinks);
  // For edits that change delays only inside cells and on the connections
  // into `sinks` (clock-delay settings, row clocks): the cells of `atoms`
  // and those connections. An atom whose cell changed shape is refreshed
  // whole, as refresh_atoms does.
  void refresh_cells(const std::vector<CDB_ATOM_NODE*>& atoms, const std::vector<const CDB_ATOM_ITERM*>& sinks);
  // A register whose clock-delay setting changed and nothing else: the
  // delays of its clock arcs, in place. False when its cell has no clock arc
  // (or no cell): then only a refresh of the cell brings it in line.
  bool refresh_clock_arcs(const CDB_ATOM_NODE* atom);

  // An interconnect edge with the estimated delays of (driver, sink).
  TDB_EDGE* create_ic_edge(TDB_NODE* src, TDB_NODE* dst, const CDB_ATOM_OTERM* driver,
                           const CDB_ATOM_ITERM* sink);
  // The routed delays when the sink has a hop chain from `driver` (the sum
  // of its hop delays at each corner), else the estimate.
  void write_ic_delays(TDB_EDGE* edge, const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink);
  // A LUT data input's connection and cell arcs after its pin changed.
  void refresh_lut_input(const CDB_ATOM_ITERM* iterm);
  // The senses of a LUT's cell arcs after its mask changed.
  void refresh_lut_senses(const CDB_ATOM_NODE* atom);
  // Slow-corner values, scaled for every loaded corner.
  void write_delays(TDB_EDGE* edge, int slow_max, int slow_min);
  int family() const { return m_family; }

 private:
  // What build_cell makes of an atom: its nodes in creation order and the
  // arcs between them (indices into the nodes).
  struct CELL_NODE {
    unsigned flags;
    TDB_CELL_ROLE role;
    CDB_ATOM_ITERM* iterm = nullptr;
    CDB_ATOM_OTERM* oterm = nullptr;
    const CDB_ATOM_ITERM* clock_pin = nullptr;  // a block keeper's or clock tap's pin
    int level = -1;                             // a DSP keeper's register level
    TDB_EDGE_FANIN_TYPE fanin_type = TDB_EDGE_FANIN_TYPE_DATA;
  };
  struct CELL_ARC {
    int from, to;
    TDB_EDGE_TYPE type;
    int port, slow_max, slow_min, sense;
  };
  struct CELL_PLAN {
    std::vector<CELL_NODE> nodes;
    std::vector<CELL_ARC> arcs;
    int add(const CELL_NODE& node);
    void arc(int from, int to, TDB_EDGE_TYPE type, int port, int slow_max, int slow_min, int sense = 0);
  };
  CELL_PLAN plan_cell(CDB_ATOM_NODE* atom) const;
  // A block's keepers and arcs between its pins (`inputs`, `outputs`: their
  // plan indices).
  void plan_memory_block(CDB_ATOM_NODE* atom, const std::vector<int>& inputs, const std::vector<int>& outputs,
                         CELL_PLAN& plan) const;
  void plan_dsp_block(CDB_ATOM_NODE* atom, const std::vector<int>& inputs, const std::vector<int>& outputs,
                      CELL_PLAN& plan) const;
  // The existing cell's nodes and arcs in plan order; false when its shape
  // is not the plan's.
  bool match_cell(const TDB_NETLIST_CELL& cell, const CELL_PLAN& plan, std::vector<TDB_NODE*>& nodes,
                  std::vector<TDB_EDGE*>& arcs) const;
  // The atom's cell in line with its plan; true when the cell stayed.
  bool refresh_cell(CDB_ATOM_NODE* atom);
  // The interconnect edge into `iterm` from its driver's node, if both have
  // nodes; an edge from elsewhere goes.
  void refresh_connection(const CDB_ATOM_ITERM* iterm);
  // Interconnect edges out of `oterm`'s node to nodes it no longer drives go.
  void drop_stale_fanout(const CDB_ATOM_OTERM* oterm);
  // The hops of a clock input's chain from `first`: the settings that show
  // on its route, scaled by `scale`, everything else ideal.
  void write_clock_hops(int first, const CDB_ATOM_ITERM* sink, double scale, TDB_RE_HOP_DELAYS& delays);
  bool write_routed_delays(TDB_EDGE* edge, const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink);
  // A LUT input's cell-arc delay (slow corner) on its physical pin.
  int lut_input_delay(const CDB_ATOM_ITERM* iterm) const;
  TDB_EDGE* arc(TDB_NODE* from, TDB_NODE* to, TDB_EDGE_TYPE type, int port, int slow_max, int slow_min,
                int sense = 0);
  TDB_NETLIST& m_tdb;
  int m_family;
};

// The TDB_EDGE_SENSE of a LUT's arc from `in` to `out`, from its mask:
// non-unate where the mask does not give the arc's function.
int tdc_lut_arc_sense(const CDB_ATOM_ITERM* in, const CDB_ATOM_OTERM* out);

// Whether the atom has a timing cell: ports, hierarchy nodes and black boxes
// have none (nor a deleted atom), so none of them can source a clock.
bool tdc_has_timing(const CDB_ATOM_NODE* atom);

// The node of an atom input in its cell, or null.
TDB_NODE* tdc_iterm_node(const TDB_NETLIST& tdb, const CDB_ATOM_ITERM* iterm);
