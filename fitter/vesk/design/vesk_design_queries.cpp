// Names and device element kinds of atoms and locations.
#include "cdb/cdb_atom_node.h"
#include "dev/dygr_die_info.h"
#include "cut/cut_atom_dumper.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"

std::string VESK_DESIGN::get_node_hpath(const CDB_ATOM_NODE* atom) const {
  return atom->get_instance_name()->get_hpath_to_root();
}

std::string VESK_DESIGN::get_location_name(int gid) const {
  return m_die_info->get_location_name(static_cast<unsigned>(gid));
}

int VESK_DESIGN::get_gid_element_enum(int gid) const {
  if (gid == -1) return 0;
  if (gid < -1) {
    const DYGR_ROUTE_ELEMENT* element =
        m_route_info ? m_route_info->get_route_element(static_cast<unsigned>(gid)) : nullptr;
    return element ? element->get_element_enum() : 0;
  }
  const DYGR_PLACE_BLOCK* block =
      m_place_info ? m_place_info->get_place_block(static_cast<unsigned>(gid)) : nullptr;
  return block ? block->get_element_enum() : 0;
}

bool VESK_DESIGN::is_register_element_location(int gid) const {
  const int kind = get_gid_element_enum(gid);
  return (kind >= DEV_ELEMENT_LEIM_VR && kind <= DEV_ELEMENT_V_VR) || kind == DEV_ELEMENT_LEIM_WB;
}

void VESK_DESIGN::dump_atom_netlist(const std::string& path) const {
  vesk_print_message(2, "Dumping atom netlist to file - %s", path.c_str());
  CUT_ATOM_DUMPER(m_chip_db_entry).dump_atom_netlist(path, m_atom_netlist, true);
}
