// Reading the JSON design file. Everything is built into a new design that
// the caller only receives when the whole file was good.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <type_traits>

#include "a2c/a2c.h"
#include "cga/cga.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/design_atom_kinds.h"
#include "design/design_block_check.h"
#include "design/design_file.h"
#include "design/design_json_members.h"
#include "design/design_json_positions.h"
#include "design/design_json_routes.h"
#include "design/design_json_slice.h"
#include "design/design_json_util.h"
#include "design/host_design.h"
#include "fitcc/fitcc_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_place_info.h"
#include "fio/fio.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "fmain/fmain_vpr_facade.h"
#include "hdb/hdb_assignment.h"
#include "lblk/lblk_cell.h"
#include "lblk/lblk_limits.h"
#include "place/lab_manager.h"
#include "pti/pti_dem_misc.h"
#include "tdc/tdc_builder.h"
#include "zhd/zhd.h"
#include "zpr/zpr_wireluts.h"

using JSON = nlohmann::json;

namespace {

// Upper bound for the port numbers of boundary links and usages. The output and input readers
// bound their ports by their enum's NONE value instead.
constexpr int64_t max_port_type = 1 << 16;
// Periods and delays stay far enough from the int range that sums of them do not overflow.
constexpr int64_t max_time = 1 << 28;

// The family numbers read_device accepts; any other fails at the family's place.
const int known_families[] = {28, 48, 50, 15, 8, 61};

// A LUT's data inputs are single pins, each rotatable onto another pin.
bool is_lut_data_input(const CDB_ATOM_NODE* node, int port) {
  // A range test, which relies on DB_DATAA to DB_DATAH being consecutive in the port enum.
  return node->is_lcell_comb() && port >= DB_DATAA && port <= DB_DATAH;
}

// Inputs that timing, routing and the passes find by their port alone, so
// that another index would be an input they miss: the rule, else null.
const char* index_zero_rule(const CDB_ATOM_NODE* node, int port) {
  if (is_lut_data_input(node, port)) return "a LUT's data inputs have index 0 only";
  if (node->is_ff() && port == DB_DATA_IN) return "a register's data input has index 0 only";
  return nullptr;
}

// Passes find terminals by port: one the atom's kind does not have is
// refused rather than met by a pass that cannot place it. A DSP block's
// ports are checked with its widths (design_check_block). A LUT's data
// inputs are its family's, G and H an extended LUT's only (its bits are
// read before its inputs): a plain LUT's mask reads A to F.
void check_port(const CDB_ATOM_NODE* node, int direction, int port, int family, const std::string& place) {
  // A MAC atom passes here whatever the port, because design_check_block checks its ports later
  // against its widths. Direction 0 means inputs and 1 means outputs.
  const CDB_ATOM_BASIC_TYPE type = node->get_basic_type();
  const bool extended = node->test_bit(CDB_ATOM_BITS_EXTENDED_LUT);
  if (node->is_mac() || design_atom_kind_has_port(type, direction, port, family, extended)) return;
  const char* side = direction == 0 ? "input" : "output";
  // The family, and whether bit 44 is missing, are named only for a LUT's inputs, the one case
  // where the allowed ports depend on them.
  const std::string kind = node->is_lcell_comb() && direction == 0
                               ? fmt::format("a {} atom of family {}{}", design_atom_kind_name(type), family,
                                             extended ? "" : " that is not extended (bit 44)")
                               : fmt::format("a {} atom", design_atom_kind_name(type));
  design_fail(place, fmt::format("{} {} of '{}': {} has {}s {} only", side, port, node->get_name(), kind, side,
                                 design_atom_kind_ports_text(type, direction, family, extended)));
}

// Used once per file. read builds a new design section by section, while the maps collect atom
// names, drivers and loads so that references can be resolved once all atoms exist. A design_fail
// leaves read by exception, and the half-built design goes with the reader.
class DESIGN_READER {
 public:
  std::unique_ptr<HOST_DESIGN> read(const JSON& root);

 private:
  // An input waiting for its net's driver. "position" is the optional "pos" that orders the net's
  // loads, and "place" is the input's place for messages.
  struct LOAD {
    CDB_ATOM_ITERM* iterm;
    std::optional<int64_t> position;
    std::string place;
  };

  DEV_DEVICE_DESCRIPTION read_device(const JSON& device, const std::string& place);
  void read_atoms(CDB_ATOM_NETLIST* netlist, const JSON& atoms, const std::string& place);
  void read_atom(CDB_ATOM_NETLIST* netlist, const JSON& atom, const std::string& place);
  // The black-box terminal a boundary member of an atom inside the box names.
  template <class TERM>
  TERM* read_boundary(const CDB_ATOM_NODE* node, const JSON& boundary, const std::string& place);
  void read_outputs(CDB_ATOM_NODE* node, const JSON& outputs, const std::string& place);
  void read_params(CDB_ATOM_NODE* node, const JSON& params, const std::string& place);
  // "power_up" of a register, after its parameters: it must agree with a
  // don't-care datum (240) they set.
  void read_power_up(CDB_ATOM_NODE* node, const JSON& power_up, const std::string& place);
  // A clock-delay setting the device lacks (index 4 without trait 58).
  void check_clock_delay(const CDB_ATOM_NODE* node, int64_t value, const std::string& place) const;
  // No LAB holds registers of more distinct non-zero clock-delay settings
  // than it carries.
  void check_lab_clock_delays() const;
  void read_inputs(CDB_ATOM_NODE* node, const JSON& inputs, const std::string& place);
  void read_location(CDB_ATOM_NODE* node, const JSON& atom, const std::string& place);
  void read_constraint(CDB_ATOM_NODE* node, const JSON& constraint, const std::string& place);
  void read_labs(const JSON& labs, const std::string& place);
  // The LAB at a site given as [x, y], created when the file did not list it.
  int read_lab_site(const JSON& site, const std::string& place);
  void read_lab_slot(CDB_ATOM_NODE* node, const JSON& slot, const std::string& place);
  // "pin": the LUT data pin the input is rotated onto.
  void read_pin_rotation(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, const JSON& input, const std::string& place);
  void connect_nets();
  void read_clocks(const JSON& clocks, const std::string& place);
  void read_io_timing(const JSON& io_timing, const std::string& place);
  void read_regions(const JSON& regions, const std::string& place);
  void read_partitions(const JSON& partitions, const std::string& place);
  // Each partition's hierarchy path reaches an atom.
  void check_partitions() const;
  // DSP blocks clock their registers on clock pins that are connected.
  void check_block_clocks() const;
  void read_assignments(const JSON& assignments, const std::string& place);
  FMAIN_XR read_rectangle(const JSON& value, const std::string& place);

