// IRTM_UTIL: the in-routing retimer's device utility, a process-wide object
// that the engine creates and deletes (reached through util()). It binds the
// device's in-routing register queries to the die and to the timing
// interface, and keeps what the planners measure once: the corner list, the
// clock-to-output delay of each kind of slot and the fastest LUT arc.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DEV_DEVICE;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;
class FITCC_ENV;
class TDB_NETLIST;
class TDB_NODE;
class VESK_TDB_API;
namespace VIMO {
class UTIL;
}

// The key of the TCO table: the location's device element kind and, for the
// LAB-level slot block (643), its LAB-vimo type; 3 for every other kind.
using IRTM_SLOT_KIND = std::pair<short, int>;

class IRTM_UTIL {
 public:
  explicit IRTM_UTIL(FITCC_ENV* env);
  // Prints the tables at debug level 2.
  ~IRTM_UTIL();
  IRTM_UTIL(const IRTM_UTIL&) = delete;
  IRTM_UTIL& operator=(const IRTM_UTIL&) = delete;

  // --- locations
  bool is_vimo_gid(unsigned gid) const;
  bool is_vimo(const CDB_ATOM_NODE* atom) const;
  bool is_lab_vimo_gid(unsigned gid) const;
  IRTM_SLOT_KIND get_slot_kind(unsigned gid) const;
  // "?" for -1, else the device's name of the location.
  std::string location_text(unsigned gid) const;
  // A register's clear or enable, a LUT-RAM's clear or data-enable: the
  // inputs a LAB-level slot serves.
  static bool is_lab_control_sink(const CDB_ATOM_ITERM* iterm);
  // The LAB-vimo slot feeding such an input, or -1 for any other terminal.
  unsigned get_lab_vimo_gid(const CDB_ATOM_ITERM* iterm) const;

  // --- delay tables
  // Once per utility: the loaded corners in the corner manager's order.
  void load_corners();
  const std::vector<int>& corners() const { return m_corner_vec; }
  // The TCO entry of a slot register's kind, measured once on the first
  // register of that kind with a timing node.
  void add_slot_tco(CDB_ATOM_NODE* atom);
  // The TCO entries of the registers on slots and the LUT minimum delay.
  void collect_delays(CDB_ATOM_NETLIST* netlist);
  // A register's clock-to-output over the corners (ps, at least 0).
  int get_ff_tco(const CDB_ATOM_NODE* atom) const;
  // The table's entry of the slot's kind; 400 when the kind is not measured.
  int get_slot_tco(unsigned gid) const;
  int lut_min_delay() const { return m_lut_min_delay; }

  // --- timing
  // The design's WNS cost after committing the batched changes.
  int wns_cost() const;
  // The slack of the pin a logical port names; not set for the null port and
  // ports of no terminal namespace.
  int get_port_slack(const CDB_ATOM_LOGICAL_PORT& port) const;

  // --- terminal texts: with `path` the atom's name and "|" first
  static std::string iterm_text(const CDB_ATOM_ITERM* iterm, bool path);
  static std::string oterm_text(const CDB_ATOM_OTERM* oterm, bool path);

  // --- the atoms a move may cross or take
  bool is_retimable_ff(CDB_ATOM_NODE* atom, bool refuse_bypass_flag) const;
  // A LUT a register crosses alone.
  bool is_plain_lut(CDB_ATOM_NODE* atom) const;
  // A cell of a carry chain.
  bool is_adder_lut(CDB_ATOM_NODE* atom) const;
  // Some load of the output lies in another parent netlist (cached per atom).
  bool fanout_leaves_netlist(const CDB_ATOM_OTERM* oterm) const;

  // The largest max delay of the edge over the corners (ps, at least 0).
  int max_corner_delay(const class TDB_EDGE* edge) const;

  const DYGR_PLACE_INFO* place_info() const { return m_place_info; }
  const DYGR_ROUTE_INFO* route_info() const { return m_route_info; }

 private:
  std::unique_ptr<VIMO::UTIL> m_vimo;
  FITCC_ENV* m_env;
  const DEV_DEVICE* m_device;
  const DYGR_PLACE_INFO* m_place_info;
  const DYGR_ROUTE_INFO* m_route_info;
  VESK_TDB_API* m_tdb_api;
  std::vector<int> m_corner_vec;
  int m_lut_min_delay = 50;
  std::map<IRTM_SLOT_KIND, int> m_tco_table;
  mutable std::unordered_map<unsigned, bool> m_leaves_netlist;
};

// The utility of the running engine; null outside a run.
IRTM_UTIL* util();
// Makes the singleton when none exists; the engine that made it deletes it.
bool irtm_create_util(FITCC_ENV* env);
void irtm_delete_util();

// The register atoms of a changed-register map, null entries left out.
std::vector<CDB_ATOM_NODE*> irtm_flop_atoms(const VESK_FLOP_MAP* flops);
// Each keeper node of the registers' timing cells.
void irtm_for_each_keeper(const TDB_NETLIST* tdb, const std::vector<CDB_ATOM_NODE*>& registers,
                          const std::function<void(TDB_NODE*)>& visit);
// A register's or a memory port's keeper, whose fan-in edges are filtered.
bool irtm_is_keeper_kind(const TDB_NODE* node);
