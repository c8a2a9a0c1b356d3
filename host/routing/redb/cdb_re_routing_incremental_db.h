// The incremental routing record of a routed design edited directly (with
// the atom-modification utility, not the change manager): perform_diff
// compares the routing with the netlist and brings the routing, the hops and
// the routed delays up to date with the incremental router, without budgets.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "cdb/cdb_types.h"

class CDB_RE_ROUTING;

class CDB_RE_ROUTING_INCREMENTAL_DB {
 public:
  explicit CDB_RE_ROUTING_INCREMENTAL_DB(CDB_RE_ROUTING* routing) : m_routing(routing) {}

  void reset();
  // The output's whole net is rerouted.
  void mark_oterm_with_changing_routing(const CDB_ATOM_OTERM* oterm);
  // The register leaves its in-routing slot: the routes into and out of it are freed.
  void mark_vimo_register_to_be_unplaced(const CDB_ATOM_NODE* atom);
  // Frees the routes of connections that are gone or whose ends moved, of
  // marked nets and of marked registers; routes every connection of placed
  // atoms that has no route; writes the routed delays and hops of what it
  // routed. False, with the reason, when a connection finds no path (the
  // rest is routed). Over no routing it records nothing.
  bool perform_diff(std::string* error = nullptr);
  // The sinks freed or routed by the last perform_diff, in routing order.
  const std::vector<const CDB_ATOM_ITERM*>& get_changed_sinks() const { return m_changed; }

 private:
  CDB_RE_ROUTING* m_routing;
  std::set<const CDB_ATOM_OTERM*> m_marked_oterms;
  std::set<const CDB_ATOM_NODE*> m_unplaced_registers;
  std::vector<const CDB_ATOM_ITERM*> m_changed;
};