  DEV_DEVICE* m_device = nullptr;
  // Counts black-box nesting while atoms are read; 0 at the top level.
  int m_depth = 0;  // of the black box being read
  std::unique_ptr<HOST_DESIGN> m_design;
  CDB_ATOM_NETLIST* m_netlist = nullptr;
  // Shared by every nesting level, so atom names are unique across the whole file.
  std::map<std::string, std::string> m_atom_places;  // name -> place of first use
  std::map<std::string, CDB_ATOM_NODE*> m_atoms;      // name -> atom
  // One entry per net name for the whole file; a second driver fails where it is read.
  std::map<std::string, CDB_ATOM_OTERM*> m_drivers;   // net -> driver
  // Loads are kept by net name because a net can be driven later in the file than it is used.
  std::map<std::string, std::vector<LOAD>> m_loads;   // net -> loads in file order
  std::vector<DESIGN_ROUTE_ENTRY> m_routes;           // outputs' routes, checked at the end
  // Read by check_lab_clock_delays for registers whose gid has no LAB sublocation.
  std::map<const CDB_ATOM_NODE*, std::pair<int, int>> m_lab_sites;  // atom -> site of its "lab"
  std::vector<std::pair<std::string, std::string>> m_partition_paths;  // hpath, place
};

// The order is needed. Positions are checked before dev_create_device builds the device. Regions
// come before atoms, whose constraints name them. Labs come before atoms so that slots find the
// listed LABs. Nets are connected after all atoms, so any atom may name any net. Clocks need the
// drivers, io_timing needs the clocks, and routes need every input's place.
std::unique_ptr<HOST_DESIGN> DESIGN_READER::read(const JSON& root) {
  design_object(root, DESIGN_MEMBERS::ROOT, "");
  // Only version 1 is accepted; the value has no other use.
  const int64_t version = design_int(design_require(root, "vesk_design", ""), "vesk_design", 1, 1);
  (void)version;
  const std::string& name = design_string(design_require(root, "name", ""), "name");
  const JSON& device = design_object(design_require(root, "device", ""), DESIGN_MEMBERS::DEVICE, "device");
  const DEV_DEVICE_DESCRIPTION description = read_device(device, "device");
  design_check_positions(root, description);
  m_device = dev_create_device(description);
  // The design owns the device and a fresh top-level netlist; black boxes add child netlists below
  // it.
  m_design = std::make_unique<HOST_DESIGN>(name, m_device, std::make_shared<CDB_ATOM_NETLIST>());
  m_netlist = m_design->netlist();

  if (const JSON* regions = design_find(root, "regions")) read_regions(*regions, "regions");
  if (const JSON* partitions = design_find(root, "partitions"))
    read_partitions(*partitions, "partitions");
  if (const JSON* labs = design_find(root, "labs")) read_labs(*labs, "labs");
  if (const JSON* assignments = design_find(root, "assignments"))
    read_assignments(*assignments, "assignments");
  read_atoms(m_netlist, design_require(root, "atoms", ""), "atoms");
  check_partitions();
  check_lab_clock_delays();
  connect_nets();
  check_block_clocks();
  if (const JSON* clocks = design_find(root, "clocks")) read_clocks(*clocks, "clocks");
  if (const JSON* io_timing = design_find(root, "io_timing")) read_io_timing(*io_timing, "io_timing");
  // Maps each connected input back to its place in the file, so that route errors can name it.
  std::map<const CDB_ATOM_ITERM*, std::string> input_places;
  for (const auto& [net, loads] : m_loads)
    for (const LOAD& load : loads) input_places[load.iterm] = load.place;
  design_read_routes(*m_design, m_routes, input_places);
  if (const JSON* delays = design_find(root, "row_clock_delays"))
    design_read_rowclock_delays(*m_design, *delays, "row_clock_delays");
  return std::move(m_design);
}

DEV_DEVICE_DESCRIPTION DESIGN_READER::read_device(const JSON& device, const std::string& place) {
  DEV_DEVICE_DESCRIPTION description;
  const std::string family_place = design_place(place, "family");
  // The range check comes before the list check, so that the cast to int below stays in range.
  const int family =
      static_cast<int>(design_int(design_require(device, "family", place), family_place, 0, 1000));
  if (std::find(std::begin(known_families), std::end(known_families), family) ==
      std::end(known_families))
    design_fail(family_place, fmt::format("unknown device family {}", family));
  description.family = static_cast<DEV_FAMILY_ENUM>(family);
  description.ny = static_cast<int>(
      design_int(design_require(device, "ny", place), design_place(place, "ny"), 1, DESIGN_MAX_COORDINATE));
  const std::string columns_place = design_place(place, "columns");
  const JSON& columns = design_array(design_require(device, "columns", place), columns_place);
  // One column kind per x, in file order.
  for (std::size_t x = 0; x < columns.size(); ++x) {
    const std::string column_place = design_place(columns_place, x);
    DEV_COLUMN_KIND kind;
    const std::string& text = design_string(columns[x], column_place);
    if (!dev_parse_column_kind(text, kind))
      design_fail(column_place, fmt::format("unknown column kind '{}'", text));
    description.columns.push_back(kind);
  }
  if (const JSON* sectors = design_find(device, "clock_sectors")) {
    const std::string sectors_place = design_place(place, "clock_sectors");
    // Both sector counts must be at least 1.
    if (!sectors->is_array() || sectors->size() != 2) design_fail(sectors_place, "expected [nx, ny]");
    description.clock_sectors_x = static_cast<int>(
        design_int((*sectors)[0], design_place(sectors_place, std::size_t{0}), 1, DESIGN_MAX_COORDINATE));
    description.clock_sectors_y = static_cast<int>(
        design_int((*sectors)[1], design_place(sectors_place, std::size_t{1}), 1, DESIGN_MAX_COORDINATE));
  }
  description.rfpar = design_bool_or(device, "rfpar", place, false);
  description.tracks = static_cast<int>(design_int_or(device, "tracks", place, dev_default_tracks(), 0, INT32_MAX));
  if (const JSON* traits = design_find(device, "traits")) {
    const std::string traits_place = design_place(place, "traits");
    design_array(*traits, traits_place);
    // Trait numbers only need to be non-negative here; dev_check_description has the last word on
    // the whole description and returns a non-empty problem text when it refuses.
    for (std::size_t i = 0; i < traits->size(); ++i)
      description.traits.push_back(static_cast<DEV_DEVICE_TRAIT_ENUM>(
          design_int((*traits)[i], design_place(traits_place, i), 0, INT32_MAX)));
  }
  const std::string problem = dev_check_description(description);
  if (!problem.empty()) design_fail(place, problem);
  return description;
}

void DESIGN_READER::read_atoms(CDB_ATOM_NETLIST* netlist, const JSON& atoms,
                               const std::string& place) {
  design_array(atoms, place);
  for (std::size_t i = 0; i < atoms.size(); ++i) read_atom(netlist, atoms[i], design_place(place, i));
}

// Members are read in a fixed order. Bits come before inputs because check_port reads the
// extended-LUT bit. Parameters come before "power_up", which is compared with them. Terminals come
// before design_check_block. The location comes before the LAB slot, which keeps an estimated
// position the file gave.
void DESIGN_READER::read_atom(CDB_ATOM_NETLIST* netlist, const JSON& atom, const std::string& place) {
  design_object(atom, DESIGN_MEMBERS::ATOM, place);
  const std::string& name = design_string(design_require(atom, "name", place),
                                          design_place(place, "name"));
  if (name.empty()) design_fail(design_place(place, "name"), "empty atom name");
  // m_atom_places spans every nesting level, so a name used again inside a black box also fails,
  // naming the first place.
  const auto [first, inserted] = m_atom_places.emplace(name, place);
  if (!inserted)
    design_fail(design_place(place, "name"),
                fmt::format("duplicate atom name '{}' (first at {})", name, first->second));
  const CDB_ATOM_BASIC_TYPE type = design_read_atom_type(atom, place);

  CDB_ATOM_NODE* node = netlist->create_node(type, name);
  m_atoms[name] = node;
  node->set_wysiwyg_type(static_cast<CDB_WYSIWYG_TYPE>(
      design_int_or(atom, "wysiwyg", place, cdb_default_wysiwyg_type(type), 0, UINT16_MAX)));
  node->set_modifiable(design_bool_or(atom, "modifiable", place, true));
  node->set_latch(design_bool_or(atom, "latch", place, false));
  node->set_physical_implementation(
      static_cast<int>(design_int_or(atom, "implementation", place, 0, 0, INT32_MAX)));
  if (const JSON* bits = design_find(atom, "bits")) {
    const std::string bits_place = design_place(place, "bits");
    design_array(*bits, bits_place);
    for (std::size_t i = 0; i < bits->size(); ++i)
      node->set_bit(static_cast<int>(design_int((*bits)[i], design_place(bits_place, i), 0, 63)),
                    true);
  }
  if (const JSON* flags = design_find(atom, "flags")) {
    const std::string flags_place = design_place(place, "flags");
    design_array(*flags, flags_place);
    for (std::size_t i = 0; i < flags->size(); ++i)
      node->set_flag(static_cast<int>(design_int((*flags)[i], design_place(flags_place, i), 64, INT32_MAX)), true);
  }
  if (const JSON* mask = design_find(atom, "lutmask")) {
    const std::string mask_place = design_place(place, "lutmask");
    design_object(*mask, DESIGN_MEMBERS::LUTMASK, mask_place);
    const int inputs = static_cast<int>(
        design_int(design_require(*mask, "inputs", mask_place), design_place(mask_place, "inputs"),
                   0, CDB_LUTMASK::max_num_inputs));
    const uint64_t value =
        design_hex(design_require(*mask, "value", mask_place), design_place(mask_place, "value"));
    // A mask value with a bit outside width_mask(inputs) is refused rather than cut down to the
    // width.
    if (value & ~CDB_LUTMASK::width_mask(inputs))
      design_fail(design_place(mask_place, "value"),
                  fmt::format("mask has bits beyond {} inputs", inputs));
    node->set_lutmask(CDB_LUTMASK(inputs, value));
  }
  if (const JSON* params = design_find(atom, "params"))
    read_params(node, *params, design_place(place, "params"));
  if (const JSON* power_up = design_find(atom, "power_up"))
    read_power_up(node, *power_up, design_place(place, "power_up"));
  if (const JSON* outputs = design_find(atom, "outputs"))
    read_outputs(node, *outputs, design_place(place, "outputs"));
  if (const JSON* inputs = design_find(atom, "inputs"))
    read_inputs(node, *inputs, design_place(place, "inputs"));
  // Placed after both terminal lists and the parameters, which the block check reads; it may also
  // set a DSP block's clock parameter type.
  design_check_block(node, m_device->get_family(), place);
  read_location(node, atom, place);
  if (const JSON* slot = design_find(atom, "lab")) read_lab_slot(node, *slot, design_place(place, "lab"));
  if (const JSON* constraint = design_find(atom, "constraint"))
    read_constraint(node, *constraint, design_place(place, "constraint"));
  if (const JSON* metadata = design_find(atom, "metadata")) {
    const std::string metadata_place = design_place(place, "metadata");
    design_object(*metadata, metadata_place);
    A2C_INTERFACE& a2c = m_design->get_or_create_a2c();
    // Each key and each string value is interned in the metadata namespace; a value that is not a
    // string fails at the place of its key.
    for (const auto& [key, value] : metadata->items())
      a2c.set_atom_metadata(node, ZSYM::use(ZSYM::METADATA_NAMESPACE, key),
                            ZSYM::use(ZSYM::METADATA_NAMESPACE,
                                      design_string(value, design_place(metadata_place, key.c_str()))));
  }
  if (const JSON* wirelut = design_find(atom, "pr_wirelut")) {
    const std::string wirelut_place = design_place(place, "pr_wirelut");
    const std::string& side = design_string(*wirelut, wirelut_place);
    if (side == "input")
      m_design->pr_wireluts().mark_input(node);
    else if (side == "output")
      m_design->pr_wireluts().mark_output(node);
    else
      design_fail(wirelut_place, fmt::format("expected \"input\" or \"output\", got '{}'", side));
  }
  // Last, so that the box's own terminals exist for the boundary links and
  // its atoms take ids right after it.
  if (const JSON* child = design_find(atom, "netlist")) {
    const std::string child_place = design_place(place, "netlist");
    if (!node->is_blackbox()) design_fail(child_place, "only a black box has a netlist");
    // The depth is raised before the test: a box at nesting level 64 is read, and one at level 65
    // fails. After a failure the count is not restored, but the reader is not used again.
    if (++m_depth > DESIGN_MAX_BLACKBOX_DEPTH)
      design_fail(child_place, fmt::format("black boxes nest deeper than {} levels", DESIGN_MAX_BLACKBOX_DEPTH));
    read_atoms(node->create_child_netlist(), *child, child_place);
    --m_depth;
  }
}

template <class TERM>
TERM* DESIGN_READER::read_boundary(const CDB_ATOM_NODE* node, const JSON& boundary,
                                   const std::string& place) {
  // An output inside stands for an input of the box, and an input inside for an output.
  constexpr bool box_input = std::is_same_v<TERM, CDB_ATOM_ITERM>;
  // The owner of the netlist holding the atom; a top-level netlist has none.
  const CDB_ATOM_NODE* box = node->get_parent_netlist()->get_owner();
  if (!box) design_fail(place, "only an atom inside a black box's netlist has a boundary link");
  design_object(boundary, DESIGN_MEMBERS::BOUNDARY, place);
  const int64_t port = design_int(design_require(boundary, "port", place), design_place(place, "port"),
                                  0, max_port_type);
  const auto index = static_cast<unsigned>(design_int_or(boundary, "index", place, 0, 0, UINT16_MAX));
  TERM* term = nullptr;
  // For example, an output inside box B that links port 5 index 0 gets B's input 5[0]; an input
  // inside links to one of B's outputs.
  if constexpr (box_input)
    term = box->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(port), index);
  else
    term = box->get_output_term_by_type(static_cast<DB_OUTPUT_PORT_TYPE>(port), index);
  const char* side = box_input ? "input" : "output";
  if (!term)
    design_fail(place, fmt::format("black box '{}' has no {} {}[{}]", box->get_name(), side, port, index));
  // A box terminal that already has a hierarchy equivalent has been linked by another atom, so
  // each box terminal links at most one inner terminal.
  if (term->get_hier_equivalent())
    design_fail(place, fmt::format("{} {}[{}] of black box '{}' is linked twice", side, port, index,
                                   box->get_name()));
  return term;
}

