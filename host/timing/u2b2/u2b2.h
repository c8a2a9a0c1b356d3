// Port-mapping stand-in: a mapped atom's pins are named
// "<element>.<port>[idx]" after its location, the atom carries the number of
// the run that mapped it (its port-mapped stamp), and every run is logged with
// the ids it mapped. Once the design is routed, a mapped terminal also lands
// on device ports: an input on the routing element its route ends at (its
// pin or slot), an output on those its net starts on.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cdb/cdb_types.h"
#include "dev/dbcm_bundle.h"

class CDB_CHIP_DB_ENTRY;

// One side of an atom terminal as port mapping names it.
struct U2B2_LOGICAL_PORT {
  const CDB_ATOM_NODE* atom = nullptr;
  bool is_input = true;
  int port_type = 0;
  unsigned index = 0;
};

class U2B2_LOGICAL_PORT_FACTORY {
 public:
  static U2B2_LOGICAL_PORT create(const CDB_ATOM_ITERM* iterm);
  static U2B2_LOGICAL_PORT create(const CDB_ATOM_OTERM* oterm);
};

namespace host_test {
void u2b2_set_device_ports(const U2B2_LOGICAL_PORT& port, const std::vector<unsigned>& gids);
}

class U2B2_PORT_MAP_DB {
 public:
  static U2B2_PORT_MAP_DB& instance();
  // Names the atom's pins after its current location and stamps it.
  void map_atom(const CDB_ATOM_NODE* atom);
  // The run that last mapped the atom; 0 when it never was.
  int get_stamp(unsigned atom_id) const;
  // The device pins of a logical port by name: map type 1 the top-level pin,
  // map type 0 its timing view; empty for an unmapped atom.
  std::vector<std::string> get_pin_names(const U2B2_LOGICAL_PORT& port, int map_type) const;
  // The device ports of a logical port as stored values (map type 1, the
  // top-level ports; no other type has any); empty for an unmapped atom.
  std::vector<DBCM_PORT_VALUE> get(const U2B2_LOGICAL_PORT& port, int map_type) const;
  // Writes every mapped pin of the chosen view, one line each; false when the
  // file cannot be written.
  bool debug_dump(const std::string& file_name, int map_type, const void* device) const;
  // Ids mapped by each run, in run order.
  const std::vector<std::vector<unsigned>>& runs() const { return m_runs; }
  // Starts a run; map_atom calls until the next begin_run belong to it.
  void begin_run();
  void clear();

 private:
  std::map<unsigned, int> m_stamps;
  friend void host_test::u2b2_set_device_ports(const U2B2_LOGICAL_PORT&, const std::vector<unsigned>&);
  using KEY = std::pair<unsigned, std::string>;  // (atom, logical port)
  std::map<KEY, std::string> m_pins;
  std::map<KEY, std::vector<unsigned>> m_device_ports;  // gids
  std::vector<std::vector<unsigned>> m_runs;
};

class U2B2_CONFIG_CREATOR_MODULE {
 public:
  // Re-maps one atom after it moved.
  static void set_single_atom_location(const CDB_ATOM_NODE* atom);
};

class U2B2_DIRECTOR_ARGS {
 public:
  static U2B2_DIRECTOR_ARGS get_default_args() { return U2B2_DIRECTOR_ARGS(); }
  bool m_enhanced = false;
  void set_incremental(bool on) { m_incremental = on; }
  bool is_incremental() const { return m_incremental; }
  // Any set of unsigned atom ids: ZTL_INT_SET_T<unsigned>, or a standard set.
  template <class SET>
  void set_incremental_atoms(const SET& ids) {
    m_atoms.clear();
    for (unsigned id : ids) m_atoms.insert(id);
  }
  const std::set<unsigned>& incremental_atoms() const { return m_atoms; }

 private:
  bool m_incremental = false;
  std::set<unsigned> m_atoms;
};

class U2B2_DIRECTOR {
 public:
  // Incremental: maps the given atoms that exist; otherwise every leaf atom
  // of the chip's netlist. One logged run either way.
  bool work(CDB_CHIP_DB_ENTRY* chip, const U2B2_DIRECTOR_ARGS& args);
};

// The entries the fitter environment's port-mapping updates call.
bool u2b2_run_incremental(CDB_ATOM_NETLIST* netlist, const std::set<unsigned>& atom_ids);
bool u2b2_run_full(CDB_ATOM_NETLIST* netlist);
