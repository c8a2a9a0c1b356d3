// Writing the JSON design file. Nets are named after their drivers; a net
// whose loads were connected in another order than the file lists them gets
// explicit load positions, so that reading gives back the same fanout order.
#include <fmt/format.h>

#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "a2c/a2c.h"
#include "cdb/cdb_atom_netlist.h"
#include "cga/cga_power_up.h"
#include "design/design_atom_kinds.h"
#include "design/design_file.h"
#include "design/design_json_util.h"
#include "design/design_json_routes.h"
#include "design/design_json_slice.h"
#include "design/host_design.h"
#include "fitcc/fitcc_design.h"
#include "dev/dev_device.h"
#include "fio/fio.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "fmain/fmain_vpr_facade.h"
#include "hdb/hdb_assignment.h"
#include "place/lab_manager.h"
#include "pti/pti_dem_misc.h"
#include "zhd/zhd.h"
#include "zpr/zpr_wireluts.h"

using JSON = nlohmann::json;

namespace {

// An atom with one output names its net by the atom name alone; otherwise the port and index are
// appended. For example, atom u1 with port 5, index 2 gives "u1:5:2".
std::string net_name(const CDB_ATOM_OTERM* oterm) {
  const CDB_ATOM_NODE* node = oterm->get_my_node();
  if (node->get_output_count() == 1) return node->get_name();
  return fmt::format("{}:{}:{}", node->get_name(), static_cast<int>(oterm->get_port_type()),
                     oterm->get_port_index());
}

template <class TERM>
void write_usages(JSON& out, const TERM* term, int port) {
  const auto& usages = term->get_usages();
  // Omitted in the common case where the only usage equals the terminal's own port.
  if (usages.size() == 1 && static_cast<int>(usages.front()) == port) return;
  JSON list = JSON::array();
  for (auto usage : usages) list.push_back(static_cast<int>(usage));
  out["usages"] = std::move(list);
}

// The boundary link of a terminal inside a black box: the box's terminal on
// the other side. Links are written from inside only.
template <class TERM, class OTHER>
void write_boundary(JSON& out, const TERM* term, const OTHER* other) {
  // Written only when the other terminal belongs to the atom that owns this terminal's netlist.
  // From the outside terminal that test fails, so each link appears once.
  if (!other || other->get_my_node() != term->get_my_node()->get_parent_netlist()->get_owner()) return;
  out["boundary"] = {{"port", static_cast<int>(other->get_port_type())}};
  if (other->get_port_index() != 0) out["boundary"]["index"] = other->get_port_index();
}

JSON rectangle(const FMAIN_XR& r) { return JSON::array({r.x1, r.y1, r.x2, r.y2}); }

class DESIGN_WRITER {
 public:
  explicit DESIGN_WRITER(HOST_DESIGN& design) : m_design(design) {}
  JSON write();

 private:
  JSON write_atom(const CDB_ATOM_NODE* node);
  JSON write_input(const CDB_ATOM_ITERM* iterm);
  // The atom-to-cell mapping of a terminal, when the design has one.
  template <class TERM>
  void write_cell_ports(JSON& out, const TERM* term) const;
  // Load positions of nets whose fanout order differs from file order.
  void find_load_positions();

  HOST_DESIGN& m_design;
  // Fanout position of each load, filled only for nets whose fanout order differs from file order.
  std::map<const CDB_ATOM_ITERM*, int> m_positions;
  // Clock sources; their outputs get a net name even without fanout, so the clocks list can refer
  // to them.
  std::set<const CDB_ATOM_OTERM*> m_clock_nets;
  // Filled in write before any atom is written; write_atom reads it to name LABs by site.
  std::map<int, std::pair<int, int>> m_lab_sites;  // LAB index -> site
  std::map<const CDB_ATOM_OTERM*, JSON> m_routes;
};

// For example, if the file lists loads a, b but the fanout order is b, a, then b gets position 0
// and a gets position 1. Every load of a net that differs gets a position, and nets that match get
// none.
void DESIGN_WRITER::find_load_positions() {
  // File order is atom order, then input slot order.
  std::map<const CDB_ATOM_OTERM*, std::vector<const CDB_ATOM_ITERM*>> file_order;
  for (const CDB_ATOM_NODE* node : m_design.netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    for (const CDB_ATOM_ITERM* iterm : node->iterms())
      if (const CDB_ATOM_OTERM* source = iterm->get_source()) file_order[source].push_back(iterm);
  for (const auto& [oterm, loads] : file_order) {
    std::vector<const CDB_ATOM_ITERM*> fanout;
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::LOCAL)) fanout.push_back(load);
    if (fanout == loads) continue;
    for (std::size_t i = 0; i < fanout.size(); ++i) m_positions[fanout[i]] = static_cast<int>(i);
  }
}

