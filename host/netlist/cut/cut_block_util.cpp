/*
 * Interprets the DSP and memory block parameters stored on atoms, together with the DSP
 * primitive's static pin table. Getters read the atom's parameter table through the helpers below
 * and fall back to a default when a parameter is absent. Register selections pass through
 * selection(), which turns a stored value outside 0-3 into -1. Setters go through set_selection,
 * which writes either through the optional modification interface or straight into the parameters.
 * cut_mac_param_problem checks one parameter value, while is_legal checks a whole block.
 * cut_is_used_block_clock applies both block kinds to a clock terminal.
 */
#include "cut/cut_block_util.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_parameters.h"
#include "dev/dev_family.h"
#include "wys/wys_info.h"

namespace {

// This is a linear search over the header's port lists, which hold 2 to 12 entries. N is deduced
// from the array, so the length cannot be passed wrong.
template <size_t N>
bool listed(const int (&ports)[N], int port) {
  return std::find(std::begin(ports), std::end(ports), port) != std::end(ports);
}

// `absent` is returned only when no parameter of this kind and id exists. A parameter with the
// same id stored under another kind is not found.
int64_t parameter(const CDB_ATOM_NODE* atom, CDB_PARAMETER_KIND kind, int id, int64_t absent) {
  const CDB_ATOM_PARAMETER_VALUE* value = atom->get_parameters().find(kind, id);
  return value ? value->m_number : absent;
}

// An absent enum reads as 0. For a register selection that means not registered, and for the clock
// parameter type it means CLOCK.
int enum_parameter(const CDB_ATOM_NODE* atom, int id) {
  return static_cast<int>(parameter(atom, CDB_PARAMETER_ENUM, id, 0));
}

bool bool_parameter(const CDB_ATOM_NODE* atom, int id) { return parameter(atom, CDB_PARAMETER_BOOL, id, 0) != 0; }

// This is the selection range shared by reads and writes: 0 means off, and 1-3 is a clock or
// enable index.
bool is_valid_selection(int value) { return value >= 0 && value <= 3; }

// A control input that is driven by something other than GND.
bool is_port_used(const CDB_ATOM_NODE* atom, int port) {
  // Only the port type is compared, so any connected, non-GND bit of a multi-bit port makes the
  // port used.
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_port_type() == port && iterm->is_connected() && !iterm->is_logical_gnd()) return true;
  return false;
}

}  // namespace

bool cut_is_mac_input_port(int port) { return listed(CUT_MAC_INPUT_PORT_TYPES, port); }
bool cut_is_mac_output_port(int port) { return listed(CUT_MAC_OUTPUT_PORT_TYPES, port); }
bool cut_is_ram_input_port(int port) { return listed(CUT_RAM_INPUT_PORT_TYPES, port); }

bool cut_is_mac_pin(int direction, int port) {
  // Only direction 1 means output, and any other direction is treated as input. Outputs are the
  // two result ports plus scan-out.
  if (direction == 1) return cut_is_mac_output_port(port) || port == DB_MAC_SCANOUT;
  // These are the inputs beyond the ten data ports: the extra operands, load-constant, accumulate,
  // scan-in, clock, enable and clear.
  switch (port) {
    case DB_MAC_CX:
    case DB_MAC_CY:
    case DB_MAC_DX:
    case DB_MAC_DY:
    case DB_MAC_LOADCONST:
    case DB_MAC_ACCUMULATE:
    case DB_MAC_SCANIN:
    case DB_CLOCK:
    case DB_ENA:
    case DB_ACLR: return true;
    default: return cut_is_mac_input_port(port);
  }
}

