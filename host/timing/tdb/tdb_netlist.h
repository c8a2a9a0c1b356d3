// The timing netlist: nodes and edges in blocks of 256 with ids in creation
// order (never reused), one cell per atom, clocks, corners and observers.
// Every structural or delay change is recorded for the analyser, which
// updates incrementally from that record.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tdb/tdb_callback.h"
#include "tdb/tdb_cell.h"
#include "tdb/tdb_corner.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "tdb/tdb_re_hop.h"

struct TDB_CLOCK {
  int id;
  std::string name;
  int period;     // ps
  int source_id;  // the clock's source node; -1 while its cell is rebuilt
  const CDB_ATOM_OTERM* source_oterm;
  // Waveform: the rising edge at `rise`, the falling one at `fall` (-1: half
  // a period after the rise).
  int rise = 0;
  int fall = -1;
  int edge_time(int edge) const { return edge == 0 ? rise : fall >= 0 ? fall : rise + period / 2; }
};

// An input's arrival (or an output's required time) relative to a clock's
// rising edge: the time spent outside the device.
struct TDB_IO_DELAY {
  int clock;
  int delay;  // ps
};

struct TDB_NODE_SPEC {
  unsigned flags = 0;
  CDB_ATOM_NODE* atom = nullptr;
  CDB_ATOM_ITERM* iterm = nullptr;
  CDB_ATOM_OTERM* oterm = nullptr;
  std::string name;
  TDB_EDGE_FANIN_TYPE fanin_type = TDB_EDGE_FANIN_TYPE_DATA;
};

enum TDB_CELL_ROLE { TDB_CELL_ROLE_INPUT, TDB_CELL_ROLE_OUTPUT, TDB_CELL_ROLE_KEEPER, TDB_CELL_ROLE_BURIED };

// What changed since the analyser last looked: nodes whose arrival (forward)
// or required time (backward) must be recomputed, and new edges that may
// break its levels.
struct TDB_CHANGE_RECORD {
  std::vector<int> forward_nodes;
  std::vector<int> backward_nodes;
  std::vector<int> new_edges;
  bool clocks_changed = false;
  bool empty() const {
    return forward_nodes.empty() && backward_nodes.empty() && new_edges.empty() && !clocks_changed;
  }
};

// Analysis state that the analyser hangs on its netlist.
class TDB_ANALYSIS {
 public:
  virtual ~TDB_ANALYSIS() = default;
  // Called before an edge's delays or sense change, while it still holds the
  // old ones.
  virtual void before_edge_edit(const TDB_EDGE&) {}
};

class TDB_NETLIST {
 public:
  using NODE_BLOCK = std::array<TDB_NODE, TDB_BLOCK_SIZE>;
  using EDGE_BLOCK = TDB_EDGE_BLOCK;

  explicit TDB_NETLIST(int num_corners = 2);
  ~TDB_NETLIST();
  TDB_NETLIST(const TDB_NETLIST&) = delete;
  TDB_NETLIST& operator=(const TDB_NETLIST&) = delete;

