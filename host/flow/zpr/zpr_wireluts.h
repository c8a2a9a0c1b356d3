// Wire-LUTs that partial reconfiguration puts on the boundary of a
// reconfigurable partition: input wire-LUTs feed the partition, output ones
// leave it. The design marks them when it is loaded.
#pragma once

#include <set>

class CDB_ATOM_NODE;

namespace ZPR {

class WIRELUTS {
 public:
  // Answers for the current design; false when none is loaded.
  static bool is_pr_input_wirelut(const CDB_ATOM_NODE* atom);
  static bool is_pr_output_wirelut(const CDB_ATOM_NODE* atom);

  void mark_input(const CDB_ATOM_NODE* atom) { m_inputs.insert(atom); }
  void mark_output(const CDB_ATOM_NODE* atom) { m_outputs.insert(atom); }
  bool is_input(const CDB_ATOM_NODE* atom) const { return m_inputs.count(atom) != 0; }
  bool is_output(const CDB_ATOM_NODE* atom) const { return m_outputs.count(atom) != 0; }

 private:
  std::set<const CDB_ATOM_NODE*> m_inputs;
  std::set<const CDB_ATOM_NODE*> m_outputs;
};

}  // namespace ZPR
