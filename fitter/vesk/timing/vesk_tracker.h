// VESK_TRACKER: an observer of the timing netlist that records the id of
// every timing node a structural edit creates or rewires. The cone traces
// turn those ids into the registers whose timing the edit can change.
#pragma once

#include <map>

#include "tdb/tdb_callback.h"

class VESK_TRACKER : public TDB_CALLBACK_INTERFACE {
 public:
  explicit VESK_TRACKER(TDB_NETLIST* netlist) : m_netlist(netlist) {}
  ~VESK_TRACKER() override;
  VESK_TRACKER(const VESK_TRACKER&) = delete;
  VESK_TRACKER& operator=(const VESK_TRACKER&) = delete;

  void tdb_callback_node_create(TDB_NODE* node) override;
  void tdb_callback_node_delete(TDB_NODE* node) override;
  void tdb_callback_edge_create(TDB_EDGE* edge, TDB_NETLIST* netlist) override;
  void tdb_callback_edge_delete(TDB_EDGE* edge, TDB_NETLIST* netlist) override;
  void tdb_callback_edge_swap_src_node(TDB_EDGE* edge, TDB_NODE* node, TDB_NETLIST* netlist) override;
  void tdb_callback_edge_swap_dst_node(TDB_EDGE* edge, TDB_NODE* node, TDB_NETLIST* netlist) override;

  // Attaching or detaching forgets the recorded ids and marks them incomplete.
  void set_attached(bool on);
  bool is_attached() const { return m_attached; }
  // Forgets the recorded ids and marks them complete.
  void reset();
  bool is_incomplete() const { return m_incomplete; }
  const std::map<int, int>& recorded_ids() const { return m_ids; }

 private:
  void record(int id) { m_ids.emplace(id, 1); }
  void record_swap(TDB_EDGE* edge, TDB_NODE* node, TDB_NETLIST* netlist);

  TDB_NETLIST* m_netlist;
  std::map<int, int> m_ids;
  bool m_incomplete = true;
  bool m_attached = false;
};