template <class TERM>
void DESIGN_WRITER::write_cell_ports(JSON& out, const TERM* term) const {
  const A2C_INTERFACE* a2c = m_design.a2c();
  // Written only when the design has an a2c interface, the atom has constraints, and the mapping
  // is non-empty.
  if (!a2c || !a2c->atom_has_a2c_constraints(term->get_my_node())) return;
  const std::vector<ZSYM>& ports = a2c->get_atom_mapping(term);
  if (ports.empty()) return;
  JSON names = JSON::array();
  for (ZSYM port : ports) names.push_back(port.cname());
  out["cell_ports"] = std::move(names);
}

JSON DESIGN_WRITER::write_input(const CDB_ATOM_ITERM* iterm) {
  const int port = static_cast<int>(iterm->get_port_type());
  JSON in;
  in["port"] = port;
  if (iterm->get_port_index() != 0) in["index"] = iterm->get_port_index();
  write_usages(in, iterm, port);
  write_cell_ports(in, iterm);
  if (iterm->get_global_type() != CDB_ATOM_ITERM_GLOBAL_NONE)
    in["global"] = static_cast<int>(iterm->get_global_type());
  if (iterm->uses_dedicated_path()) in["dedicated"] = true;
  const DB_INPUT_PORT_TYPE pin = PTI_DEM_MISC::get_saved_pin_rotation(iterm);
  // The pin is written only when the saved rotation differs from the enum's maximum value.
  if (pin != dsym_get_max_enum<DB_INPUT_PORT_TYPE>()) in["pin"] = static_cast<int>(pin);
  write_boundary(in, iterm, iterm->get_hier_equivalent());
  // A constant input gets "constant" and never "inverted" or "net".
  if (iterm->is_vcc_or_gnd()) {
    in["constant"] = iterm->is_logical_vcc() ? "vcc" : "gnd";
  } else {
    if (iterm->is_inverted()) in["inverted"] = true;
    if (const CDB_ATOM_OTERM* source = iterm->get_source()) {
      in["net"] = net_name(source);
      auto position = m_positions.find(iterm);
      if (position != m_positions.end()) in["pos"] = position->second;
    }
  }
  return in;
}