  // Ids handed out so far (live and deleted).
  int get_node_count() const { return m_node_count; }
  int get_edge_count() const { return m_edge_count; }
  // The block tables, read directly by callers that walk ids themselves.
  const std::vector<std::unique_ptr<NODE_BLOCK>>& node_blocks() const { return m_node_blocks; }
  const TDB_EDGE_BLOCKS& edge_blocks() const { return m_edge_blocks; }
  // Null unless the id names a live node (edge).
  TDB_NODE* get_node(int id) const {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(m_node_count)) return nullptr;
    TDB_NODE& node = (*m_node_blocks[id >> TDB_BLOCK_SHIFT])[id & (TDB_BLOCK_SIZE - 1)];
    return node.get_id() == -1 ? nullptr : &node;
  }
  TDB_EDGE* get_edge(int id) const {
    if (static_cast<unsigned>(id) >= static_cast<unsigned>(m_edge_count)) return nullptr;
    TDB_EDGE& edge = (*m_edge_blocks[id >> TDB_BLOCK_SHIFT])[id & (TDB_BLOCK_SIZE - 1)];
    return edge.get_id() == -1 ? nullptr : &edge;
  }
  std::vector<TDB_NODE*> get_valid_nodes() const;
  std::vector<TDB_EDGE*> get_valid_edges() const;

  TDB_NETLIST_CELL* create_cell(int atom_id, CDB_ATOM_NODE* atom);
  TDB_NETLIST_CELL* get_cell_from_atom_id(int atom_id) const;
  // Atom ids that have a cell, ascending.
  std::vector<int> get_cell_atom_ids() const;
  // Deletes the cell's nodes (and so their edges), then the cell.
  void remove_cell(int atom_id);

  TDB_NODE* create_node(const TDB_NODE_SPEC& spec, TDB_NETLIST_CELL* cell, TDB_CELL_ROLE role);
  void delete_node(TDB_NODE* node);
  TDB_EDGE* create_edge(TDB_NODE* src, TDB_NODE* dst, TDB_EDGE_TYPE type, int port_type,
                        int sense = 0);
  void delete_edge(TDB_EDGE* edge);
  void swap_src_node(TDB_EDGE* edge, TDB_NODE* new_src);
  void swap_dst_node(TDB_EDGE* edge, TDB_NODE* new_dst);
  void mark_node_as_duplicate(TDB_NODE* old_node, TDB_NODE* copy);
  void mark_edge_as_duplicate(TDB_EDGE* old_edge, TDB_EDGE* copy);

  TDB_NODE* get_tdb_node_from_oterm(const CDB_ATOM_OTERM* oterm) const;
  TDB_NODE* get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const;
  // The interconnect edge into the iterm's node, or null.
  TDB_EDGE* get_ic_edge_to_iterm(const CDB_ATOM_ITERM* iterm) const;

  int add_clock(const std::string& name, int period, TDB_NODE* source);
  const std::vector<TDB_CLOCK>& clocks() const { return m_clocks; }
  void set_clock_period(int clock_id, int period);
  // 0 <= rise < period and rise < fall < rise + period.
  void set_clock_waveform(int clock_id, int rise, int fall);

  // Input delay of an output node (a design input), output delay of an input
  // node (a design output). Kept with the node's terminal, so a rebuilt cell
  // takes them back. Null when the node has none.
  void set_input_delay(TDB_NODE* node, TDB_IO_DELAY delay);
  void set_output_delay(TDB_NODE* node, TDB_IO_DELAY delay);
  const TDB_IO_DELAY* input_delay(int node_id) const;
  const TDB_IO_DELAY* output_delay(int node_id) const;
  // Nodes with an output delay, ascending.
  std::vector<int> output_delay_nodes() const;

  TDB_CORNER_MANAGER& get_corner_manager() { return m_corners; }
  const TDB_CORNER_MANAGER& get_corner_manager() const { return m_corners; }
  int get_current_corner() const { return m_corners.get_current_corner_index(); }
  int get_num_corners() const { return m_corners.get_num_loaded_corners(); }

  TDB_RE_HOP_MANAGER& get_re_hop_manager() { return m_hops; }
  // The hop delays of loaded corner `corner`.
  TDB_RE_HOP_DELAYS& get_re_hop_delays(int corner);
  // Those of the current corner.
  TDB_RE_HOP_DELAYS& get_re_hop_delays() { return get_re_hop_delays(get_current_corner()); }

  void attach_or_detach_observer(TDB_CALLBACK_INTERFACE* observer, int type, bool on);
  // Off: edge-delay changes no longer reach the edge-delay observers. The
  // analyser still sees every change.
  void set_edge_delay_callback_enabled(bool on) { m_edge_delay_callback = on; }
  bool edge_delay_callback_enabled() const { return m_edge_delay_callback; }

  TDB_CHANGE_RECORD& changes() { return m_changes; }
  // Nodes and edges deleted so far: with the id counts, whether the graph's
  // shape is the one seen earlier.
  uint64_t get_deletion_count() const { return m_deletions; }
  TDB_ANALYSIS* get_analysis() const { return m_analysis.get(); }
  void set_analysis(std::unique_ptr<TDB_ANALYSIS> analysis) { m_analysis = std::move(analysis); }

  // Checks every invariant (ids, both edge lists, cells, maps); internal
  // error on the first broken one.
  void verify() const;

 private:
  friend class TDB_EDGE;
  friend class TDB_CORNER_MANAGER;
  void before_edge_edit(const TDB_EDGE& edge) {
    if (m_analysis) m_analysis->before_edge_edit(edge);
  }
  void notify_edge_delay_change(TDB_EDGE* edge);
  void notify_corner_change();
  void record_edge_change(const TDB_EDGE& edge);
  template <typename F>
  void fire(int type, F&& call);
  void forget_node_in_cell(TDB_NODE* node);

  std::vector<std::unique_ptr<NODE_BLOCK>> m_node_blocks;
  TDB_EDGE_BLOCKS m_edge_blocks;
  int m_node_count = 0;
  int m_edge_count = 0;
  uint64_t m_deletions = 0;
  std::vector<std::unique_ptr<TDB_NETLIST_CELL>> m_cells;  // by atom id
  std::unordered_map<const CDB_ATOM_OTERM*, int> m_oterm_nodes;
  std::unordered_map<const CDB_ATOM_ITERM*, int> m_iterm_nodes;
  std::vector<TDB_CLOCK> m_clocks;
  struct IO_DELAYS {
    std::map<int, TDB_IO_DELAY> by_node;
    std::unordered_map<const void*, TDB_IO_DELAY> by_term;
  };
  IO_DELAYS m_input_delays;
  IO_DELAYS m_output_delays;
  void set_io_delay(IO_DELAYS& delays, TDB_NODE* node, const void* term, TDB_IO_DELAY delay);
  TDB_CORNER_MANAGER m_corners;
  TDB_RE_HOP_MANAGER m_hops;
  std::array<TDB_RE_HOP_DELAYS, TDB_MAX_CORNERS> m_hop_delays;
  std::array<std::vector<TDB_CALLBACK_INTERFACE*>, TDB_CALLBACK_TYPE_COUNT> m_observers;
  bool m_edge_delay_callback = true;
  TDB_CHANGE_RECORD m_changes;
  std::unique_ptr<TDB_ANALYSIS> m_analysis;
};
