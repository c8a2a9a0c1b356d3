// The writer's one pass over a netlist (private to the library): names, the
// atoms it writes and their text. The module text is in
// vlgo_netlist_writer.cpp, LUTs and arithmetic cells in vlgo_cells.cpp,
// registers in vlgo_registers.cpp, MLAB columns in vlgo_columns.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vlgo/vlgo_netlist_writer.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// RAM and DSP blocks, written as black boxes.
bool vlgo_is_block(const CDB_ATOM_NODE* atom);
// The inputs an MLAB column is written with.
bool vlgo_is_column_input(int type);

// Every name is written escaped: any atom name is then a legal identifier.
std::string vlgo_escaped(const std::string& name);

class VLGO_TEXT {
 public:
  VLGO_TEXT(const CDB_ATOM_NETLIST* netlist, const std::string& module_name,
            const VLGO_COLUMN_CONTENTS& column_contents)
      : m_netlist(netlist), m_module_name(module_name), m_column_contents(column_contents) {}

  // Throws std::runtime_error for what cannot be written.
  std::string write();

 private:
  [[noreturn]] static void refuse(const CDB_ATOM_NODE* atom, const std::string& why);
  static const CDB_ATOM_ITERM* pad_input(const CDB_ATOM_NODE* pad);

  void classify();
  void check_outputs(const CDB_ATOM_NODE* atom) const;
  void name_nets();
  // A unique name for something the writer adds, after `base`.
  std::string fresh_name(std::string base);

  // The net an output drives as written: a register's state for its own
  // always block, the value its loads see for everyone else.
  std::string net_of(const CDB_ATOM_OTERM* oterm) const;
  std::string value_of(const CDB_ATOM_OTERM* oterm) const;
  // The value at an input; `open` when it is absent or unconnected.
  std::string input_value(const CDB_ATOM_ITERM* iterm, const char* open = "1'b1") const;

  // vlgo_cells.cpp
  struct PHYSICAL_LUT {
    uint64_t mask = 0;  // as the pins see it
    std::string pins;   // ".A(...), " to ".F(...), "
  };
  PHYSICAL_LUT physical_lut(const CDB_ATOM_NODE* lut) const;
  void write_lut(const CDB_ATOM_NODE* lut, std::string& out);
  // Inputs A to H by name, the mask as it is.
  void write_extended_lut(const CDB_ATOM_NODE* lut, std::string& out);
  // The cell texts the written instances need.
  std::string cell_library() const;

  // vlgo_blocks.cpp: a block's instance in `body`, its output buses in
  // `declarations`; the black-box modules of the written blocks.
  void write_block(const CDB_ATOM_NODE* atom, std::string& declarations, std::string& body);
  std::string block_library() const;

  // vlgo_columns.cpp: an MLAB column's memory, read-address register and
  // write logic; its state in `declarations`.
  void check_column(const CDB_ATOM_NODE* column) const;
  void write_column(const CDB_ATOM_NODE* column, std::string& declarations, std::string& body);

  // vlgo_registers.cpp
  static bool has_async_clear(const CDB_ATOM_NODE* reg);
  void write_register(const CDB_ATOM_NODE* reg, std::string& out) const;

  const CDB_ATOM_NETLIST* m_netlist;
  const std::string& m_module_name;
  const VLGO_COLUMN_CONTENTS& m_column_contents;
  int m_atom_count = 0;
  bool m_arithmetic = false;
  bool m_extended = false;
  std::vector<const CDB_ATOM_NODE*> m_inputs, m_outputs, m_logic;
  std::set<std::string> m_block_modules;
  std::unordered_set<std::string> m_port_names, m_used_names;
  std::unordered_map<const CDB_ATOM_OTERM*, std::string> m_net_names;
  // Registers with an asynchronous clear: what their loads see.
  std::unordered_map<const CDB_ATOM_OTERM*, std::string> m_cleared_names;
};
