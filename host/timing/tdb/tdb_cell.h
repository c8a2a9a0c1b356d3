// The timing cell of one atom: the ids of its nodes by role.
#pragma once

#include <vector>

#include "tdb/tdb_types.h"

class TDB_NETLIST_CELL {
 public:
  using ID_ITERATOR = std::vector<int>::const_iterator;
  struct ID_RANGE {
    ID_ITERATOR m_begin, m_end;
    ID_ITERATOR begin() const { return m_begin; }
    ID_ITERATOR end() const { return m_end; }
  };

  TDB_NETLIST_CELL(int atom_id, CDB_ATOM_NODE* atom) : m_atom_id(atom_id), m_atom(atom) {}
  int get_atom_id() const { return m_atom_id; }
  CDB_ATOM_NODE* get_atom() const { return m_atom; }

  ID_ITERATOR begin_input() const { return m_inputs.begin(); }
  ID_ITERATOR end_input() const { return m_inputs.end(); }
  ID_RANGE input_range() const { return {m_inputs.begin(), m_inputs.end()}; }
  ID_ITERATOR begin_output() const { return m_outputs.begin(); }
  ID_ITERATOR end_output() const { return m_outputs.end(); }
  ID_RANGE output_range() const { return {m_outputs.begin(), m_outputs.end()}; }
  ID_RANGE keeper_range() const { return {m_keepers.begin(), m_keepers.end()}; }
  // Buried nodes: keepers and other internal nodes of the cell.
  ID_RANGE buried_range() const { return {m_buried.begin(), m_buried.end()}; }
  bool buried_empty() const { return m_buried.empty(); }
  // The first buried node with a register role (flags 0x1c000), or -1.
  int first_clocked_buried_id(const TDB_NETLIST& netlist) const;

  const std::vector<int>& input_ids() const { return m_inputs; }
  const std::vector<int>& output_ids() const { return m_outputs; }
  const std::vector<int>& keeper_ids() const { return m_keepers; }
  const std::vector<int>& buried_ids() const { return m_buried; }

 private:
  friend class TDB_NETLIST;
  int m_atom_id;
  CDB_ATOM_NODE* m_atom;
  std::vector<int> m_inputs;
  std::vector<int> m_outputs;
  std::vector<int> m_keepers;
  std::vector<int> m_buried;
};
