// A timing edge: a cell arc or an interconnect edge, with four delays per
// loaded corner. A deleted edge keeps its slot with id -1.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "tdb/tdb_types.h"

class TDB_EDGE {
 public:
  int get_id() const { return m_id; }
  bool is_deleted() const { return m_id == -1; }
  TDB_NODE* get_src_node() const;
  TDB_NODE* get_dst_node() const;
  int get_src_id() const { return m_src; }
  int get_dst_id() const { return m_dst; }
  TDB_NETLIST* get_netlist() const { return m_netlist; }

  unsigned get_flags() const { return m_flags; }
  void set_flags(unsigned flags) { m_flags = flags; }
  TDB_EDGE_TYPE get_type() const {
    return static_cast<TDB_EDGE_TYPE>((m_flags & tdb_edge_flag::TYPE_MASK) >> tdb_edge_flag::TYPE_SHIFT);
  }
  bool is_clock_edge() const { return get_type() == TDB_EDGE_TYPE_CLOCK; }
  // A TDB_EDGE_SENSE.
  int get_sense() const {
    return static_cast<int>((m_flags & tdb_edge_flag::SENSE_MASK) >> tdb_edge_flag::SENSE_SHIFT);
  }
  void set_sense(int sense);
  // Input port type of the pin the arc starts from; TDB_IC_PORT_TYPE for an
  // interconnect edge.
  int get_input_port_type() const { return m_port_type; }
  bool is_interconnect() const { return m_port_type == TDB_IC_PORT_TYPE; }
  bool is_for_tdc() const { return (m_flags & tdb_edge_flag::NOT_FOR_TDC) == 0; }

  // Current corner unless a corner index is given.
  TDB_4_DELAYS get_4_delays() const;
  TDB_4_DELAYS get_4_delays(int corner) const;
  void set_4_delays(const TDB_4_DELAYS& delays);
  void set_4_delays(const TDB_4_DELAYS& delays, int corner);
  void set_4_delays(int max_rise, int min_rise, int max_fall, int min_fall);
  int get_delay(TDB_MAXMIN maxmin, TDB_DELAY_EDGE edge, int corner) const;
  // The larger of the two maximum delays at the current corner.
  int get_max_delay() const;
  // Unchecked read for the analyser's inner loops.
  const TDB_4_DELAYS& delays_at(int corner) const { return m_delays[corner]; }

 private:
  friend class TDB_NETLIST;
  int m_id = -1;
  unsigned m_flags = 0;
  int m_src = -1;
  int m_dst = -1;
  int m_port_type = TDB_IC_PORT_TYPE;
  TDB_NETLIST* m_netlist = nullptr;
  std::array<TDB_4_DELAYS, TDB_MAX_CORNERS> m_delays{};
};

// The netlist's edge table: blocks of TDB_BLOCK_SIZE edges by id.
using TDB_EDGE_BLOCK = std::array<TDB_EDGE, TDB_BLOCK_SIZE>;
using TDB_EDGE_BLOCKS = std::vector<std::unique_ptr<TDB_EDGE_BLOCK>>;
