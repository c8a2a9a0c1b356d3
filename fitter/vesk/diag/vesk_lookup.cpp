/*
 * Lookups for a debugger. The chip database, atom netlist, timing netlist and die info are each
 * reached through a chain of getters that yields null at the first missing link. Atoms and terms
 * are found by id or by name. The atom search is a linear scan of the flattened netlist, and the
 * term search compares full names without regard to case.
 */
#include "diag/vesk_lookup.h"

#include <cctype>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "design/vesk_debug.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "zcu/zcu_framework.h"

namespace {

bool same_ignoring_case(const std::string& port_name, const char* name) {
  // A null name compares equal only to an empty port name.
  const std::string wanted = name ? name : "";
  // Different lengths give false before any character is compared.
  if (port_name.size() != wanted.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(port_name[i])) != std::tolower(static_cast<unsigned char>(wanted[i])))
      return false;
  return true;
}

template <class TERM, class TERMS>
TERM* find_by_name(const TERMS& terms, const char* name, std::string (*full_name)(const TERM*, bool)) {
  // The first term in iteration order wins, and full names are built with `false`.
  for (TERM* term : terms)
    if (same_ignoring_case(full_name(term, false), name)) return term;
  return nullptr;
}

}  // namespace

CDB_CHIP_DB_ENTRY* vesk_get_chip_db() {
  ZCU_FRAMEWORK* framework = ZCU_FRAMEWORK::get_zcu_instance();
  CMP_FACADE* facade = framework ? framework->get_facade() : nullptr;
  CDB_CMP_ENTRY* compile = facade ? facade->get_current_namespace() : nullptr;
  CDB_DB_ENTRIES* entries = compile ? compile->get_db_entries() : nullptr;
  return entries ? entries->get_chip_db_entry() : nullptr;
}

CDB_ATOM_NETLIST* vesk_get_atom_netlist() {
  CDB_CHIP_DB_ENTRY* chip = vesk_get_chip_db();
  return chip ? chip->get_atom_netlist() : nullptr;
}

CDB_ATOM_NODE* vesk_get_atom_by_id(unsigned id) {
  CDB_ATOM_NETLIST* netlist = vesk_get_atom_netlist();
  if (!netlist) return nullptr;
  // Each call is linear in the number of atoms, and the first atom with the id is returned.
  for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->get_id() == id) return atom;
  return nullptr;
}

// `atom` must not be null.
unsigned vesk_get_atom_id(CDB_ATOM_NODE* atom) { return atom->get_id(); }

TDB_NETLIST* vesk_accessories_tdb_netlist() {
  const TDC_ACCESSORIES* accessories = tdc_get_accessories();
  return accessories ? accessories->get_tdb_netlist() : nullptr;
}

TDB_NODE* vesk_get_tdb_node_by_id(int id) {
  const TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  return tdb ? tdb->get_node(id) : nullptr;
}

CDB_ATOM_NODE* vesk_get_atom_by_tdb_node_id(int id) {
  const TDB_NODE* node = vesk_get_tdb_node_by_id(id);
  // Null when no timing node has that id.
  return node ? tdb_get_atom_from_node(node) : nullptr;
}

const DYGR_DIE_INFO* vesk_get_die_info() {
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  return device ? device->get_die_info() : nullptr;
}

CDB_ATOM_ITERM* vesk_get_iterm_by_name(CDB_ATOM_NODE* atom, const char* name) {
  // Matches when the names differ only in case.
  return find_by_name(atom->iterms(), name, vesk_iterm_full_name);
}

CDB_ATOM_OTERM* vesk_get_oterm_by_name(CDB_ATOM_NODE* atom, const char* name) {
  return find_by_name(atom->oterms(), name, vesk_oterm_full_name);
}
