// Structural Verilog dumps of a region of the netlist, one module per file in
// "vdump", for outside equivalence checks of a change: a pass makes a dumper
// over the atoms it is about to change, writes a "golden" file, changes the
// netlist, and writes an "improved" file or removes what it wrote.
//
// The module's ports are fixed when the dumper is made (the region's clock,
// inputs, resets, outputs and black-box inputs become named wires), so every
// file of one dumper declares the same interface in the same order.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "diag/vesk_sub_netlist.h"
#include "ztl/ztl_hash_lite.h"

// Indentation of the items of a module header or an instance's pin list.
inline constexpr const char* VESK_VERILOG_INDENT = "    ";

class CUT_UTIL;
class VESK_OFILE;
struct CDB_WYSIWYG_PORT_MAP;
struct VESK_LOG_CHANNEL;

// One named net of a dump.
struct VESK_VERILOG_WIRE {
  std::string name;
  uint16_t width = 1;
  uint16_t refcount = 0;  // output terminals sharing the record
  bool port = false;
  bool input_port = false;
  bool reset_port = false;

  // The name, after "[width-1:0] " for a bus.
  std::string declaration() const;
};

class VESK_VERILOG {
 public:
  // Named "%010u" of `number`, or "%03d_%010u" of index and number when
  // `index` is not -1.
  VESK_VERILOG(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned depth, unsigned number, int index,
               CDB_ATOM_OTERM* clock);
  // Takes the next index from "vdump/vdump_index.txt" and is named
  // "%03d_%s_%s" of index, text1 and text2. An index file without a number
  // is reported and numbering starts from 0.
  VESK_VERILOG(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned depth, const std::string& text1,
               const std::string& text2, CDB_ATOM_OTERM* clock);
  // The cone of one atom, named by its id.
  VESK_VERILOG(CDB_ATOM_NODE* atom, unsigned depth, int index);
  // Writes the index file back with the process's next index.
  ~VESK_VERILOG();
  VESK_VERILOG(const VESK_VERILOG&) = delete;
  VESK_VERILOG& operator=(const VESK_VERILOG&) = delete;

  // The region as it is now, as module `module_name`, into
  // "vdump/<name>_<tag>.v" (a number added when that exists). `channel` may be null.
  void write(const char* tag, const char* module_name, VESK_LOG_CHANNEL* channel);
  // Deletes every file written so far.
  void remove_files();

  const std::string& name() const { return m_name; }
  const std::vector<std::string>& files() const { return m_files; }

  // The next index of the process, 0 at load.
  static int next_dump_index();

 private:
  void init(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned depth, CDB_ATOM_OTERM* clock);
  void build_ports();
  void build_black_box_wires();
  void build_internal_wires(const VESK_ATOM_ID_SET& atoms);
  void release_internal_wires();

  VESK_VERILOG_WIRE* get_wire(CDB_ATOM_OTERM* oterm, bool is_port, bool is_input_port, bool is_reset_port);
  const VESK_VERILOG_WIRE& find_wire(const CDB_ATOM_OTERM* oterm) const;
  std::string wire_bit_name(const CDB_ATOM_OTERM* oterm) const;
  // The cell type the dump writes for the atom: the family's for a register.
  CDB_WYSIWYG_TYPE cell_type(const CDB_ATOM_NODE* atom) const;

  void write_module(VESK_OFILE& file, const char* module_name, const VESK_ATOM_ID_SET& atoms);
  // The cell and parameter writer (vesk_verilog_cells.cpp).
  void write_cell(CDB_ATOM_NODE* atom, VESK_OFILE& file);
  void write_defparams(CDB_ATOM_NODE* atom, VESK_OFILE& file);
  std::string instance_name(const CDB_ATOM_NODE* atom) const;
  std::string input_connection(const CDB_ATOM_NODE* atom, int port_type,
                               const CDB_WYSIWYG_PORT_MAP& entry, int bit) const;

  struct WIRE_BY_NAME {
    bool operator()(const VESK_VERILOG_WIRE* a, const VESK_VERILOG_WIRE* b) const {
      return a->name < b->name;
    }
  };

  std::string m_name;
  VESK_SUB_NETLIST m_nl;
  int m_family = 0;
  bool m_register_primitive = false;
  CDB_WYSIWYG_TYPE m_register_type = CDB_WYSIWYG_TYPE_NONE;
  std::unique_ptr<CUT_UTIL> m_cut_util;
  // Inputs of boundary atoms driven by internal atoms, by value.
  ZTL_HASH_LITE<CDB_ATOM_LOGICAL_PORT, VESK_VERILOG_WIRE> m_black_box_wires;
  // Keyed by the driving output: clock, resets, data inputs and outputs.
  ZTL_HASH_LITE<CDB_ATOM_LOGICAL_PORT, VESK_VERILOG_WIRE*> m_port_wires;
  // Keyed by the driving output; filled during one write.
  ZTL_HASH_LITE<CDB_ATOM_LOGICAL_PORT, VESK_VERILOG_WIRE*> m_internal_wires;
  // Every owned record but the clock wire, by name.
  std::set<VESK_VERILOG_WIRE*, WIRE_BY_NAME> m_wires;
  std::unique_ptr<VESK_VERILOG_WIRE> m_clock_wire;
  std::vector<std::string> m_files;
};