// Port names are interned in the namespace given, in file order.
std::vector<ZSYM> read_cell_ports(const JSON& ports, const std::string& place, int name_space) {
  design_array(ports, place);
  std::vector<ZSYM> symbols;
  for (std::size_t i = 0; i < ports.size(); ++i)
    symbols.push_back(ZSYM::use(name_space, design_string(ports[i], design_place(place, i))));
  return symbols;
}

template <class TERM>
void read_usages(TERM* term, const JSON& owner, const std::string& place) {
  const JSON* usages = design_find(owner, "usages");
  if (!usages) return;
  const std::string usages_place = design_place(place, "usages");
  design_array(*usages, usages_place);
  // The file's list replaces every usage the terminal had; without a "usages" member the terminal
  // is left as created.
  term->clear_usages();
  for (std::size_t i = 0; i < usages->size(); ++i)
    term->set_usage_as(
        static_cast<int>(design_int((*usages)[i], design_place(usages_place, i), 0, max_port_type)));
}

// Each (kind, id) pair may appear once per atom. Bit vectors may hold only '0' and '1', and memory
// contents only upper-case hex digits, so lower case fails. Booleans are stored as 0 or 1, and
// every other kind as a 64-bit integer.
void DESIGN_READER::read_params(CDB_ATOM_NODE* node, const JSON& params,
                                const std::string& place) {
  design_array(params, place);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string param_place = design_place(place, i);
    const JSON& param = design_object(params[i], DESIGN_MEMBERS::PARAM, param_place);
    const std::string kind_place = design_place(param_place, "kind");
    const std::string& kind_name = design_string(design_require(param, "kind", param_place), kind_place);
    const std::optional<CDB_PARAMETER_KIND> kind = design_parameter_kind_of(kind_name);
    if (!kind) design_fail(kind_place, fmt::format("unknown parameter kind '{}'", kind_name));
    const int id = static_cast<int>(
        design_int(design_require(param, "id", param_place), design_place(param_place, "id"), 0, INT32_MAX));
    if (node->get_parameters().find(*kind, id))
      design_fail(param_place, fmt::format("{} parameter {} given twice", kind_name, id));
    const std::string value_place = design_place(param_place, "value");
    const JSON& value = design_require(param, "value", param_place);
    switch (*kind) {
      case CDB_PARAMETER_STRING:
        node->get_parameters().set(*kind, id, design_string(value, value_place));
        break;
      case CDB_PARAMETER_BIT_VECTOR:
      case CDB_PARAMETER_MEMORY_CONTENTS: {
        const std::string& text = design_string(value, value_place);
        const char* digits = *kind == CDB_PARAMETER_BIT_VECTOR ? "01" : "0123456789ABCDEF";
        if (text.find_first_not_of(digits) != std::string::npos)
          design_fail(value_place, fmt::format("'{}' holds a character other than {}", text, digits));
        node->get_parameters().set(*kind, id, text);
        break;
      }
      case CDB_PARAMETER_BOOL:
        node->get_parameters().set(*kind, id, int64_t{design_bool(value, value_place)});
        break;
      default: {
        const int64_t number = design_int(value, value_place, INT64_MIN, INT64_MAX);
        // Only the clock-delay enum is checked against the device while it is read.
        if (*kind == CDB_PARAMETER_ENUM && id == CGA_ENUM_DATA_CLOCK_DELAY) check_clock_delay(node, number, value_place);
        node->get_parameters().set(*kind, id, number);
      }
    }
  }
}

