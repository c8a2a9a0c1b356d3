// The timing accessories: the process's timing netlist over the current atom
// netlist, and the services the module reaches through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tdc/tdc_builder.h"
#include "tdc/tdc_rtm_utility.h"

class HOST_DESIGN;

class TDC_ACCESSORIES {
 public:
  TDC_ACCESSORIES(CDB_ATOM_NETLIST* netlist, int family, const std::vector<TDC_CLOCK_SPEC>& clocks,
                  int num_corners);
  ~TDC_ACCESSORIES();

  TDB_NETLIST* get_tdb_netlist() const { return m_tdb.get(); }
  CDB_ATOM_NETLIST* get_atom_netlist() const { return m_netlist; }
  int get_family() const { return m_builder.family(); }
  TDC_BUILDER& builder() { return m_builder; }

  // Before a full update: cells of tainted atoms are rebuilt, cells of atoms
  // gone from the atom netlist removed, missing cells built.
  void prepare_full_update();
  // After clock-delay settings or row clocks changed and nothing else: the
  // cells of `atoms` (and the connections into their clock inputs where the
  // setting shows there), and the tainted atoms' cells with all their input
  // connections, refreshed in place (TDC_BUILDER::refresh_cells); no timing
  // update, a later one re-times what changed.
  void refresh_clock_settings(const std::vector<CDB_ATOM_NODE*>& atoms);
  // False for edges that timing does not model (skip flags, kept out of
  // incremental timing).
  bool is_edge_timing_modelled(const TDB_EDGE* edge) const;
  // True for nodes that carry a don't-touch mark (node bits 27 and 29).
  bool node_has_dont_touch_flag(const TDB_NODE* node) const;
  // Two register outputs can share a LAB's clocking: the same capture clocks
  // and the same clock edge.
  bool are_registers_compatible(const TDB_NODE* q1, const TDB_NODE* q2) const;
  // Logs the command; "report_timing" prints WNS and TNS per domain. False
  // for a command the analyser does not know.
  bool run_tcl_command(const std::string& command) const;
  // Prints the worst setup path, node by node, under `tag`.
  void report_critical_path(const char* tag, bool all_corners) const;

  // The retiming utility, null unless created.
  TDC_RTM_UTILITY* get_rtm_utility() const { return m_rtm.get(); }
  TDC_RTM_UTILITY* create_rtm_utility();
  void delete_rtm_utility() { m_rtm.reset(); }

 private:
  struct WATCH;
  CDB_ATOM_NETLIST* m_netlist;
  std::unique_ptr<TDB_NETLIST> m_tdb;
  TDC_BUILDER m_builder;
  std::unique_ptr<TDC_RTM_UTILITY> m_rtm;
  std::unique_ptr<WATCH> m_watch;  // follows LUT mask edits
};

// Null until a timing netlist was created.
TDC_ACCESSORIES* tdc_get_accessories();
// Builds the timing netlist of `netlist` (made current for the analyser),
// replacing any previous one, and runs a full update.
TDB_NETLIST* tdc_create_timing_netlist(CDB_ATOM_NETLIST* netlist, int family,
                                       const std::vector<TDC_CLOCK_SPEC>& clocks, int num_corners = 2);
// The clocks of a loaded design with the I/O pads timed against each.
std::vector<TDC_CLOCK_SPEC> tdc_clock_specs(const HOST_DESIGN& design);
// The same for a loaded design: its netlist, family and clocks.
TDB_NETLIST* tdc_create_timing_netlist(const HOST_DESIGN& design, int num_corners = 2);
void tdc_destroy_timing_netlist();
