// Names, positions and device element kinds of atoms, terminals and locations.
#include <algorithm>
#include <strings.h>

#include "cdb/cdb_atom_logical_port.h"
#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_atom_dumper.h"
#include "design/vesk_debug.h"
#include "design/vesk_logical_port.h"
#include "design/vesk_node_kind.h"
#include "diag/vesk_sub_netlist.h"
#include "dev/dev_element.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_route_info.h"
#include "redb/cdb_re_routing.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "h/vesk_design.h"
#include "timing/vesk_tdb_api.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "util/vesk_message.h"
#include "vcm/vcm_util.h"
#include "zcu/cdb_db_entries.h"

namespace {

// The namespace of input-port symbols, which vesk_is_input_port compares against.
constexpr int PORT_SYMBOL_NAMESPACE = 8;

// With a timing node, the node's name is used. Otherwise the name is the atom's hierarchical path,
// followed by '/' and the port name unless the atom is hierarchical.
template <class TERM>
std::string term_name(const VESK_DESIGN& design, const TERM* term, const TDB_NODE* node) {
  if (node) return node->get_string_name(0);
  const CDB_ATOM_NODE* atom = term->get_my_node();
  std::string name = design.get_node_hpath(atom);
  if (cdb_is_hierarchical(atom)) return name;
  name += '/';
  name += term->get_wysiwyg_port_name();
  return name;
}

// Tries the facade's terminal position first, truncated toward zero, then the atom's eplace
// location, then the place block of its location index. For example, a facade position of (12.7,
// 3.2) gives (12, 3). The outputs are written only on success, and a negative coordinate fails.
template <class TERM>
bool term_location(const VESK_DESIGN& design, const TERM* term, int& x, int& y) {
  const CDB_ATOM_NODE* atom = term->get_my_node();
  if (!atom) return false;
  float fx = 0.0f, fy = 0.0f;
  int ix = -1, iy = -1;
  if (design.m_has_facade && design.m_facade->get_term_position(term, fx, fy)) {
    ix = static_cast<int>(fx);
    iy = static_cast<int>(fy);
  } else if (!atom->get_eplace_location(ix, iy)) {
    if (atom->get_location_index() == CDB_ATOM_NO_LOCATION || !design.m_place_info) return false;
    const DYGR_PLACE_BLOCK* block = design.m_place_info->get_place_block(atom->get_location_index());
    if (!block) return false;
    ix = block->get_x();
    iy = block->get_y();
  }
  if (ix < 0 || iy < 0) return false;
  x = ix;
  y = iy;
  return true;
}

}  // namespace

std::string VESK_DESIGN::get_iterm_name(const CDB_ATOM_ITERM* iterm) const {
  return term_name(*this, iterm, m_tdb_api ? m_tdb_api->get_iterm_node(iterm) : nullptr);
}

std::string VESK_DESIGN::get_oterm_name(const CDB_ATOM_OTERM* oterm) const {
  // A null oterm gets a fixed name instead of being dereferenced.
  if (!oterm) return "NewLut";
  return term_name(*this, oterm,
                   m_tdb_api ? m_tdb_api->m_tdb_netlist->get_tdb_node_from_oterm(oterm) : nullptr);
}

bool VESK_DESIGN::get_iterm_location(const CDB_ATOM_ITERM* iterm, int& x, int& y) const {
  return term_location(*this, iterm, x, y);
}

bool VESK_DESIGN::get_oterm_location(const CDB_ATOM_OTERM* oterm, int& x, int& y) const {
  return term_location(*this, oterm, x, y);
}