// datum starts at the file's choice. If the atom has no stored datum, "dont_care" stores one and
// the other values match by default. If a datum is stored, it must agree: a true datum with "low"
// fails.
void DESIGN_READER::read_power_up(CDB_ATOM_NODE* node, const JSON& power_up, const std::string& place) {
  if (!node->is_ff()) design_fail(place, "a power-up value on an atom that is not a register");
  const std::string& value = design_string(power_up, place);
  if (value != "low" && value != "high" && value != "dont_care")
    design_fail(place, fmt::format("unknown power-up value '{}' (low, high or dont_care)", value));
  const bool dont_care = value == "dont_care";
  CGA_INTERFACE* cga = cga_current_interface();
  bool datum = dont_care;
  if (!cga->get_bool_data(node, CGA_BOOL_DATA_POWER_UP_DONT_CARE, datum) && dont_care)
    cga->set_bool_data(node, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true);
  if (datum != dont_care)
    design_fail(place, fmt::format("power-up '{}' disagrees with bool parameter {} (power-up don't care)", value,
                                   static_cast<int>(CGA_BOOL_DATA_POWER_UP_DONT_CARE)));
  node->set_power_up_high(value == "high");
}

void DESIGN_READER::check_clock_delay(const CDB_ATOM_NODE* node, int64_t value, const std::string& place) const {
  // The range test keeps the cast to int in range; values outside it are not checked further. A
  // setting whose index is below 4 exists on every device.
  const bool exists = value < INT32_MIN || value > INT32_MAX || cga_clock_delay_index(static_cast<int>(value)) < 4 ||
                      m_device->has_trait(DEV_DEVICE_TRAIT_4SKEW);
  // Only registers are refused; for other atoms the parameter is stored as given.
  if (node->is_ff() && !exists)
    design_fail(place, "clock-delay setting 5 needs a device with four register delay values (trait 58)");
}

void DESIGN_READER::check_lab_clock_delays() const {
  // A register's LAB comes from its location gid when that gid has a LAB sublocation, and
  // otherwise from the site of its "lab" slot. Registers with neither are not counted.
  const DYGR_PLACE_INFO& place_info = *m_device->get_die_info()->get_place_info();
  // Per LAB site, its registers in file order.
  std::map<std::pair<int, int>, std::vector<const CDB_ATOM_NODE*>> registers;
  for (const auto& [name, atom] : m_atoms) {
    if (!atom->is_ff()) continue;
    const unsigned gid = atom->get_location_index();
    if (place_info.get_lab_sublocation(gid)) {
      const DYGR_PLACE_BLOCK* block = place_info.get_place_block(gid);
      registers[{block->get_x(), block->get_y()}].push_back(atom);
    } else if (auto site = m_lab_sites.find(atom); site != m_lab_sites.end()) {
      registers[site->second].push_back(atom);
    }
  }
  const int limit = lblk_limits_for_family(m_device->get_family()).m_lab_clock_delays;
  for (auto& [site, atoms] : registers) {
    // m_atoms is ordered by name, so each LAB's registers are sorted by atom id, which gives the
    // order in which they were created.
    std::sort(atoms.begin(), atoms.end(), [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); });
    std::vector<LBLK_CELL> cells;
    // All cells are built before any pointer to them is taken, so the vector never reallocates
    // under "seen".
    for (const CDB_ATOM_NODE* atom : atoms) cells.push_back(lblk_describe(atom));
    std::vector<const LBLK_CELL*> seen;
    for (const LBLK_CELL& cell : cells) {
      seen.push_back(&cell);
      // The count is taken again over a growing prefix, so the register reported is the first one
      // that exceeds the limit. For example, with a limit of 2 and settings a, b, a, c, the check
      // fails at c.
      if (lblk_count_clock_delays(seen) <= limit) continue;
      design_fail(m_atom_places.at(cell.m_atom->get_name()),
                  fmt::format("register '{}' brings a clock-delay setting the LAB at ({}, {}) cannot carry: a LAB's "
                              "registers use at most {} distinct non-zero settings",
                              cell.m_atom->get_name(), site.first, site.second, limit));
    }
  }
}

