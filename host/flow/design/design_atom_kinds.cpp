/*
 * Maps design-file words to atom and parameter kinds by linear search through two fixed tables. It
 * also derives each atom kind's port set from two sources: the device library's port map of its
 * cell, and the kind's ordered input slots. LUT data inputs the family lacks are then trimmed from
 * that set. The port check and the port message both rebuild this sorted set on every call.
 */
#include "design/design_atom_kinds.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "wys/wys_info.h"

namespace {

struct KIND {
  const char* name;
  CDB_ATOM_BASIC_TYPE type;
};

// design_atom_kind_of returns the first name match and design_atom_kind_name the first entry of a
// type, so each name and each type should appear once.
constexpr KIND kinds[] = {
    {"ff", CDB_ATOM_FF},           {"lut", CDB_ATOM_LCELL_COMB}, {"lutram", CDB_ATOM_LUTRAM},
    {"ram", CDB_ATOM_RAM},         {"mac", CDB_ATOM_MAC},        {"fp_mac", CDB_ATOM_FP_MAC},
    {"io_pad", CDB_ATOM_IO_PAD},   {"port", CDB_ATOM_PORT},      {"clkbuf", CDB_ATOM_CLKBUF},
    {"hier_node", CDB_ATOM_HIER_NODE}, {"blackbox", CDB_ATOM_BLACKBOX},
};

struct PARAMETER_KIND {
  const char* name;
  CDB_PARAMETER_KIND kind;
};

constexpr PARAMETER_KIND parameter_kinds[] = {
    {"int", CDB_PARAMETER_INT},
    {"enum", CDB_PARAMETER_ENUM},
    {"bool", CDB_PARAMETER_BOOL},
    {"string", CDB_PARAMETER_STRING},
    {"bit_vector", CDB_PARAMETER_BIT_VECTOR},
    {"memory_contents", CDB_PARAMETER_MEMORY_CONTENTS},
    {"instance_name", CDB_PARAMETER_INSTANCE_NAME},
};

// The cell whose pins an atom of the kind has; none for the boundary kinds.
// A register takes its family's cell, and every family's has the same pins.
CDB_WYSIWYG_TYPE port_cell(CDB_ATOM_BASIC_TYPE type) {
  // Registers resolve to CDB_WYSIWYG_FF_VARNEL, since port_map gives all three register types one
  // table. Other kinds take their default cell, and CDB_WYSIWYG_TYPE_NONE marks a boundary kind.
  return type == CDB_ATOM_FF ? CDB_WYSIWYG_FF_VARNEL : cdb_default_wysiwyg_type(type);
}

// Sorted, without repeats.
std::vector<int> kind_ports(CDB_ATOM_BASIC_TYPE type, int direction, int family, bool extended) {
  std::vector<int> ports;
  const CDB_WYSIWYG_TYPE cell = port_cell(type);
  // For a NONE cell the map is null and its size 0, so the loop adds nothing.
  const CDB_WYSIWYG_PORT_MAP* map = WYS_INFO::get_port_map(cell, 1);
  for (int i = 0; i < WYS_INFO::get_port_map_size(cell, 1); ++i)
    if (map[i].direction == direction) ports.push_back(map[i].type);
  // Only inputs gain the kind's ordered input slots. These may repeat pins of the cell, which the
  // sort and unique below merge.
  if (direction == 0)
    for (DB_INPUT_PORT_TYPE port : cdb_ordered_input_types(type)) ports.push_back(port);
  // The LUT cell lists A to H; the family's LUT may have fewer, and only an
  // extended one reads beyond the mask's six.
  if (type == CDB_ATOM_LCELL_COMB && direction == 0) {
    const int family_inputs = CUT_LCELL_UTIL::max_data_inputs(family);
    // This relies on DB_DATAA to DB_DATAH being consecutive. With 8 family inputs and a 6-input
    // mask, a plain LUT gets beyond = DB_DATAA + 6, so G and H are dropped, while an extended one
    // keeps all eight.
    const int inputs = extended ? family_inputs : std::min(family_inputs, CUT_LCELL_UTIL::max_lutmask_inputs(family));
    const int beyond = DB_DATAA + inputs;
    std::erase_if(ports, [beyond](int port) { return port >= beyond && port <= DB_DATAH; });
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

}  // namespace

bool design_atom_kind_has_port(CDB_ATOM_BASIC_TYPE type, int direction, int port, int family, bool extended) {
  // Boundary kinds accept any port without building the list.
  if (port_cell(type) == CDB_WYSIWYG_TYPE_NONE) return true;
  const std::vector<int> ports = kind_ports(type, direction, family, extended);
  // binary_search relies on kind_ports returning a sorted list.
  return std::binary_search(ports.begin(), ports.end(), port);
}

std::string design_atom_kind_ports_text(CDB_ATOM_BASIC_TYPE type, int direction, int family, bool extended) {
  const std::vector<int> ports = kind_ports(type, direction, family, extended);
  std::string text;
  for (std::size_t i = 0; i < ports.size();) {
    std::size_t last = i;
    while (last + 1 < ports.size() && ports[last + 1] == ports[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    // A run of three or more prints as a range and a pair as two numbers: 12, 13, 14, 20, 21 gives
    // "12-14, 20, 21".
    text += last >= i + 2 ? fmt::format("{}-{}", ports[i], ports[last]) : std::to_string(ports[i]);
    if (last == i + 1) text += fmt::format(", {}", ports[last]);
    i = last + 1;
  }
  return text;
}

std::optional<CDB_ATOM_BASIC_TYPE> design_atom_kind_of(const std::string& name) {
  for (const KIND& kind : kinds)
    if (name == kind.name) return kind.type;
  return std::nullopt;
}

const char* design_atom_kind_name(CDB_ATOM_BASIC_TYPE type) {
  for (const KIND& kind : kinds)
    if (kind.type == type) return kind.name;
  // An unlisted type yields an empty name rather than null.
  return "";
}

std::optional<CDB_PARAMETER_KIND> design_parameter_kind_of(const std::string& name) {
  for (const PARAMETER_KIND& kind : parameter_kinds)
    if (name == kind.name) return kind.kind;
  return std::nullopt;
}

const char* design_parameter_kind_name(CDB_PARAMETER_KIND kind) {
  for (const PARAMETER_KIND& entry : parameter_kinds)
    if (entry.kind == kind) return entry.name;
  return "";
}
