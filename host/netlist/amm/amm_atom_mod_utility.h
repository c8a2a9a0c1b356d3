// The algorithm-independent atom-modification utility: the edits physical
// synthesis makes to the atom netlist before routing. Edits take effect at
// once and fire the netlist's notifier signals; a deletion with the use flag
// too, and only its release waits for finish_flagged_deletions.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "amm/amm_connection.h"
#include "cdb/cdb_types.h"

class FITCC_ENV;
class ZTL_BOOL_VECTOR;

class AMM_ATOM_MOD_UTILITY {
 public:
  AMM_ATOM_MOD_UTILITY(CDB_ATOM_NETLIST* netlist, FITCC_ENV& env);

  // False while a client edits through the utility, true when it lets go; on
  // letting go after edits the fitter is told that the netlist changed.
  void set_edit_mode(bool released);
  bool is_editing() const { return m_editing; }

  // A new atom in the model's netlist (the design's without a model) with one
  // output of `out_type`, named "<model name>~<name>" (made unique).
  CDB_ATOM_NODE* create_atom(CDB_ATOM_BASIC_TYPE type, DB_OUTPUT_PORT_TYPE out_type,
                             const CDB_ATOM_NODE* model, const char* name);
  // Removes the atom now; with use_flag it stays flagged until
  // finish_flagged_deletions releases it (CDB_ATOM_NETLIST::flag_for_removal).
  void delete_atom(CDB_ATOM_NODE* atom, bool use_flag, bool reserved);
  void finish_flagged_deletions();

  void read_connection(const CDB_ATOM_ITERM* iterm, AMM_CONNECTION& connection) const;
  // Connects the load to the driver, or ties it to a constant; creates the
  // load's input terminal when the descriptor names it by atom and port.
  CDB_ATOM_ITERM* connect(const AMM_CONNECTION& connection);
  // Takes the load off its net or constant; `old` receives what it had.
  void disconnect(CDB_ATOM_ITERM* iterm, AMM_CONNECTION* old = nullptr);
  // Every load must be driven by `old_source` (an internal error otherwise).
  void change_sources(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* old_source,
                      CDB_ATOM_OTERM* new_source, int reserved);

  // A copy with the same kind, settings and inputs and no loads, named
  // "<name>~DUP".
  bool duplicate_atom(CDB_ATOM_NODE* atom, CDB_ATOM_NODE*& copy);
  // Moves loads to `new_source`; `deleted_oterm` tells whether an output went
  // away with its last load (never in the stand-in).
  bool move_loads(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* new_source,
                  bool& deleted_oterm);
  bool change_source(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* new_source, bool& deleted_oterm);

  // Parameters of the atom, by id. Bit vectors are kept highest bit first,
  // memory contents as hex, highest digit first.
  void set_enum_parameter(CDB_ATOM_NODE* atom, int id, int value);
  void set_int_parameter(CDB_ATOM_NODE* atom, int id, int64_t value);
  void set_bool_parameter(CDB_ATOM_NODE* atom, int id, bool value);
  void set_mem_contents_parameter(CDB_ATOM_NODE* atom, int id, const ZTL_BOOL_VECTOR& contents);
  void set_bit_vector_parameter(CDB_ATOM_NODE* atom, int id, const ZTL_BOOL_VECTOR& bits);
  void set_string_parameter(CDB_ATOM_NODE* atom, int id, const std::string& value);
  void set_instance_name_parameter(CDB_ATOM_NODE* atom, int id, int name_id);

  // The mask keeps the atom's input count unless the value needs six inputs.
  void set_lutmask(CDB_ATOM_NODE* atom, uint64_t mask, int half, bool update_timing);

  // A scratch copy (not a duplicate) for checks, and its removal.
  bool copy_atom(CDB_ATOM_NODE* atom, CDB_ATOM_NODE*& copy);
  void remove_atom_copy(CDB_ATOM_NODE* copy);
  // The output (type, index), created when missing.
  CDB_ATOM_OTERM* create_output_term(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE type,
                                     unsigned index = 0);

 private:
  CDB_ATOM_NODE* clone(CDB_ATOM_NODE* atom, const char* suffix);
  std::string unique_name(const std::string& wanted);
  void edited() { m_edited = true; }

  CDB_ATOM_NETLIST* m_netlist;
  FITCC_ENV& m_env;
  bool m_editing = false;
  bool m_edited = false;
  std::unordered_set<std::string> m_names;  // names handed out or seen, filled on first use
  std::unordered_map<std::string, int> m_last_suffix;  // wanted name -> the last "~<n>" tried for it
  std::set<CDB_ATOM_NETLIST*> m_flagged;    // netlists with flagged atoms
};