// Each output's port must be one its kind has, and each (port, index) may appear once. The
// terminal is created before its optional members, which all attach to it.
void DESIGN_READER::read_outputs(CDB_ATOM_NODE* node, const JSON& outputs,
                                 const std::string& place) {
  design_array(outputs, place);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string output_place = design_place(place, i);
    const JSON& output = design_object(outputs[i], DESIGN_MEMBERS::OUTPUT, output_place);
    const auto port = static_cast<DB_OUTPUT_PORT_TYPE>(design_int(
        design_require(output, "port", output_place), design_place(output_place, "port"), 0,
        DB_OUTPUT_PORT_TYPE_NONE - 1));
    check_port(node, 1, port, m_device->get_family(), design_place(output_place, "port"));
    const auto index =
        static_cast<unsigned>(design_int_or(output, "index", output_place, 0, 0, UINT16_MAX));
    if (node->get_output_term_by_type(port, index))
      design_fail(output_place, fmt::format("output {}[{}] given twice", static_cast<int>(port), index));
    CDB_ATOM_OTERM* oterm = node->create_output_term(port, index);
    read_usages(oterm, output, output_place);
    if (const JSON* ports = design_find(output, "cell_ports"))
      m_design->get_or_create_a2c().set_atom_mapping(
          node, oterm, read_cell_ports(*ports, design_place(output_place, "cell_ports"), ZSYM::OUTPUT_PORT_NAMESPACE));
    oterm->set_global(design_bool_or(output, "global", output_place, false));
    if (const JSON* boundary = design_find(output, "boundary"))
      CDB_ATOM_NETLIST::set_hier_equivalent(
          read_boundary<CDB_ATOM_ITERM>(node, *boundary, design_place(output_place, "boundary")), oterm);
    if (const JSON* slice = design_find(output, "slice")) {
      if (!node->is_lutram() || port != DB_LUTRAM_OUT)
        design_fail(design_place(output_place, "slice"), "only an MLAB column's data output (42) has a slice");
      CDB_RAM_SLICE_INFO info = design_read_slice(*slice, design_place(output_place, "slice"));
      // The slice is tied to the netlist level that holds the column.
      info.m_netlist = node->get_parent_netlist();
      oterm->set_ram_slice_info(info);
    }
    if (const JSON* route = design_find(output, "route"))
      m_routes.push_back({oterm, route, design_place(output_place, "route")});
    if (const JSON* net = design_find(output, "net")) {
      const std::string net_place = design_place(output_place, "net");
      const std::string& net_name = design_string(*net, net_place);
      // m_drivers spans all levels; a driver on a level other than its loads is caught in
      // connect_nets.
      if (!m_drivers.emplace(net_name, oterm).second)
        design_fail(net_place, fmt::format("net '{}' has a second driver", net_name));
    }
  }
}

// Ports are checked against the atom's kind, LUT data inputs and register data inputs take index 0
// only, and each (port, index) may appear once. A "global" value lies between -16 and 15. An input
// is tied to a constant, queued for a net, or left unconnected.
void DESIGN_READER::read_inputs(CDB_ATOM_NODE* node, const JSON& inputs, const std::string& place) {
  design_array(inputs, place);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string input_place = design_place(place, i);
    const JSON& input = design_object(inputs[i], DESIGN_MEMBERS::INPUT, input_place);
    const auto port = static_cast<DB_INPUT_PORT_TYPE>(
        design_int(design_require(input, "port", input_place), design_place(input_place, "port"),
                   0, DB_INPUT_PORT_TYPE_NONE - 1));
    check_port(node, 0, port, m_device->get_family(), design_place(input_place, "port"));
    const auto index =
        static_cast<unsigned>(design_int_or(input, "index", input_place, 0, 0, UINT16_MAX));
    if (const char* rule = index_zero_rule(node, port); rule && index != 0)
      design_fail(design_place(input_place, "index"), fmt::format("input {}[{}] of '{}': {}", static_cast<int>(port),
                                                                  index, node->get_name(), rule));
    if (node->get_input_term_by_type(port, index))
      design_fail(input_place, fmt::format("input {}[{}] given twice", static_cast<int>(port), index));
    CDB_ATOM_ITERM* iterm = node->create_input_term(port, index);
    read_usages(iterm, input, input_place);
    if (const JSON* ports = design_find(input, "cell_ports"))
      m_design->get_or_create_a2c().set_atom_mapping(
          node, iterm, read_cell_ports(*ports, design_place(input_place, "cell_ports"), ZSYM::INPUT_PORT_NAMESPACE));
    iterm->set_global(
        static_cast<int>(design_int_or(input, "global", input_place, 0, -16, 15)));
    iterm->set_inverted(design_bool_or(input, "inverted", input_place, false));
    iterm->set_dedicated_path(design_bool_or(input, "dedicated", input_place, false));
    // Called for every input, because a LUT data input without "pin" also has its saved rotation
    // reset.
    read_pin_rotation(node, iterm, input, input_place);
    if (const JSON* boundary = design_find(input, "boundary"))
      CDB_ATOM_NETLIST::set_hier_equivalent(
          iterm, read_boundary<CDB_ATOM_OTERM>(node, *boundary, design_place(input_place, "boundary")));
    const JSON* net = design_find(input, "net");
    const JSON* constant = design_find(input, "constant");
    if (net && constant) design_fail(input_place, "an input has a net or a constant, not both");
    if (constant) {
      const std::string constant_place = design_place(input_place, "constant");
      const std::string& level = design_string(*constant, constant_place);
      if (level != "vcc" && level != "gnd")
        design_fail(constant_place, fmt::format("expected \"vcc\" or \"gnd\", got '{}'", level));
      // The level of a constant is its inversion; it has no inversion of its own.
      if (design_find(input, "inverted"))
        design_fail(input_place, "a constant input has no \"inverted\"");
      // true ties the input to vcc and false to gnd.
      iterm->tie_to_constant(level == "vcc");
    }
    // An inversion is part of what the input reads; a pass that moves a
    // connection takes it along and leaves the port without one.
    if (!net && !constant && design_find(input, "inverted"))
      design_fail(design_place(input_place, "inverted"),
                  fmt::format("input {}[{}] of '{}' has no net: an input without a net has no \"inverted\"",
                              static_cast<int>(port), index, node->get_name()));
    if (net) {
      const std::string net_place = design_place(input_place, "net");
      std::optional<int64_t> position;
      if (const JSON* pos = design_find(input, "pos"))
        position = design_int(*pos, design_place(input_place, "pos"), 0, INT32_MAX);
      // Loads are queued in file order; connect_nets keeps that order unless "pos" is given.
      m_loads[design_string(*net, net_place)].push_back({iterm, position, input_place});
    }
  }
}