JSON DESIGN_WRITER::write_atom(const CDB_ATOM_NODE* node) {
  JSON atom;
  atom["name"] = node->get_name();
  atom["type"] = design_atom_kind_name(node->get_basic_type());
  // Written only when it differs from the default WYSIWYG type of the atom's basic type.
  if (node->get_wysiwyg_type() != cdb_default_wysiwyg_type(node->get_basic_type()))
    atom["wysiwyg"] = static_cast<int>(node->get_wysiwyg_type());
  if (!node->is_modifiable()) atom["modifiable"] = false;
  if (node->is_latch()) atom["latch"] = true;
  if (node->is_ff()) atom["power_up"] = cga_power_up_name(node);
  if (node->get_physical_implementation() != 0)
    atom["implementation"] = node->get_physical_implementation();
  if (node->get_bits() != 0) {
    JSON bits = JSON::array();
    // Lists each set bit position among 0 to 63.
    for (int bit = 0; bit < 64; ++bit)
      if (node->test_bit(bit)) bits.push_back(bit);
    atom["bits"] = std::move(bits);
  }
  if (!node->get_flags().empty()) atom["flags"] = node->get_flags();
  const CDB_LUTMASK& mask = node->get_lutmask();
  // Written only when the mask differs from a default-constructed one.
  if (mask != CDB_LUTMASK())
    atom["lutmask"] = {{"inputs", mask.get_num_inputs()},
                       {"value", CDB_LUTMASK::get_string_value(mask, mask.get_num_inputs())}};
  JSON params = JSON::array();
  for (const CDB_ATOM_PARAMETER_VALUE& value : node->get_parameters().values()) {
    JSON param = {{"kind", design_parameter_kind_name(value.m_kind)}, {"id", value.m_id}};
    // Text kinds are written as strings, booleans as true or false, and every other kind as its
    // number.
    switch (value.m_kind) {
      case CDB_PARAMETER_STRING:
      case CDB_PARAMETER_BIT_VECTOR:
      case CDB_PARAMETER_MEMORY_CONTENTS:
        param["value"] = value.m_text;
        break;
      case CDB_PARAMETER_BOOL:
        param["value"] = value.m_number != 0;
        break;
      default:
        param["value"] = value.m_number;
    }
    params.push_back(std::move(param));
  }
  if (!params.empty()) atom["params"] = std::move(params);
  JSON outputs = JSON::array();
  for (const CDB_ATOM_OTERM* oterm : node->oterms()) {
    const int port = static_cast<int>(oterm->get_port_type());
    JSON out;
    out["port"] = port;
    if (oterm->get_port_index() != 0) out["index"] = oterm->get_port_index();
    write_usages(out, oterm, port);
    write_cell_ports(out, oterm);
    if (oterm->is_global()) out["global"] = true;
    write_boundary(out, oterm, oterm->get_hier_equivalent());
    if (const CDB_RAM_SLICE_INFO* slice = oterm->get_ram_slice_info()) out["slice"] = design_write_slice(*slice);
    // Clock sources are named even without fanout, because the clock entries refer to them by net
    // name.
    if (oterm->has_fanout() || m_clock_nets.count(oterm)) out["net"] = net_name(oterm);
    if (auto route = m_routes.find(oterm); route != m_routes.end()) out["route"] = route->second;
    outputs.push_back(std::move(out));
  }
  if (!outputs.empty()) atom["outputs"] = std::move(outputs);
  JSON inputs = JSON::array();
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) inputs.push_back(write_input(iterm));
  if (!inputs.empty()) atom["inputs"] = std::move(inputs);
  // Written when either coordinate differs from -1.
  if (node->m_eplace_x != -1.0f || node->m_eplace_y != -1.0f)
    atom["eplace"] = JSON::array({node->m_eplace_x, node->m_eplace_y});
  if (node->get_location_index() != CDB_ATOM_NO_LOCATION)
    atom["location"] = {{"gid", static_cast<int>(node->get_location_index())},
                        {"element", node->get_location_element()}};
  const FMAIN_LOCATION_CONSTRAINT constraint =
      m_design.fitcc_env().get_design()->get_atom_location_constraint(node->get_id());
  const FMAIN_LOCKED_CONSTRAINT box = constraint.get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_EFFECTIVE);
  // A locked box takes precedence; a region index is written only when there is no box.
  if (box.has_constraint())
    atom["constraint"] = {{"box", JSON::array({box.xmin, box.ymin, box.xmax, box.ymax})},
                          {"source", constraint.get_source()}};
  else if (constraint.get_region_index() != FMAIN_NO_REGION)
    atom["constraint"] = {{"region", constraint.get_region_index()}};
  int ale = -1;
  int frag = -1;
  const int lab = m_design.facade().get_lab_mgr()->lab_of_atom(node, &ale, &frag);
  // The atom gets "lab" only when its LAB has a site; ale and frag are written only when ale is
  // known.
  if (lab >= 0 && m_lab_sites.count(lab)) {
    const auto [x, y] = m_lab_sites.at(lab);
    atom["lab"] = {{"site", JSON::array({x, y})}};
    if (ale >= 0) {
      atom["lab"]["ale"] = ale;
      atom["lab"]["frag"] = frag;
    }
  }
  if (const A2C_INTERFACE* a2c = m_design.a2c())
    for (const auto& [key, value] : a2c->get_atom_metadata(node))
      atom["metadata"][key.cname()] = value.cname();
  if (m_design.pr_wireluts().is_input(node)) atom["pr_wirelut"] = "input";
  // When an atom is both input and output, "output" wins because it is assigned second.
  if (m_design.pr_wireluts().is_output(node)) atom["pr_wirelut"] = "output";
  // Atoms of a child netlist are nested under "netlist" by recursion, not listed at the top level.
  if (const CDB_ATOM_NETLIST* child = node->get_child_netlist()) {
    atom["netlist"] = JSON::array();
    for (const CDB_ATOM_NODE* inner : child->nodes()) atom["netlist"].push_back(write_atom(inner));
  }
  return atom;
}