// All four outputs stay -1 unless a box is found. An effective locked constraint wins; otherwise a
// non-floating region gives its origin rectangle. An atom with no region, or with a floating one,
// returns false.
bool VESK_DESIGN::get_location_constraint_box(const CDB_ATOM_NODE* atom, int& xmin, int& ymin,
                                              int& xmax, int& ymax) const {
  xmin = ymin = xmax = ymax = -1;
  const FMAIN_LOCATION_CONSTRAINT constraint =
      m_fitcc_design->get_atom_location_constraint(atom->get_id());
  const FMAIN_LOCKED_CONSTRAINT locked =
      constraint.get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_EFFECTIVE);
  if (locked.has_constraint()) {
    xmin = locked.xmin;
    ymin = locked.ymin;
    xmax = locked.xmax;
    ymax = locked.ymax;
    return true;
  }
  const int region = constraint.get_region_index();
  if (region == FMAIN_NO_REGION) return false;
  const FMAIN_XACTO_REGION_LIST* regions = m_fitcc_env->get_xacto_region_list();
  if (regions->is_floating(region)) return false;
  const FMAIN_XR origin = regions->get_origin(region);
  xmin = origin.x1;
  xmax = origin.x2;
  ymin = origin.y1;
  ymax = origin.y2;
  return true;
}

// Only input ports resolve. The port symbol is checked against the input namespace before the
// lookup by type and index.
CDB_ATOM_ITERM* VESK_DESIGN::get_iterm_of_logical_port(const CDB_ATOM_LOGICAL_PORT& port) const {
  if (!vesk_is_input_port(port)) return nullptr;
  const CDB_ATOM_NODE* atom = m_atom_netlist->get_atom_by_id(port.get_atom_id());
  if (!atom) return nullptr;
  return atom->get_input_term_by_type(vesk_checked_symbol(port.get_port()), port.get_index());
}

CDB_ATOM_OTERM* VESK_DESIGN::get_oterm_of_logical_port(const CDB_ATOM_LOGICAL_PORT& port) const {
  return vesk_oterm_of_logical_port(port);
}

bool vesk_is_input_port(const CDB_ATOM_LOGICAL_PORT& port) {
  return !port.is_null() && port.get_port().get_namespace() == PORT_SYMBOL_NAMESPACE;
}

CDB_ATOM_NODE* vesk_atom_of_logical_port(const CDB_ATOM_LOGICAL_PORT& port) {
  // Reads the netlist through the global design, so a design must already have been created.
  return port.is_null() ? nullptr : VESK_DESIGN::Get()->m_atom_netlist->get_atom_by_id(port.get_atom_id());
}

const CDB_RE_ROUTING* VESK_DESIGN::get_routing() const {
  // Routing is available only when both the chip entry and the route info exist, and the route
  // info is fetched only for post-route strategies with a current device.
  return m_chip_db_entry && m_route_info ? m_chip_db_entry->get_routing() : nullptr;
}

// Returns the routing index of the LAB clock line that feeds the pin, or -1. In flip-flop mode the
// pin's own sink index is the answer. Otherwise it climbs parents to a LAB LEIM element whose name
// starts with CLKA or CLKB (case-insensitive), setting is_clka when given. In IO_LEIM mode a clock
// element also ends the climb.
int VESK_DESIGN::find_lab_clock_node(const CDB_ATOM_ITERM* clock_pin, int cell_mode, bool* is_clka) const {
  const CDB_RE_ROUTING* routing = get_routing();
  if (!clock_pin || !routing) return -1;
  int index = routing->get_unaliased_sink_index(clock_pin);
  if (cell_mode == DIM_FF) return index;
  // Non-element nodes and unknown elements are passed over, and the climb ends at a negative
  // index.
  for (; index >= 0; index = routing->get_parent(index)) {
    if (!routing->is_element(index)) continue;
    const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(static_cast<unsigned>(routing->get_id(index)));
    if (!element) continue;
    const int kind = element->get_element_enum();
    if (kind == DEV_ELEMENT_LAB_LEIM) {
      const std::string& name = element->get_name();
      const bool clka = strncasecmp(name.c_str(), "CLKA", 4) == 0;
      if (clka || strncasecmp(name.c_str(), "CLKB", 4) == 0) {
        if (is_clka) *is_clka = clka;
        return index;
      }
    }
    if (cell_mode == IO_LEIM && kind == DEV_ELEMENT_CLOCK) return index;
  }
  return -1;
}