namespace {

struct MAC_PIN {
  int direction;
  int port;
  const char* name;
};

// One table serves both name lookups, so a pin's name and port cannot drift apart. Each port
// appears at most once per direction, so the first match is the only one.
constexpr MAC_PIN MAC_PINS[] = {
    {0, DB_CLOCK, "clk"},          {0, DB_ENA, "ena"},
    {0, DB_ACLR, "aclr"},          {0, DB_MAC_AX, "ax"},
    {0, DB_MAC_AY, "ay"},          {0, DB_MAC_AZ, "az"},
    {0, DB_MAC_BX, "bx"},          {0, DB_MAC_BY, "by"},
    {0, DB_MAC_BZ, "bz"},          {0, DB_MAC_CX, "cx"},
    {0, DB_MAC_CY, "cy"},          {0, DB_MAC_DX, "dx"},
    {0, DB_MAC_DY, "dy"},          {0, DB_MAC_COEFSELA, "coefsela"},
    {0, DB_MAC_COEFSELB, "coefselb"}, {0, DB_MAC_NEGATE, "negate"},
    {0, DB_MAC_SUB, "sub"},        {0, DB_MAC_LOADCONST, "loadconst"},
    {0, DB_MAC_ACCUMULATE, "accumulate"}, {0, DB_MAC_SCANIN, "scanin"},
    {1, DB_MAC_RESULTA, "resulta"}, {1, DB_MAC_RESULTB, "resultb"},
    {1, DB_MAC_SCANOUT, "scanout"},
};

}  // namespace

// An unknown pin gives an empty string rather than null, so the result can be printed or compared
// without a check.
const char* cut_mac_pin_name(int direction, int port) {
  for (const MAC_PIN& pin : MAC_PINS)
    if (pin.direction == direction && pin.port == port) return pin.name;
  return "";
}

// The match is exact and case-sensitive. For example, (0, "ax") gives DB_MAC_AX, but (1, "ax")
// gives -1 because ax is listed only as an input.
int cut_mac_pin_of_name(int direction, const std::string& name) {
  for (const MAC_PIN& pin : MAC_PINS)
    if (pin.direction == direction && name == pin.name) return pin.port;
  return -1;
}

// At stage 0 the port is folded into the id, so each input has its own register parameter; port p
// gives 100000 + p. At stages 1 and 2, load-constant and accumulate each have their own pair of
// ids, and every other port shares the data pipeline pair.
int cut_mac_input_register_param(int port, int stage) {
  using namespace CUT_BLOCK_PARAM;
  if (stage == 0) return MAC_INPUT_CLOCK + port;
  // Any stage other than 0 and 2 is read as stage 1.
  const bool second = stage == 2;
  if (port == DB_MAC_LOADCONST) return second ? MAC_LOAD_CONST_2ND_PIPELINE_CLOCK : MAC_LOAD_CONST_PIPELINE_CLOCK;
  if (port == DB_MAC_ACCUMULATE) return second ? MAC_ACCUM_2ND_PIPELINE_CLOCK : MAC_ACCUM_PIPELINE_CLOCK;
  return second ? MAC_SECOND_PIPELINE_CLOCK : MAC_PIPELINE_CLOCK;
}

bool cut_mac_is_selection_param(int id) {
  using namespace CUT_BLOCK_PARAM;
  // The bounds are strict, so 100000 and 200000 themselves are not selection ids.
  if (id > MAC_INPUT_CLOCK && id < MAC_OUTPUT_CLOCK) {
    const int port = id - MAC_INPUT_CLOCK;
    // Besides the ten data inputs, input pins from DB_MAC_CX through DB_MAC_DY also have input
    // registers.
    return cut_is_mac_input_port(port) || (cut_is_mac_pin(0, port) && port >= DB_MAC_CX && port <= DB_MAC_DY);
  }
  // Only the two result outputs have output registers; scan-out has none.
  if (id > MAC_OUTPUT_CLOCK && id < MAC_CLK_PARAM_TYPE) return cut_is_mac_output_port(id - MAC_OUTPUT_CLOCK);
  // Any id outside the two offset ranges is a selection only if it is one of the six
  // pipeline-stage ids.
  return id == MAC_PIPELINE_CLOCK || id == MAC_SECOND_PIPELINE_CLOCK || id == MAC_LOAD_CONST_PIPELINE_CLOCK ||
         id == MAC_LOAD_CONST_2ND_PIPELINE_CLOCK || id == MAC_ACCUM_PIPELINE_CLOCK || id == MAC_ACCUM_2ND_PIPELINE_CLOCK;
}