// Clock nets, load positions and routes must be gathered before any write_atom call, which reads
// all three.
JSON DESIGN_WRITER::write() {
  for (const HOST_CLOCK& clock : m_design.clocks()) m_clock_nets.insert(clock.source);
  find_load_positions();
  m_routes = design_write_routes(m_design);
  HOST_DESIGN& design = m_design;
  JSON root;
  root["vesk_design"] = 1;
  root["name"] = m_design.name();
  const DEV_DEVICE_DESCRIPTION& device = m_design.device()->get_description();
  JSON columns = JSON::array();
  for (DEV_COLUMN_KIND kind : device.columns) columns.push_back(dev_column_kind_name(kind));
  root["device"] = {{"family", static_cast<int>(device.family)},
                    {"ny", device.ny},
                    {"columns", std::move(columns)},
                    {"clock_sectors", JSON::array({device.clock_sectors_x, device.clock_sectors_y})}};
  if (device.rfpar) root["device"]["rfpar"] = true;
  root["device"]["tracks"] = device.tracks;
  if (!device.traits.empty()) root["device"]["traits"] = device.traits;
  JSON clocks = JSON::array();
  for (const HOST_CLOCK& clock : m_design.clocks()) {
    JSON entry = {{"name", clock.name}, {"net", net_name(clock.source)}, {"period_ps", clock.period_ps}};
    if (clock.rise_ps != 0) entry["rise_ps"] = clock.rise_ps;
    // rise_ps is written when non-zero, and fall_ps when not negative.
    if (clock.fall_ps >= 0) entry["fall_ps"] = clock.fall_ps;
    clocks.push_back(std::move(entry));
  }
  if (!clocks.empty()) root["clocks"] = std::move(clocks);
  JSON io_timing = JSON::array();
  for (const HOST_IO_TIMING& timing : m_design.io_timing()) {
    JSON entry = {{"pad", timing.pad->get_name()}};
    // An empty clock name is written as null rather than omitted.
    entry["clock"] = timing.clock.empty() ? JSON(nullptr) : JSON(timing.clock);
    if (timing.delay_ps != 0) entry["delay_ps"] = timing.delay_ps;
    io_timing.push_back(std::move(entry));
  }
  if (!io_timing.empty()) root["io_timing"] = std::move(io_timing);
  JSON regions = JSON::array();
  for (const auto& [index, region] : design.fitcc_env().get_xacto_region_list()->regions()) {
    JSON rectangles = JSON::array();
    for (const FMAIN_XR& r : region.rectangles) rectangles.push_back(rectangle(r));
    regions.push_back({{"index", index},
                       {"floating", region.floating},
                       {"origin", rectangle(region.origin)},
                       {"rectangles", std::move(rectangles)}});
  }
  if (!regions.empty()) root["regions"] = std::move(regions);
  JSON assignments = JSON::array();
  for (const auto& [key, assignment] : design.assignments().assignments()) {
    JSON entry;
    if (!key.first.empty()) entry["target"] = key.first;
    if (assignment->get_type() != 0) entry["type"] = assignment->get_type();
    entry["variable"] = key.second;
    entry["value"] = assignment->get_value_string();
    if (!assignment->get_flags().empty()) entry["flags"] = assignment->get_flags();
    for (const auto& [index, text] : assignment->get_infos()) entry["info"][std::to_string(index)] = text;
    assignments.push_back(std::move(entry));
  }
  if (!assignments.empty()) root["assignments"] = std::move(assignments);
  JSON partitions = JSON::array();
  // Only reconfigurable partitions of the design named "" are written.
  for (const ZHD_PARTITION* partition : design.partitions().get_design("")->get_partitions())
    if (partition->is_reconfigurable())
      partitions.push_back({{"name", partition->get_name()}, {"hpath", partition->get_hpath()}});
  if (!partitions.empty()) root["partitions"] = std::move(partitions);
  // LABs are named by their sites; a LAB without one cannot be written.
  FMAIN_LAB_MANAGER* manager = design.facade().get_lab_mgr();
  // Scans every site with y inner and x outer; a LAB id found at several sites keeps the last one
  // in this order.
  for (int x = 0; x < design.device()->get_nx(); ++x)
    for (int y = 0; y < design.device()->get_ny(); ++y) {
      const int lab = manager->fetch_lab_id_at_location(x, y);
      if (lab >= 0) m_lab_sites[lab] = {x, y};
    }
  JSON labs = JSON::array();
  for (const auto& [lab, site] : m_lab_sites) {
    JSON entry = {{"site", JSON::array({site.first, site.second})}};
    float x = 0;
    float y = 0;
    // Written only when the manager reports a location and it differs from the site.
    if (manager->get_lab_location(lab, x, y) && (x != site.first || y != site.second))
      entry["location"] = JSON::array({x, y});
    if (!manager->is_lab_modifiable(lab)) entry["modifiable"] = false;
    labs.push_back(std::move(entry));
  }
  if (!labs.empty()) root["labs"] = std::move(labs);
  JSON atoms = JSON::array();
  // Top-level atoms only; atoms of child netlists come through write_atom's "netlist" recursion.
  for (const CDB_ATOM_NODE* node : m_design.netlist()->nodes()) atoms.push_back(write_atom(node));
  root["atoms"] = std::move(atoms);
  if (JSON delays = design_write_rowclock_delays(m_design); !delays.is_null()) root["row_clock_delays"] = std::move(delays);
  return root;
}

}  // namespace

// Escapes non-UTF-8 strings first, then dumps with an indent of one space.
std::string design_format_json(HOST_DESIGN& design) {
  JSON tree = DESIGN_WRITER(design).write();
  design_escape_bytes(tree);
  // Object keys (metadata names) are not escaped; a key that is not UTF-8 is
  // written with U+FFFD rather than failing the whole file.
  return tree.dump(1, ' ', false, JSON::error_handler_t::replace) + "\n";
}

bool design_write_json(HOST_DESIGN& design, const std::string& path, std::string& error) {
  if (fio_write_file(path, design_format_json(design), error)) return true;
  // The error from fio_write_file is prefixed with the path.
  error = fmt::format("{}: {}", path, error);
  return false;
}
