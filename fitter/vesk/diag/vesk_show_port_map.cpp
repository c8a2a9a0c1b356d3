/*
 * Shows how each of an atom's logical ports maps to device ports. For every driven input and every
 * output, the port map database gives device port values, which become top-level gids. The A2C
 * interface, when present, gives cell port names. PORT_MAP_VIEW bundles the database, the
 * die-to-device utility and the A2C interface for one call, so show_rows can print the two lists
 * side by side. Without a DBCM bundle nothing prints.
 */
#include "diag/vesk_show_port_map.h"

#include <algorithm>
#include <string>
#include <vector>

#include "a2c/a2c.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/cut_dev_dygr_dbcm_util.h"
#include "dev/dbcm_bundle.h"
#include "diag/vesk_lookup.h"
#include "diag/vesk_show_common.h"
#include "diag/vesk_show_routing.h"
#include "u2b2/u2b2.h"

namespace {

struct PORT_MAP_VIEW {
  const U2B2_PORT_MAP_DB& db;
  const CUT_DEV_DYGR_DBCM_UTIL& util;
  const A2C_INTERFACE* a2c;  // null: no cell port names

  template <class TERM>
  void show_rows(const TERM* term) const {
    std::vector<unsigned> gids;
    // Each port value from the database becomes one top-level device gid, in the order the
    // database returns them.
    for (DBCM_PORT_VALUE value : db.get(U2B2_LOGICAL_PORT_FACTORY::create(term), 1))
      gids.push_back(util.get_top_level_dygr_port_gid(value));
    std::vector<std::string> names;
    if (a2c)
      for (const ZSYM& port : a2c->get_atom_mapping(term)) names.push_back(port.cname());
    // Rows run to the longer list and blank-pad the shorter, and the port name appears only on the
    // first row; for example 2 gids and 1 name give two rows, the second holding only a gid.
    const size_t rows = std::max(gids.size(), names.size());
    for (size_t i = 0; i < rows; ++i)
      vesk_show_line("    %-8s : %-10s - %s", i == 0 ? term->get_wysiwyg_port_name() : std::string(),
                     i < names.size() ? names[i] : std::string(),
                     i < gids.size() ? vesk_get_gid_string(gids[i]) : std::string());
  }
};

}  // namespace

void vesk_show_atom_u2b2_port_map(CDB_ATOM_NODE* atom) {
  const DBCM_BUNDLE* bundle = atom ? DBCM_BUNDLE_SINGLETON::get_bundle() : nullptr;
  if (!bundle) return;
  // The utility is obtained for each call from the die info and the bundle's device.
  const auto util = cut_dev_obtain_dygr_dbcm_util(vesk_get_die_info(), bundle->get_device());
  const PORT_MAP_VIEW view{*bundle->get_port_map_db(), *util, A2C_INTERFACE::get_instance()};
  vesk_show_line("Atom: %d (%s) %s {", static_cast<int>(atom->get_id()),
                 vesk_get_gid_string(atom->get_location_index()), atom->get_string_hpath());
  vesk_show_line("  Iterms {");
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN)) view.show_rows(iterm);
  vesk_show_line("  }");
  vesk_show_line("  Oterms {");
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) view.show_rows(oterm);
  vesk_show_line("  }");
  vesk_show_line("}");
}