int cut_mac_param_kind(int id) {
  using namespace CUT_BLOCK_PARAM;
  // Enum is tested first, so every selection id is classed as enum. The -1 at the end is what
  // cut_mac_param_problem reports as an unknown id.
  if (cut_mac_is_selection_param(id) || id == MAC_CLK_PARAM_TYPE || id == MAC_BASIC_MODE || id == MAC_CLEAR_TYPE ||
      id == MAC_CLEAR_BITS)
    return CDB_PARAMETER_ENUM;
  // A width id counts only when its offset names a DSP pin in either direction; for example,
  // 500000 + DB_MAC_AX is int.
  if (id > MAC_PORT_WIDTH && (cut_is_mac_pin(0, id - MAC_PORT_WIDTH) || cut_is_mac_pin(1, id - MAC_PORT_WIDTH)))
    return CDB_PARAMETER_INT;
  // The range 163-166 covers the four feature flags from the chain-out adder to the coefficient.
  if ((id >= MAC_CHAINOUT_ADDER && id <= MAC_COEFFICIENT) || id == MAC_SCAN_IN_USED || id == MAC_SCAN_OUT_USED ||
      id == MAC_SCAN_CHAIN_FIRST || id == MAC_SCAN_CHAIN_LAST)
    return CDB_PARAMETER_BOOL;
  return -1;
}

namespace {

// Any kind other than enum or bool prints as "int".
const char* kind_name(int kind) {
  return kind == CDB_PARAMETER_ENUM ? "enum" : kind == CDB_PARAMETER_BOOL ? "bool" : "int";
}
}  // namespace

// The checks run from kind to value and return the first problem found. A value is range-checked
// only once its kind is known to match the id.
std::string cut_mac_param_problem(int value_kind, int id, int64_t v) {
  using namespace CUT_BLOCK_PARAM;
  const int kind = cut_mac_param_kind(id);
  if (kind < 0) return fmt::format("unknown DSP parameter id {}", id);
  if (kind != value_kind) return fmt::format("DSP parameter {} is of kind {}", id, kind_name(kind));
  if (cut_mac_is_selection_param(id) && (v < 0 || v > 3)) return fmt::format("DSP register selection {} out of 0-3", v);
  if (id == MAC_CLK_PARAM_TYPE && v != CUT_MAC_CLK_PARAM_TYPE_CLOCK && v != CUT_MAC_CLK_PARAM_TYPE_CLKEN)
    return fmt::format("DSP clock parameter type {} is neither 0 nor 1", v);
  if (id == MAC_CLEAR_TYPE && (v < CUT_MAC_CLEAR_NONE || v > CUT_MAC_CLEAR_ASYNC))
    return fmt::format("DSP clear type {} out of 0-2", v);
  if (id == MAC_CLEAR_BITS && (v < 0 || v > 3)) return fmt::format("DSP clear bits {} out of 0-3", v);
  // These are the seven basic modes of CUT_MAC_MODE, the same set is_legal accepts.
  if (id == MAC_BASIC_MODE && v != 2 && v != 4 && v != 5 && v != 7 && v != 9 && v != 34 && v != 35)
    return fmt::format("unknown DSP basic mode {}", v);
  // The upper bound is the larger of the port map's input and output sizes for the port. For
  // example, a map size of 18 accepts widths 1 to 18, and if both sizes are 0 every width is
  // rejected.
  if (id > MAC_PORT_WIDTH) {
    const int port = id - MAC_PORT_WIDTH;
    const unsigned most = std::max(WYS_INFO::get_port_size(CDB_WYSIWYG_BLOCK, 0, port),
                                   WYS_INFO::get_port_size(CDB_WYSIWYG_BLOCK, 1, port));
    if (v < 1 || v > static_cast<int64_t>(most)) return fmt::format("DSP port {} width {} out of 1-{}", port, v, most);
  }
  return "";
}

// Only that one family gets CLKEN. Every other family value, including an unknown one, gets CLOCK.
int cut_mac_family_clk_param_type(int family) {
  return family == DEV_FAMILY_MORROWDALE ? CUT_MAC_CLK_PARAM_TYPE_CLKEN : CUT_MAC_CLK_PARAM_TYPE_CLOCK;
}

std::string cut_mac_clk_param_type_problem(int family, int64_t type) {
  const int fits = cut_mac_family_clk_param_type(family);
  if (type == fits) return "";
  // For example, type 0 on the CLKEN family reports "one clock (type 1)", and type 1 anywhere else
  // reports "a clock per register (type 0)".
  return fmt::format("clock parameter type {} does not fit family {}, whose DSP blocks have {} (type {})", type, family,
                     fits == CUT_MAC_CLK_PARAM_TYPE_CLKEN ? "one clock" : "a clock per register", fits);
}