void DESIGN_READER::read_location(CDB_ATOM_NODE* node, const JSON& atom, const std::string& place) {
  // Positions and what sits where were checked against the device before it
  // was built.
  if (const JSON* eplace = design_find(atom, "eplace")) {
    const auto [x, y] = design_read_xy(*eplace, design_place(place, "eplace"));
    node->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
  }
  if (const JSON* location = design_find(atom, "location")) {
    const std::string location_place = design_place(place, "location");
    // The gid and element kind were checked against the description by design_check_positions
    // before the device was built.
    node->set_location(design_read_gid(*location, location_place), design_read_element(*location, location_place));
  }
}

// The four values are x1, y1, x2, y2, each from -1 to DESIGN_MAX_COORDINATE.
FMAIN_XR DESIGN_READER::read_rectangle(const JSON& value, const std::string& place) {
  if (!value.is_array() || value.size() != 4) design_fail(place, "expected [x1, y1, x2, y2]");
  int corner[4];
  for (std::size_t i = 0; i < 4; ++i)
    corner[i] = static_cast<int>(design_int(value[i], design_place(place, i), -1, DESIGN_MAX_COORDINATE));
  return {corner[0], corner[1], corner[2], corner[3]};
}

void DESIGN_READER::read_constraint(CDB_ATOM_NODE* node, const JSON& constraint,
                                    const std::string& place) {
  design_object(constraint, DESIGN_MEMBERS::CONSTRAINT, place);
  FMAIN_LOCATION_CONSTRAINT result;
  // When both "box" and "region" are given, the box is used and the region is not read.
  if (const JSON* box = design_find(constraint, "box")) {
    const FMAIN_XR r = read_rectangle(*box, design_place(place, "box"));
    const int source = static_cast<int>(
        design_int_or(constraint, "source", place, FMAIN_CONSTRAINT_SOURCE_EFFECTIVE, 0, 1000));
    result = FMAIN_LOCATION_CONSTRAINT(FMAIN_LOCKED_CONSTRAINT(r.x1, r.y1, r.x2, r.y2), source);
  } else if (const JSON* region = design_find(constraint, "region")) {
    const std::string region_place = design_place(place, "region");
    const int index = static_cast<int>(design_int(*region, region_place, INT32_MIN, INT32_MAX));
    // FMAIN_NO_REGION is accepted without a lookup. Any other index must already be in the region
    // list, which read fills before the atoms.
    if (index != FMAIN_NO_REGION &&
        !m_design->fitcc_env().get_xacto_region_list()->exists(index))
      design_fail(region_place, fmt::format("unknown region {}", index));
    result = FMAIN_LOCATION_CONSTRAINT::in_region(index);
  } else {
    design_fail(place, "expected \"box\" or \"region\"");
  }
  // The constraint is stored by atom id, so the node must exist first.
  m_design->fitcc_env().get_design()->set_atom_location_constraint(node->get_id(), result);
}

// The site is a LAB site of the device, listed once: checked before the
// device was built.
int DESIGN_READER::read_lab_site(const JSON& site, const std::string& place) {
  const auto [x, y] = design_read_site(site, place);
  FMAIN_LAB_MANAGER* labs = m_design->facade().get_lab_mgr();
  // A LAB already listed, or already named by an earlier slot, is reused, so every reference to
  // one site shares one LAB id; a negative id means none exists yet.
  const int lab = labs->fetch_lab_id_at_location(x, y);
  return lab >= 0 ? lab : labs->add_lab(x, y);
}

void DESIGN_READER::read_labs(const JSON& labs, const std::string& place) {
  design_array(labs, place);
  FMAIN_LAB_MANAGER* manager = m_design->facade().get_lab_mgr();
  for (std::size_t i = 0; i < labs.size(); ++i) {
    const std::string lab_place = design_place(place, i);
    const JSON& entry = design_object(labs[i], DESIGN_MEMBERS::LAB, lab_place);
    const int lab = read_lab_site(design_require(entry, "site", lab_place), design_place(lab_place, "site"));
    if (const JSON* location = design_find(entry, "location")) {
      const auto [x, y] = design_read_xy(*location, design_place(lab_place, "location"));
      // The location is stored as floats; its grid check was done beforehand.
      manager->set_lab_location(lab, static_cast<float>(x), static_cast<float>(y), 0);
    }
    // LABs are modifiable unless the file says otherwise.
    manager->set_lab_modifiable(lab, design_bool_or(entry, "modifiable", lab_place, true));
  }
}

void DESIGN_READER::read_pin_rotation(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, const JSON& input,
                                      const std::string& place) {
  const bool lut_data = is_lut_data_input(node, iterm->get_port_type());
  const JSON* pin = design_find(input, "pin");
  // A rotation left by an earlier design for the same terminal address goes.
  if (!pin) {
    // Saving the enum's largest value clears the rotation of a LUT data input with no "pin"; other
    // inputs are left alone.
    if (lut_data) PTI_DEM_MISC::save_pin_rotation(iterm, dsym_get_max_enum<DB_INPUT_PORT_TYPE>());
    return;
  }
  const std::string pin_place = design_place(place, "pin");
  if (!lut_data) design_fail(pin_place, "only a LUT's data inputs are rotated onto another pin");
  // The target must be one of DB_DATAA to DB_DATAH, and check_port further limits it to the pins
  // this LUT has.
  const auto to = static_cast<DB_INPUT_PORT_TYPE>(design_int(*pin, pin_place, DB_DATAA, DB_DATAH));
  // A pin the LUT does not have would be routed onto and could not be dumped.
  check_port(node, 0, to, m_device->get_family(), pin_place);
  // Only inputs created earlier are compared, so when two inputs name the same pin, the later one
  // fails.
  for (const CDB_ATOM_ITERM* other : node->iterms())
    if (other != iterm && PTI_DEM_MISC::get_rotated_lut_input(other, 0) == to)
      design_fail(pin_place, fmt::format("pin {} is taken by input {} already", static_cast<int>(to),
                                         static_cast<int>(other->get_port_type())));
  PTI_DEM_MISC::save_pin_rotation(iterm, to);
}