// Without routing (or before it) no terminal shares a routed pin or line.
namespace {
// The host's groups hold the iterm itself; the design's queries give the others.
std::vector<CDB_ATOM_ITERM*> without(std::vector<CDB_ATOM_ITERM*> group, const CDB_ATOM_ITERM* iterm) {
  // Every occurrence of the iterm is removed, duplicates included.
  group.erase(std::remove(group.begin(), group.end(), iterm), group.end());
  return group;
}
}  // namespace

// Empty without routing; otherwise the iterms that VCM_UTIL groups with this one, minus the iterm
// itself.
std::vector<CDB_ATOM_ITERM*> VESK_DESIGN::get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm) const {
  const CDB_RE_ROUTING* routing = get_routing();
  return routing ? without(VCM_UTIL::get_shared_tlp_iterms(iterm, *routing, *m_route_info), iterm)
                 : std::vector<CDB_ATOM_ITERM*>{};
}

std::vector<CDB_ATOM_ITERM*> VESK_DESIGN::get_shared_lab_line_iterms(const CDB_ATOM_ITERM* iterm) const {
  const CDB_RE_ROUTING* routing = get_routing();
  return routing ? without(VCM_UTIL::get_shared_lab_line_iterms(iterm, *routing, *m_route_info), iterm)
                 : std::vector<CDB_ATOM_ITERM*>{};
}

std::string VESK_DESIGN::get_node_hpath(const CDB_ATOM_NODE* atom) const {
  return atom->get_instance_name()->get_hpath_to_root();
}

// Returns LUTs and movable registers with fanout that sit in no LAB; without a LAB manager, every
// such atom counts. Only the local netlist level is walked, not the flattened one.
std::vector<const CDB_ATOM_NODE*> VESK_DESIGN::floating_atoms() const {
  std::vector<const CDB_ATOM_NODE*> floating;
  for (const CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::LOCAL)) {
    const bool checked = atom->is_lcell_comb() || (atom->is_ff() && is_movable_register(atom));
    if (!checked || !atom->has_fanout()) continue;
    if (!m_lab_mgr || m_lab_mgr->lab_of_atom(atom) == -1) floating.push_back(atom);
  }
  return floating;
}

// Needs at least one atom. For example, three atoms give "'a|b' and 2 more LUTs and registers are
// in no LAB".
std::string VESK_DESIGN::floating_atoms_text(const std::vector<const CDB_ATOM_NODE*>& floating) const {
  std::string text = "'" + get_node_hpath(floating.front()) + "'";
  text += floating.size() == 1 ? " is" : vesk_format(" and %zu more LUTs and registers are", floating.size() - 1);
  return text + " in no LAB";
}

std::string VESK_DESIGN::get_location_name(int gid) const {
  return m_die_info->get_location_name(static_cast<unsigned>(gid));
}

// A gid of -1 means no location and yields 0. Gids below -1 name route elements, converted to
// unsigned for the lookup, and all others name place blocks. A missing info object or element also
// yields 0.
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

// A register location is any element kind in the inclusive LEIM_VR to V_VR range, or LEIM_WB.
bool VESK_DESIGN::is_register_element_location(int gid) const {
  const int kind = get_gid_element_enum(gid);
  return (kind >= DEV_ELEMENT_LEIM_VR && kind <= DEV_ELEMENT_V_VR) || kind == DEV_ELEMENT_LEIM_WB;
}

void VESK_DESIGN::dump_atom_netlist(const std::string& path) const {
  vesk_print_message(2, "Dumping atom netlist to file - %s", path.c_str());
  CUT_ATOM_DUMPER(m_chip_db_entry).dump_atom_netlist(path, m_atom_netlist, true);
}