// A non-DSP atom gets the port map size unchanged.
unsigned CUT_MAC_UNIFIED_UTIL::get_input_port_width(const CDB_ATOM_NODE* atom, int port) const {
  const unsigned fixed = WYS_INFO::get_port_size(atom->get_wysiwyg_type(), 0, port);
  if (!atom->is_mac()) return fixed;
  // On a DSP, a port the map gives no bits, or one that is not a DSP input pin, has width 0.
  if (fixed == 0 || !cut_is_mac_pin(0, port)) return 0;
  // Clock, enable and clear always keep their map size and ignore any width parameter.
  if (port == DB_CLOCK || port == DB_ENA || port == DB_ACLR) return fixed;
  // Any other pin takes its int width parameter, which defaults to the map size when absent.
  return static_cast<unsigned>(parameter(atom, CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + port, fixed));
}

unsigned CUT_MAC_UNIFIED_UTIL::get_output_port_width(const CDB_ATOM_NODE* atom, int port) const {
  const unsigned fixed = WYS_INFO::get_port_size(atom->get_wysiwyg_type(), 1, port);
  if (!atom->is_mac()) return fixed;
  // This follows the input rule, but no output is exempt from the width parameter.
  if (fixed == 0 || !cut_is_mac_pin(1, port)) return 0;
  return static_cast<unsigned>(parameter(atom, CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + port, fixed));
}

bool CUT_MAC_UNIFIED_UTIL::is_input_port_registered(const CDB_ATOM_NODE* atom, int port) const {
  return is_input_port_registered(atom, port, 0);
}

// Only 0 means unregistered, so an invalid stored selection (-1) reads as registered.
bool CUT_MAC_UNIFIED_UTIL::is_input_port_registered(const CDB_ATOM_NODE* atom, int port, int stage) const {
  return selection(atom, cut_mac_input_register_param(port, stage)) != 0;
}

bool CUT_MAC_UNIFIED_UTIL::is_output_port_registered(const CDB_ATOM_NODE* atom, int port) const {
  return selection(atom, CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + port) != 0;
}

int CUT_MAC_UNIFIED_UTIL::get_mac_clk_param_type(const CDB_ATOM_NODE* atom) const {
  return enum_parameter(atom, CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE);
}

// An absent selection reads 0, which means off. A stored 5 gives -1.
int CUT_MAC_UNIFIED_UTIL::selection(const CDB_ATOM_NODE* atom, int id) const {
  const int value = enum_parameter(atom, id);
  return is_valid_selection(value) ? value : -1;
}

int CUT_MAC_UNIFIED_UTIL::get_input_port_clock(const CDB_ATOM_NODE* atom, int port, int stage) const {
  const int value = selection(atom, cut_mac_input_register_param(port, stage));
  // Under CLKEN every active register runs on clock 1 and the selection is its enable, so
  // selection 3 reports clock 1. The values 0 and -1 pass through unchanged.
  return value > 0 && get_mac_clk_param_type(atom) == CUT_MAC_CLK_PARAM_TYPE_CLKEN ? 1 : value;
}

int CUT_MAC_UNIFIED_UTIL::get_output_port_clock(const CDB_ATOM_NODE* atom, int port) const {
  const int value = selection(atom, CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + port);
  return value > 0 && get_mac_clk_param_type(atom) == CUT_MAC_CLK_PARAM_TYPE_CLKEN ? 1 : value;
}

// This returns the raw selection. Under CLOCK it equals the clock index, because the enable shares
// that index.
int CUT_MAC_UNIFIED_UTIL::get_input_port_clock_enable(const CDB_ATOM_NODE* atom, int port, int stage) const {
  return selection(atom, cut_mac_input_register_param(port, stage));
}

int CUT_MAC_UNIFIED_UTIL::get_output_port_clock_enable(const CDB_ATOM_NODE* atom, int port) const {
  return selection(atom, CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + port);
}