// The slot is free and agrees with the atom's "location": checked before
// the device was built.
void DESIGN_READER::read_lab_slot(CDB_ATOM_NODE* node, const JSON& slot, const std::string& place) {
  design_object(slot, DESIGN_MEMBERS::LAB_SLOT, place);
  const JSON& site = design_require(slot, "site", place);
  const int lab = read_lab_site(site, design_place(place, "site"));
  // The slot's site is kept so that check_lab_clock_delays can count the register in this LAB when
  // its location gid has no LAB sublocation.
  m_lab_sites[node] = {static_cast<int>(site[0].get<int64_t>()), static_cast<int>(site[1].get<int64_t>())};
  FMAIN_LAB_MANAGER* manager = m_design->facade().get_lab_mgr();
  const int ale = static_cast<int>(
      design_int_or(slot, "ale", place, -1, -1, manager->num_ales_per_lab() - 1));
  const int frag = static_cast<int>(
      design_int_or(slot, "frag", place, -1, -1, manager->num_frags_per_ale() - 1));
  // An ale and frag of -1 add the atom to the LAB without a slot.
  manager->add_atom_to_lab(node, lab, ale, frag);
  // The passes move an atom of a LAB from its estimated position: one the
  // file leaves without takes its LAB's site, as the placer gives it.
  int x = 0, y = 0;
  manager->get_lab_site(lab, x, y);
  // read_location has already run, so an "eplace" from the file is kept, and only an atom without
  // one takes the LAB's site.
  if (int ex = 0, ey = 0; !node->get_eplace_location(ex, ey))
    node->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
}

// Runs once all atoms are read, so forward references resolve. Each net must have a driver. Its
// loads must all have "pos" or none, and no position may repeat. Driver and loads must share a
// netlist level. For example, loads with pos 2, 0, 1 are connected in the order 0, 1, 2. A driver
// with no loads is left unconnected.
void DESIGN_READER::connect_nets() {
  for (auto& [net, loads] : m_loads) {
    auto driver = m_drivers.find(net);
    if (driver == m_drivers.end())
      design_fail(design_place(loads.front().place, "net"),
                  fmt::format("dangling net '{}': no output drives it", net));
    const bool positioned = loads.front().position.has_value();
    for (const LOAD& load : loads)
      if (load.position.has_value() != positioned)
        design_fail(load.place, fmt::format("either every load of net '{}' has \"pos\" or none", net));
    if (positioned) {
      // The stable sort keeps file order among equal keys, so a duplicate position is reported at
      // the later load in the file.
      std::stable_sort(loads.begin(), loads.end(),
                       [](const LOAD& a, const LOAD& b) { return *a.position < *b.position; });
      for (std::size_t i = 1; i < loads.size(); ++i)
        if (*loads[i].position == *loads[i - 1].position)
          design_fail(design_place(loads[i].place, "pos"),
                      fmt::format("position {} used twice on net '{}'", *loads[i].position, net));
    }
    CDB_ATOM_NETLIST* level = driver->second->get_my_node()->get_parent_netlist();
    for (const LOAD& load : loads) {
      if (load.iterm->get_my_node()->get_parent_netlist() != level)
        design_fail(design_place(load.place, "net"),
                    fmt::format("net '{}' is driven on another level of the hierarchy (at {})", net,
                                m_atom_places.at(driver->second->get_my_node()->get_name())));
      level->connect(driver->second, load.iterm);
    }
  }
}

// Clock names are unique, and the net must be driven by an atom that has timing. The period runs
// from 1 to max_time, and the rise from 0 to period - 1, defaulting to 0. A fall, when given, lies
// between rise + 1 and rise + period - 1: for period 1000 and rise 200, that is 201 to 1199.
// Without one, HOST_CLOCK keeps its own value.
void DESIGN_READER::read_clocks(const JSON& clocks, const std::string& place) {
  design_array(clocks, place);
  for (std::size_t i = 0; i < clocks.size(); ++i) {
    const std::string clock_place = design_place(place, i);
    const JSON& clock = design_object(clocks[i], DESIGN_MEMBERS::CLOCK, clock_place);
    const std::string& name =
        design_string(design_require(clock, "name", clock_place), design_place(clock_place, "name"));
    for (const HOST_CLOCK& other : m_design->clocks())
      if (other.name == name)
        design_fail(design_place(clock_place, "name"), fmt::format("duplicate clock '{}'", name));
    const std::string net_place = design_place(clock_place, "net");
    const std::string& net = design_string(design_require(clock, "net", clock_place), net_place);
    auto driver = m_drivers.find(net);
    if (driver == m_drivers.end())
      design_fail(net_place, fmt::format("dangling net '{}': no output drives it", net));
    if (const CDB_ATOM_NODE* source = driver->second->get_my_node(); !tdc_has_timing(source))
      design_fail(net_place, fmt::format("'{}' is driven by a {} atom, which cannot source a clock", net,
                                         design_atom_kind_name(source->get_basic_type())));
    const int period = static_cast<int>(design_int(design_require(clock, "period_ps", clock_place),
                                                   design_place(clock_place, "period_ps"), 1,
                                                   max_time));
    HOST_CLOCK added(name, driver->second, period);
    added.rise_ps = static_cast<int>(design_int_or(clock, "rise_ps", clock_place, 0, 0, period - 1));
    if (design_find(clock, "fall_ps"))
      added.fall_ps = static_cast<int>(design_int_or(clock, "fall_ps", clock_place, 0, added.rise_ps + 1,
                                                     added.rise_ps + period - 1));
    m_design->add_clock(std::move(added));
  }
}

// Each pad is timed at most once. A clock must already be read, which read does before io_timing.
// The delay ranges over plus or minus max_time and defaults to 0.
void DESIGN_READER::read_io_timing(const JSON& io_timing, const std::string& place) {
  design_array(io_timing, place);
  std::map<const CDB_ATOM_NODE*, std::string> seen;
  for (std::size_t i = 0; i < io_timing.size(); ++i) {
    const std::string entry_place = design_place(place, i);
    const JSON& entry = design_object(io_timing[i], DESIGN_MEMBERS::IO_TIMING, entry_place);
    const std::string pad_place = design_place(entry_place, "pad");
    const std::string& pad_name = design_string(design_require(entry, "pad", entry_place), pad_place);
    auto pad = m_atoms.find(pad_name);
    if (pad == m_atoms.end() || !pad->second->is_io_pad())
      design_fail(pad_place, fmt::format("'{}' is no I/O pad of the design", pad_name));
    if (const auto [first, fresh] = seen.emplace(pad->second, entry_place); !fresh)
      design_fail(pad_place, fmt::format("pad '{}' is timed twice (first at {})", pad_name, first->second));
    // A null clock leaves the pad untimed.
    const std::string clock_place = design_place(entry_place, "clock");
    const JSON& clock = design_require(entry, "clock", entry_place);
    std::string clock_name;
    // A null clock stores an empty clock name.
    if (!clock.is_null()) {
      clock_name = design_string(clock, clock_place);
      const auto& clocks = m_design->clocks();
      if (std::none_of(clocks.begin(), clocks.end(), [&](const HOST_CLOCK& c) { return c.name == clock_name; }))
        design_fail(clock_place, fmt::format("unknown clock '{}'", clock_name));
    }
    const int delay =
        static_cast<int>(design_int_or(entry, "delay_ps", entry_place, 0, -max_time, max_time));
    m_design->add_io_timing({pad->second, clock_name, delay});
  }
}

