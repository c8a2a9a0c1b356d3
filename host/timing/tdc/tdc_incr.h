// The incremental timing object: edits of the timing netlist that follow
// edits of the atom netlist, each applied at once (observer callbacks fire
// synchronously from the netlist). Timing is then brought up to date by
// sta_increm_update_timing, which equals a full update.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tdc/tdc_builder.h"

class CMP_FACADE;

class TDC_INCR {
 public:
  static std::unique_ptr<TDC_INCR> create_tdc_incr(CDB_ATOM_NETLIST* netlist, TDB_NETLIST* tdb,
                                                   CMP_FACADE* facade);
  // Queries then report the worst over all loaded corners.
  static void enable_timing_on_all_corners(TDB_NETLIST* tdb, CMP_FACADE* facade, bool on, bool flag);
  TDC_INCR(TDB_NETLIST* tdb, int family);

  // The enable switch: callers turn it off around full updates.
  void set_enabled(bool on) { m_enabled = on; }
  bool is_enabled() const { return m_enabled; }
  // Port-mapping mode: the caller runs port mapping incrementally itself.
  void set_port_mapping_mode(bool on) { m_port_mapping_mode = on; }
  bool port_mapping_mode() const { return m_port_mapping_mode; }
  // Prints "<title>" and the fmax of each clock at each loaded corner.
  void print_fmax_across_loaded_corners(const std::string& title, bool flag1, bool flag2) const;

  // --- edits
  // The load's input now hangs on `oterm`'s node (the edge's source swaps).
  void move_load(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm);
  // Connects the iterm's node to `source`, with the delays it had when that
  // connection was taken apart.
  void connect_to_saved_source(TDB_NODE* source, const CDB_ATOM_ITERM* iterm);
  void connect(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm);
  void disconnect(const CDB_ATOM_ITERM* iterm);
  // Removes the input node of `iterm` (given as `node` when known).
  void remove_input(TDB_NODE* node, const CDB_ATOM_ITERM* iterm);
  // Deletes the atom's cell.
  void delete_atom(const CDB_ATOM_NODE* atom);
  // Builds the cell of a new atom with its connections.
  void add_atom(CDB_ATOM_NODE* atom);
  // A new input of an existing cell, with the template input's arcs and
  // connection (same delays).
  void add_input_like(const CDB_ATOM_ITERM* templ, const CDB_ATOM_ITERM* added);
  // `added` duplicates `old`: the copy's cell exists (built when missing), its
  // output drives its loads; registers get the old clock-edge delays and the
  // duplicate callbacks fire.
  void duplicate_oterm(const CDB_ATOM_OTERM* added, const CDB_ATOM_OTERM* old);
  // The copy's clock input is driven like the original's, with its delays.
  void connect_clock_of_copy(const CDB_ATOM_ITERM* old_clock, const CDB_ATOM_ITERM* new_clock);

  TDC_BUILDER& builder() { return m_builder; }

 private:
  void note_edited(const CDB_ATOM_ITERM* iterm);
  TDB_NODE* input_node(const CDB_ATOM_ITERM* iterm) const;
  // An input the atom gained after its cell was built (a connection made on
  // a new port) has no node yet: the atom's cell is built anew with it.
  TDB_NODE* input_node_or_rebuild(const CDB_ATOM_ITERM* iterm);

  TDB_NETLIST* m_tdb;
  TDC_BUILDER m_builder;
  bool m_enabled = true;
  bool m_port_mapping_mode = false;
  // Delays of connections taken apart, by (source node id, iterm).
  std::map<std::pair<int, const CDB_ATOM_ITERM*>, std::vector<TDB_4_DELAYS>> m_saved;
};
