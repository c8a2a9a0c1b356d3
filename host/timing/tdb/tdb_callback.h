// Observer interface of the timing netlist. Observers attach per callback
// type; the type of a callback is its slot number minus one.
#pragma once

#include "tdb/tdb_types.h"

enum TDB_CALLBACK_TYPE {
  TDB_CALLBACK_NODE_CREATE = 0,
  TDB_CALLBACK_NODE_DELETE,
  TDB_CALLBACK_EDGE_CREATE,
  TDB_CALLBACK_EDGE_DELETE,
  TDB_CALLBACK_NODE_WAS_MARKED_AS_DUPLICATE,
  TDB_CALLBACK_EDGE_WAS_MARKED_AS_DUPLICATE,
  TDB_CALLBACK_EDGE_SWAP_SRC_NODE,
  TDB_CALLBACK_EDGE_SWAP_DST_NODE,
  TDB_CALLBACK_EDGE_DELAY_CHANGE,
  TDB_CALLBACK_RECORD_EDGE_DELAY_CHANGE,
  TDB_CALLBACK_ADD_CELL_TO_NETLIST,
  TDB_CALLBACK_REMOVE_CELL_FROM_NETLIST,
  TDB_CALLBACK_CORNER_CHANGE,
  TDB_CALLBACK_NETLIST_DELETE,
  TDB_CALLBACK_TYPE_COUNT
};

// Every slot has an empty default. Callbacks are raised synchronously by the
// netlist operation that causes them; a deleted object is still readable
// while its delete callback runs.
class TDB_CALLBACK_INTERFACE {
 public:
  virtual void tdb_callback_node_create(TDB_NODE*) {}
  virtual void tdb_callback_node_delete(TDB_NODE*) {}
  virtual void tdb_callback_edge_create(TDB_EDGE*, TDB_NETLIST*) {}
  virtual void tdb_callback_edge_delete(TDB_EDGE*, TDB_NETLIST*) {}
  virtual void tdb_callback_node_was_marked_as_duplicate(TDB_NODE* /*old*/, TDB_NODE* /*copy*/) {}
  virtual void tdb_callback_edge_was_marked_as_duplicate(TDB_EDGE* /*old*/, TDB_EDGE* /*copy*/) {}
  // `node` is the edge's previous source (destination); the edge already
  // carries the new one.
  virtual void tdb_callback_edge_swap_src_node(TDB_EDGE*, TDB_NODE*, TDB_NETLIST*) {}
  virtual void tdb_callback_edge_swap_dst_node(TDB_EDGE*, TDB_NODE*, TDB_NETLIST*) {}
  virtual void tdb_callback_edge_delay_change(TDB_EDGE*) {}
  virtual void tdb_callback_record_edge_delay_change(TDB_EDGE*) {}
  virtual void tdb_callback_add_cell_to_netlist(TDB_NETLIST_CELL*) {}
  virtual void tdb_callback_remove_cell_from_netlist(TDB_NETLIST_CELL*) {}
  virtual void tdb_callback_corner_change(TDB_NETLIST*) {}
  virtual void tdb_callback_netlist_delete(TDB_NETLIST*) {}
  virtual ~TDB_CALLBACK_INTERFACE() = default;
};
