/*
 * Writes an atom netlist to a text file with one line per atom: its id, type, name, location index
 * and eplace coordinates. When connections are asked for, each driven input gets a line naming its
 * source node and port.
 */
#include "cut/cut_atom_dumper.h"

#include <fstream>

#include "cdb/cdb_atom_netlist.h"

bool CUT_ATOM_DUMPER::dump_atom_netlist(const std::string& path, const CDB_ATOM_NETLIST* netlist,
                                        bool with_connections) const {
  std::ofstream out(path);
  if (!out) return false;
  // FLATTEN takes in the atoms of child netlists too, so the dump covers the whole hierarchy.
  for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    out << "atom " << atom->get_id() << " type " << atom->get_basic_type() << ' '
        << atom->get_name() << " loc " << static_cast<int>(atom->get_location_index())
        << " eplace " << atom->m_eplace_x << ' ' << atom->m_eplace_y << '\n';
    if (!with_connections) continue;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
      const CDB_ATOM_OTERM* source = iterm->get_source();
      // Inputs with no driving output get no line.
      if (!source) continue;
      out << "  " << iterm->get_wysiwyg_port_name() << " <- "
          << source->get_my_node()->get_name() << '.' << source->get_wysiwyg_port_name() << '\n';
    }
  }
  // The stream state after the last write reports any failure during writing, not only a failure
  // at open.
  return static_cast<bool>(out);
}