int CUT_MAC_UNIFIED_UTIL::get_selected_clock_pin(const CDB_ATOM_NODE* atom,
                                                 const CDB_ATOM_PARAMETER_VALUE& value) const {
  // Only a selection id holding 1-3 names a clock. The parameter's kind is not checked.
  if (!cut_mac_is_selection_param(value.m_id) || value.m_number < 1 || value.m_number > 3) return -1;
  // For example, selection 2 clocks on pin 1 under CLOCK, and always on pin 0 under CLKEN.
  return get_mac_clk_param_type(atom) == CUT_MAC_CLK_PARAM_TYPE_CLKEN ? 0 : static_cast<int>(value.m_number - 1);
}

bool CUT_MAC_UNIFIED_UTIL::is_clock_pin_used(const CDB_ATOM_NODE* atom, unsigned pin) const {
  const auto& values = atom->get_parameters().values();
  // Every stored parameter is scanned, so any register of the block on this pin marks it used.
  // Parameters that are not selections give -1 and never match.
  return std::any_of(values.begin(), values.end(), [&](const CDB_ATOM_PARAMETER_VALUE& value) {
    return get_selected_clock_pin(atom, value) == static_cast<int>(pin);
  });
}

int CUT_MAC_UNIFIED_UTIL::get_clear_type(const CDB_ATOM_NODE* atom) const {
  return enum_parameter(atom, CUT_BLOCK_PARAM::MAC_CLEAR_TYPE);
}

bool CUT_MAC_UNIFIED_UTIL::is_clear_bit_used(const CDB_ATOM_NODE* atom, int bit) const {
  // Only bits 0 and 1 are meaningful, and any other index gives false. For example, clear bits 2
  // sets bit 1 but not bit 0.
  return bit >= 0 && bit < 2 && (enum_parameter(atom, CUT_BLOCK_PARAM::MAC_CLEAR_BITS) >> bit & 1);
}

int CUT_MAC_UNIFIED_UTIL::get_basic_mode(const CDB_ATOM_NODE* atom) const {
  // Unlike the other enum reads, an absent mode defaults to CUT_MAC_MODE_PRODUCT (35), not 0. A
  // block without the parameter therefore passes is_legal's mode check.
  return static_cast<int>(parameter(atom, CDB_PARAMETER_ENUM, CUT_BLOCK_PARAM::MAC_BASIC_MODE, CUT_MAC_MODE_PRODUCT));
}

bool CUT_MAC_UNIFIED_UTIL::is_chainout_adder_used(const CDB_ATOM_NODE* atom) const {
  return bool_parameter(atom, CUT_BLOCK_PARAM::MAC_CHAINOUT_ADDER);
}

bool CUT_MAC_UNIFIED_UTIL::is_chainout_accum_used(const CDB_ATOM_NODE* atom) const {
  return bool_parameter(atom, CUT_BLOCK_PARAM::MAC_CHAINOUT_ACCUM);
}

bool CUT_MAC_UNIFIED_UTIL::is_preadder_used(const CDB_ATOM_NODE* atom) const {
  return bool_parameter(atom, CUT_BLOCK_PARAM::MAC_PREADDER);
}

bool CUT_MAC_UNIFIED_UTIL::is_coefficient_used(const CDB_ATOM_NODE* atom) const {
  return bool_parameter(atom, CUT_BLOCK_PARAM::MAC_COEFFICIENT);
}

bool CUT_MAC_UNIFIED_UTIL::is_scan_chain_used(const CDB_ATOM_NODE* atom) const {
  using namespace CUT_BLOCK_PARAM;
  // Any one of the four scan flags puts the block in a chain.
  return bool_parameter(atom, MAC_SCAN_IN_USED) || bool_parameter(atom, MAC_SCAN_OUT_USED) ||
         bool_parameter(atom, MAC_SCAN_CHAIN_FIRST) || bool_parameter(atom, MAC_SCAN_CHAIN_LAST);
}