void DESIGN_READER::read_regions(const JSON& regions, const std::string& place) {
  design_array(regions, place);
  FMAIN_XACTO_REGION_LIST* list = m_design->fitcc_env().get_xacto_region_list();
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const std::string region_place = design_place(place, i);
    const JSON& region = design_object(regions[i], DESIGN_MEMBERS::REGION, region_place);
    const int index = static_cast<int>(design_int(design_require(region, "index", region_place),
                                                  design_place(region_place, "index"), INT32_MIN,
                                                  INT32_MAX));
    // Each index may be used once, and FMAIN_NO_REGION is kept for "no region", as read_constraint
    // uses it.
    if (index == FMAIN_NO_REGION || list->exists(index))
      design_fail(design_place(region_place, "index"),
                  fmt::format("region index {} is reserved or used twice", index));
    FMAIN_XACTO_REGION_LIST::REGION data;
    data.floating = design_bool_or(region, "floating", region_place, false);
    data.origin = read_rectangle(design_require(region, "origin", region_place),
                                 design_place(region_place, "origin"));
    if (const JSON* rectangles = design_find(region, "rectangles")) {
      const std::string rectangles_place = design_place(region_place, "rectangles");
      design_array(*rectangles, rectangles_place);
      for (std::size_t r = 0; r < rectangles->size(); ++r)
        data.rectangles.push_back(read_rectangle((*rectangles)[r], design_place(rectangles_place, r)));
    }
    list->set_region(index, std::move(data));
  }
}

void DESIGN_READER::read_partitions(const JSON& partitions, const std::string& place) {
  design_array(partitions, place);
  // More than one partition fails before any is added.
  if (partitions.size() > 1) design_fail(place, "at most one reconfigurable partition");
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const std::string partition_place = design_place(place, i);
    const JSON& partition = design_object(partitions[i], DESIGN_MEMBERS::PARTITION, partition_place);
    const std::string& name = design_string(design_require(partition, "name", partition_place),
                                            design_place(partition_place, "name"));
    const std::string hpath_place = design_place(partition_place, "hpath");
    const std::string& hpath =
        design_string(design_require(partition, "hpath", partition_place), hpath_place);
    if (hpath.empty()) design_fail(hpath_place, "a reconfigurable partition needs a hierarchy path");
    m_design->partitions().get_design("")->add_reconfigurable_partition(name, hpath);
    // The path is kept for check_partitions, which runs once all atoms exist.
    m_partition_paths.emplace_back(hpath, hpath_place);
  }
}

void DESIGN_READER::check_partitions() const {
  for (const auto& [hpath, place] : m_partition_paths) {
    const bool reached = std::any_of(m_atoms.begin(), m_atoms.end(), [&](const auto& named) {
      const std::string& name = named.first;
      // The path must match the whole name or end at a '|': "top|a" reaches "top|a" and "top|a|b",
      // but not "top|ab".
      return name.compare(0, hpath.size(), hpath) == 0 && (name.size() == hpath.size() || name[hpath.size()] == '|');
    });
    if (!reached) design_fail(place, fmt::format("no atom lies at or below the hierarchy path '{}'", hpath));
  }
}

void DESIGN_READER::check_block_clocks() const {
  // Runs after connect_nets, because the check looks at the nets and constants on clock inputs.
  for (const auto& [name, atom] : m_atoms) design_check_block_clocks(atom, m_atom_places.at(name));
}

// A missing target is an empty string, and each (target, variable) may be assigned once. The type
// defaults to 0, and flags range from 0 to 63.
void DESIGN_READER::read_assignments(const JSON& assignments, const std::string& place) {
  design_array(assignments, place);
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    const std::string entry_place = design_place(place, i);
    const JSON& entry = design_object(assignments[i], DESIGN_MEMBERS::ASSIGNMENT, entry_place);
    std::string target;
    if (const JSON* value = design_find(entry, "target"))
      target = design_string(*value, design_place(entry_place, "target"));
    const int variable = static_cast<int>(design_int(design_require(entry, "variable", entry_place),
                                                     design_place(entry_place, "variable"), 0,
                                                     INT32_MAX));
    if (m_design->assignments().find(target, variable, false))
      design_fail(design_place(entry_place, "variable"),
                  fmt::format("variable {} is assigned twice to '{}'", variable, target));
    HDB_ASSIGNMENT* assignment = m_design->assignments().add(
        target, static_cast<int>(design_int_or(entry, "type", entry_place, 0, 0, INT32_MAX)),
        variable,
        design_string(design_require(entry, "value", entry_place), design_place(entry_place, "value")));
    if (const JSON* flags = design_find(entry, "flags")) {
      const std::string flags_place = design_place(entry_place, "flags");
      design_array(*flags, flags_place);
      for (std::size_t f = 0; f < flags->size(); ++f)
        assignment->set_flag(
            static_cast<int>(design_int((*flags)[f], design_place(flags_place, f), 0, 63)));
    }
    if (const JSON* info = design_find(entry, "info")) {
      const std::string info_place = design_place(entry_place, "info");
      design_object(*info, info_place);
      for (const auto& [key, text] : info->items()) {
        const std::string key_place = design_place(info_place, key.c_str());
        int index = 0;
        // An info key must be a decimal number that is parsed in full: "3" is index 3, while "3a"
        // and "-1" fail.
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
        if (error != std::errc() || end != key.data() + key.size() || index < 0)
          design_fail(key_place, "an info argument is named by its number");
        assignment->set_info(index, design_string(text, key_place));
      }
    }
  }
}

// The parser's reason without its "[json.exception...] " prefix.
std::string json_reason(const JSON::exception& e) {
  // For example, "[json.exception.type_error.302] type must be string" gives "type must be
  // string"; a message without "] " is kept whole.
  const std::string what = e.what();
  const std::size_t end = what.find("] ");
  return end == std::string::npos ? what : what.substr(end + 2);
}

// "line L, column C" of a byte offset, for parse errors.
std::string text_position(const std::string& text, std::size_t byte) {
  int line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return fmt::format("line {}, column {}", line, byte - line_start);
}

}  // namespace

std::unique_ptr<HOST_DESIGN> design_parse_json(const std::string& text,
                                               const std::string& file_name, std::string& error) {
  JSON root;
  try {
    root = JSON::parse(text);
  } catch (const JSON::parse_error& e) {
    error = fmt::format("{}: {}: not valid JSON (truncated or malformed)", file_name,
                        text_position(text, e.byte));
    return nullptr;
  } catch (const JSON::exception& e) {
    error = fmt::format("{}: not valid JSON: {}", file_name, json_reason(e));
    return nullptr;
  }
  try {
    return DESIGN_READER().read(root);
  } catch (const DESIGN_FILE_ERROR& e) {
    error = fmt::format("{}: {}", file_name, e.what());
  } catch (const JSON::exception& e) {
    error = fmt::format("{}: {}", file_name, json_reason(e));
  }
  return nullptr;
}

std::unique_ptr<HOST_DESIGN> design_read_json(const std::string& path, std::string& error) {
  std::string text;
  if (!fio_read_file(path, text, error)) {
    // A file that cannot be read has its error prefixed with the path, as parse errors are.
    error = fmt::format("{}: {}", path, error);
    return nullptr;
  }
  return design_parse_json(text, path, error);
}
