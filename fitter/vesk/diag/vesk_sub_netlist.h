// The region of the atom netlist that a Verilog dump holds, chosen once when
// the dumper is made: the cones around the given atoms to a depth, split into
// internal atoms (LUTs, and registers of the region's clock) and boundary
// atoms written as black boxes. Only the region's interface is kept (clock,
// inputs, resets, outputs, boundary inputs and loadless internal atoms);
// every write finds the atoms again by walking back from the outputs to the
// recorded inputs, so a change inside the region is dumped between the same
// ports.
#pragma once

#include <set>
#include <unordered_set>
#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "ztl/ztl_hash_set_lite.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// Atoms ordered by id (unsigned).
struct VESK_ATOM_BY_ID {
  bool operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const;
};
using VESK_ATOM_ID_SET = std::set<CDB_ATOM_NODE*, VESK_ATOM_BY_ID>;

// For each output of the atom and each of its flattened loads, the load's
// atom (repeats allowed).
void vesk_collect_fanout_nodes(const CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_NODE*>& out);

// The output terminal a logical port names, through the design's netlist;
// null for an input port or a deleted atom.
CDB_ATOM_OTERM* vesk_oterm_of_logical_port(const CDB_ATOM_LOGICAL_PORT& port);

class VESK_SUB_NETLIST {
 public:
  VESK_SUB_NETLIST() = default;

  // Once, from the dumper's constructor.
  void build(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned depth, CDB_ATOM_OTERM* clock);
  CDB_ATOM_OTERM* get_clock() const { return m_clk; }
  // The atoms a write holds now, by id.
  VESK_ATOM_ID_SET collect_atoms() const;

  // Breadth first to `depth` levels of drivers (direction 0) or loads (1),
  // the start atom left out.
  static void expand_cone(CDB_ATOM_NODE* atom, unsigned depth, int direction, VESK_ATOM_ID_SET& out);

  const ZTL_HASH_SET_LITE<CDB_ATOM_LOGICAL_PORT>& inputs() const { return m_inputs; }
  const ZTL_HASH_SET_LITE<CDB_ATOM_LOGICAL_PORT>& outputs() const { return m_outputs; }
  const ZTL_HASH_SET_LITE<CDB_ATOM_LOGICAL_PORT>& resets() const { return m_resets; }
  const std::unordered_set<CDB_ATOM_ITERM*>& boundary_iterms() const { return m_boundary_iterms; }

 private:
  bool is_internal_kind(const CDB_ATOM_NODE* atom) const;
  void collect_fanin(CDB_ATOM_NODE* atom, VESK_ATOM_ID_SET& out) const;

  bool m_boundary_set = false;
  CDB_ATOM_OTERM* m_clk = nullptr;
  // Inputs of boundary atoms driven by internal atoms.
  std::unordered_set<CDB_ATOM_ITERM*> m_boundary_iterms;
  // Drivers of internal registers' clears outside the given atoms.
  ZTL_HASH_SET_LITE<CDB_ATOM_LOGICAL_PORT> m_resets;
  // Outputs of other atoms that drive internal atoms (clock and resets among them).
  ZTL_HASH_SET_LITE<CDB_ATOM_LOGICAL_PORT> m_inputs;
  // Internal outputs with a load outside the region.
  ZTL_HASH_SET_LITE<CDB_ATOM_LOGICAL_PORT> m_outputs;
  // Internal atoms without any load.
  VESK_ATOM_ID_SET m_sinks;
};