// The checks run in a fixed order and stop at the first broken rule, whose text goes to `why`.
bool CUT_MAC_UNIFIED_UTIL::is_legal(const CDB_ATOM_NODE* atom, std::string* why) const {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  // An absent type reads as 0 (CLOCK) and passes.
  const int type = get_mac_clk_param_type(atom);
  if (type != CUT_MAC_CLK_PARAM_TYPE_CLOCK && type != CUT_MAC_CLK_PARAM_TYPE_CLKEN)
    return fail("clock parameter type is neither 0 nor 1");
  // Only enum-kind selection values that are actually stored get range-checked; absent selections
  // are never visited.
  for (const CDB_ATOM_PARAMETER_VALUE& value : atom->get_parameters().values()) {
    const int id = value.m_id;
    if (value.m_kind == CDB_PARAMETER_ENUM && cut_mac_is_selection_param(id) &&
        !is_valid_selection(static_cast<int>(value.m_number)))
      return fail("register selection out of 0-3");
  }
  const int mode = get_basic_mode(atom);
  if (mode != 2 && mode != 4 && mode != 5 && mode != 7 && mode != 9 && mode != 34 && mode != 35)
    return fail("unknown basic mode");
  const int clear = get_clear_type(atom);
  if (clear < CUT_MAC_CLEAR_NONE || clear > CUT_MAC_CLEAR_ASYNC) return fail("clear type out of 0-2");
  // Stage 2 of every data port shares one parameter, so checking AX covers all data inputs.
  if (mode == CUT_MAC_MODE_SYSTOLIC && is_input_port_registered(atom, DB_MAC_AX, 2))
    return fail("systolic mode uses the second pipeline stage");
  // In this mode the B operands and coefficient select B must not use their input registers.
  if (mode == CUT_MAC_MODE_18X18_PLUS_36)
    for (int port : {DB_MAC_BX, DB_MAC_BY, DB_MAC_BZ, DB_MAC_COEFSELB})
      if (is_input_port_registered(atom, port, 0)) return fail("18x18_plus_36 mode registers its addend inputs");
  // Accumulate counts only when something other than GND drives it, and then resulta must be
  // registered.
  if (is_port_used(atom, DB_MAC_ACCUMULATE) && !is_output_port_registered(atom, DB_MAC_RESULTA))
    return fail("accumulator without output register");
  if (is_chainout_accum_used(atom) && !is_chainout_adder_used(atom)) return fail("chain-out accumulator without adder");
  return true;
}

bool CUT_MAC_UNIFIED_UTIL::set_selection(CDB_ATOM_NODE* atom, int id, int value) {
  // With an interface, the write and its result come from the interface and the atom is not
  // touched here. Without one, the write always succeeds.
  if (m_param_mod) return m_param_mod->set_enum_param(atom, id, value);
  atom->get_parameters().set(CDB_PARAMETER_ENUM, id, int64_t{value});
  return true;
}

bool CUT_MAC_UNIFIED_UTIL::set_clock(CDB_ATOM_NODE* atom, int id, int clock) {
  // Under CLOCK the clock is the selection itself and must be 0-3.
  if (get_mac_clk_param_type(atom) == CUT_MAC_CLK_PARAM_TYPE_CLOCK)
    return is_valid_selection(clock) && set_selection(atom, id, clock);
  // Under CLKEN only clock 1 exists. Clock 0 switches the stage off, and any other clock except 1
  // fails.
  if (clock == 0) return set_selection(atom, id, 0);
  if (clock != 1) return false;
  // A stage that already has an enable keeps it and nothing is written; for example, selection 3
  // stays 3. An off stage, or one whose stored value is out of range (selection -1), is set to 1.
  return selection(atom, id) > 0 || set_selection(atom, id, 1);
}

bool CUT_MAC_UNIFIED_UTIL::set_enable(CDB_ATOM_NODE* atom, int id, int enable) {
  if (get_mac_clk_param_type(atom) == CUT_MAC_CLK_PARAM_TYPE_CLKEN)
    return is_valid_selection(enable) && set_selection(atom, id, enable);
  // Under CLOCK the enable has no storage of its own, so nothing is written. The call succeeds
  // only for the enable equal to the current selection, for example enable 2 on a stage clocked by
  // 2.
  return enable == selection(atom, id);
}

bool CUT_MAC_UNIFIED_UTIL::set_input_port_clock(CDB_ATOM_NODE* atom, int port, int clock, int stage) {
  return set_clock(atom, cut_mac_input_register_param(port, stage), clock);
}

bool CUT_MAC_UNIFIED_UTIL::set_output_port_clock(CDB_ATOM_NODE* atom, int port, int clock) {
  return set_clock(atom, CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + port, clock);
}

bool CUT_MAC_UNIFIED_UTIL::set_input_port_clock_enable(CDB_ATOM_NODE* atom, int port, int enable, int stage) {
  return set_enable(atom, cut_mac_input_register_param(port, stage), enable);
}

bool CUT_MAC_UNIFIED_UTIL::set_output_port_clock_enable(CDB_ATOM_NODE* atom, int port, int enable) {
  return set_enable(atom, CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + port, enable);
}

bool CUT_MAC_UNIFIED_UTIL::set_clear_type(CDB_ATOM_NODE* atom, int type) {
  // The range is checked before any write, so an invalid type never reaches the atom or the
  // interface.
  if (type < CUT_MAC_CLEAR_NONE || type > CUT_MAC_CLEAR_ASYNC) return false;
  return set_selection(atom, CUT_BLOCK_PARAM::MAC_CLEAR_TYPE, type);
}

CUT_SIGNAL::CUT_SIGNAL(const CDB_ATOM_NODE* atom, int port, unsigned index, int interpretation)
    : m_interpretation(interpretation) {
  // A missing atom or terminal leaves the defaults (null source, no constant, not inverted,
  // polarity true), so two missing signals match each other.
  const CDB_ATOM_ITERM* iterm = atom ? atom->get_input_term_by_type(port, index) : nullptr;
  if (!iterm) return;
  m_source = iterm->get_source();
  // The source is still recorded for a constant, so matches() compares both the source and the
  // level.
  if (iterm->is_vcc_or_gnd()) m_constant = iterm->is_logical_vcc() ? 1 : 0;
  // Inversion on a constant tie is dropped, so constants compare by their recorded level alone.
  m_inverted = iterm->is_inverted() && !iterm->is_vcc_or_gnd();
  m_polarity = atom->get_input_polarity(port);
}

bool CUT_SIGNAL::matches(const CUT_SIGNAL& other) const {
  if (m_source != other.m_source || m_constant != other.m_constant) return false;
  // The lower interpretation of the two governs. A level-1 signal ignores inversion and polarity
  // even against a level-3 one; levels 3 and 2 compare inversion but not polarity.
  const int level = std::min(m_interpretation, other.m_interpretation);
  if (level >= 2 && m_inverted != other.m_inverted) return false;
  return level < 3 || m_polarity == other.m_polarity;
}

int CUT_RAM_UTIL::get_physical_port_clock(const CDB_ATOM_NODE* atom, int port) {
  if (!atom->is_ram()) return DB_CLK0;
  const int value = static_cast<int>(parameter(atom, CDB_PARAMETER_INT, CUT_BLOCK_PARAM::RAM_PORT_CLOCK + port, 0));
  // Any stored value other than DB_CLK1, and an absent one, gives DB_CLK0.
  return value == DB_CLK1 ? DB_CLK1 : DB_CLK0;
}

bool CUT_RAM_UTIL::is_clock_port_used(const CDB_ATOM_NODE* atom, int clock_port) {
  // Only RAM and MLAB atoms can use a memory clock.
  if (!atom->is_ram() && !atom->is_lutram()) return false;
  // Any terminal on a memory input port that maps to this clock makes the clock used; terminals of
  // other ports are skipped.
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (cut_is_ram_input_port(iterm->get_port_type()) &&
        get_physical_port_clock(atom, iterm->get_port_type()) == clock_port)
      return true;
  // Otherwise an atom with at least one output uses the clock its read address maps to, which for
  // a non-RAM atom is always DB_CLK0.
  return atom->oterms().begin() != atom->oterms().end() &&
         get_physical_port_clock(atom, DB_READ_ADDRESS) == clock_port;
}

bool cut_is_used_block_clock(const CDB_ATOM_ITERM* clock) {
  const CDB_ATOM_NODE* atom = clock->get_my_node();
  const int port = clock->get_port_type();
  // A temporary util with no interface is enough because it only reads. On a DSP only DB_CLOCK
  // counts, and the terminal's bit index is the clock pin looked up.
  if (atom->is_mac()) return port == DB_CLOCK && CUT_MAC_UNIFIED_UTIL().is_clock_pin_used(atom, clock->get_port_index());
  // For other atoms only DB_CLK0 and DB_CLK1 can be used clocks; any other terminal gives false.
  return (port == DB_CLK0 || port == DB_CLK1) && CUT_RAM_UTIL::is_clock_port_used(atom, port);
}
