/*
 * Checks and applies the parameters and pin names of BLIF DSP subcircuits. param_of maps a
 * parameter name to an atom parameter, either from a fixed table or by splitting "<pin>_width" or
 * "<pin>_reg" at the last underscore, and parse_value reads the value text. blif_check_dsp rejects
 * unknown names, bad values and pins beyond their width. blif_settle_dsp_clock_types supplies or
 * checks the clock type. blif_set_dsp_parameters copies the values onto the atom without checking
 * them again.
 */
#include "blif/blif_dsp.h"

#include <fmt/format.h>

#include <charconv>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_parameters.h"
#include "cut/cut_block_util.h"

namespace {

// The atom parameter (kind, id) a primitive parameter sets; id -1 when unknown.
struct DSP_PARAM {
  CDB_PARAMETER_KIND kind = CDB_PARAMETER_ENUM;
  int id = -1;
};

DSP_PARAM param_of(const std::string& name) {
  using namespace CUT_BLOCK_PARAM;
  static const std::pair<const char*, DSP_PARAM> fixed[] = {
      {"clk_param_type", {CDB_PARAMETER_ENUM, MAC_CLK_PARAM_TYPE}},
      {"mode", {CDB_PARAMETER_ENUM, MAC_BASIC_MODE}},
      {"clear_type", {CDB_PARAMETER_ENUM, MAC_CLEAR_TYPE}},
      {"clear_bits", {CDB_PARAMETER_ENUM, MAC_CLEAR_BITS}},
      {"pipeline1", {CDB_PARAMETER_ENUM, MAC_PIPELINE_CLOCK}},
      {"pipeline2", {CDB_PARAMETER_ENUM, MAC_SECOND_PIPELINE_CLOCK}},
      {"loadconst_pipeline1", {CDB_PARAMETER_ENUM, MAC_LOAD_CONST_PIPELINE_CLOCK}},
      {"loadconst_pipeline2", {CDB_PARAMETER_ENUM, MAC_LOAD_CONST_2ND_PIPELINE_CLOCK}},
      {"accumulate_pipeline1", {CDB_PARAMETER_ENUM, MAC_ACCUM_PIPELINE_CLOCK}},
      {"accumulate_pipeline2", {CDB_PARAMETER_ENUM, MAC_ACCUM_2ND_PIPELINE_CLOCK}},
      {"chainout_adder", {CDB_PARAMETER_BOOL, MAC_CHAINOUT_ADDER}},
      {"chainout_accum", {CDB_PARAMETER_BOOL, MAC_CHAINOUT_ACCUM}},
      {"preadder", {CDB_PARAMETER_BOOL, MAC_PREADDER}},
      {"coefficient", {CDB_PARAMETER_BOOL, MAC_COEFFICIENT}},
      {"scanin_used", {CDB_PARAMETER_BOOL, MAC_SCAN_IN_USED}},
      {"scanout_used", {CDB_PARAMETER_BOOL, MAC_SCAN_OUT_USED}},
      {"scan_first", {CDB_PARAMETER_BOOL, MAC_SCAN_CHAIN_FIRST}},
      {"scan_last", {CDB_PARAMETER_BOOL, MAC_SCAN_CHAIN_LAST}},
  };
  for (const auto& [text, param] : fixed)
    if (name == text) return param;
  // "<pin>_width" and "<pin>_reg" (an input's stage-0 register, an output's register).
  const size_t underscore = name.rfind('_');
  // A name that is not in the table and has no underscore is unknown.
  if (underscore == std::string::npos) return {};
  // Splitting at the last underscore lets pin names contain underscores: "a_b_width" gives pin
  // "a_b" and suffix "width".
  const std::string pin = name.substr(0, underscore), what = name.substr(underscore + 1);
  const int input = cut_mac_pin_of_name(0, pin), output = cut_mac_pin_of_name(1, pin);
  // When a name is both an input pin and an output pin, the input port is used for the width.
  const int port = input >= 0 ? input : output;
  if (what == "width" && port >= 0) return {CDB_PARAMETER_INT, MAC_PORT_WIDTH + port};
  // "_reg" maps an input pin to its input clock only when that is a selection parameter, and an
  // output pin to its output clock only when cut_is_mac_output_port accepts it; any other case is
  // unknown.
  if (what == "reg" && input >= 0 && cut_mac_is_selection_param(MAC_INPUT_CLOCK + input))
    return {CDB_PARAMETER_ENUM, MAC_INPUT_CLOCK + input};
  if (what == "reg" && output >= 0 && cut_is_mac_output_port(output)) return {CDB_PARAMETER_ENUM, MAC_OUTPUT_CLOCK + output};
  return {};
}

// A binary string of more than one digit (yosys's integers), a decimal, or
// either in quotes.
bool parse_value(std::string text, int64_t& value) {
  // One pair of surrounding quotes is removed, so a quoted empty value is rejected on the next
  // line.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.empty()) return false;
  // A single digit reads as decimal, so "1" is one either way, but "10" is binary two, not ten.
  const bool binary = text.size() > 1 && text.find_first_not_of("01") == std::string::npos;
  if (binary) {
    // More than 62 digits is accepted only if every digit before the last 62 is zero, so the value
    // stays below 2^62 and the doubling cannot overflow int64.
    if (text.size() > 62 && text.find('1') < text.size() - 62) return false;
    value = 0;
    for (char c : text) value = value * 2 + (c - '0');
    return true;
  }
  // Any trailing character, as in "12x", makes the decimal parse fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// A bracket suffix must end the string and hold only digits: "ax[3]" gives bit 3, "ax[]" and
// "ax[3" give no pin, and a name without brackets gives bit 0.
BLIF_DSP_PIN blif_dsp_pin(const std::string& formal) {
  std::string name = formal;
  unsigned bit = 0;
  if (const size_t open = formal.find('['); open != std::string::npos) {
    if (formal.back() != ']') return {};
    const std::string digits = formal.substr(open + 1, formal.size() - open - 2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bit);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return {};
    name = formal.substr(0, open);
  }
  // Input names are tried before output names, so a name that both directions have reads as an
  // input.
  for (int direction : {0, 1})
    if (const int port = cut_mac_pin_of_name(direction, name); port >= 0) return {direction, port, bit};
  return {};
}

void blif_check_dsp(const BLIF_SUBCKT& dsp, const std::string& file) {
  const auto fail = [&](int line, const std::string& what) { throw BLIF_ERROR(file, line, what); };
  std::vector<std::pair<int, int64_t>> widths;
  for (const BLIF_PARAM& param : dsp.params) {
    const DSP_PARAM target = param_of(param.name);
    if (target.id < 0) fail(param.line, fmt::format("DSP primitive has no parameter '{}'", param.name));
    int64_t value = 0;
    if (!parse_value(param.value, value))
      fail(param.line, fmt::format("value '{}' of DSP parameter '{}' is not a number", param.value, param.name));
    if (const std::string problem = cut_mac_param_problem(target.kind, target.id, value); !problem.empty())
      fail(param.line, fmt::format("DSP parameter '{}': {}", param.name, problem));
    if (target.id > CUT_BLOCK_PARAM::MAC_PORT_WIDTH) widths.emplace_back(target.id - CUT_BLOCK_PARAM::MAC_PORT_WIDTH, value);
  }
  for (const auto& [formal, actual] : dsp.connections) {
    const BLIF_DSP_PIN pin = blif_dsp_pin(formal);
    if (pin.direction < 0) fail(dsp.line, fmt::format("DSP primitive has no pin '{}'", formal));
    // Clock, enable and clear pins have fixed widths instead of a width parameter: bits 0 to 2 for
    // clock and enable, 0 and 1 for clear.
    if (pin.port == DB_CLOCK || pin.port == DB_ENA || pin.port == DB_ACLR) {
      if (pin.bit >= (pin.port == DB_ACLR ? 2u : 3u)) fail(dsp.line, fmt::format("DSP pin '{}' is beyond its bits", formal));
      continue;
    }
    int64_t width = -1;
    for (const auto& [port, bits] : widths)
      if (port == pin.port) width = bits;
    const char* name = cut_mac_pin_name(pin.direction, pin.port);
    if (width < 0) fail(dsp.line, fmt::format("DSP pin '{}' has no width parameter '{}_width'", formal, name));
    // Example: with ax_width 8, "ax[7]" passes and "ax[8]" fails.
    if (pin.bit >= width) fail(dsp.line, fmt::format("DSP pin '{}' is beyond its width {}", formal, width));
  }
}

void blif_settle_dsp_clock_types(BLIF_MODEL& model, const std::string& file, int family) {
  for (BLIF_SUBCKT& dsp : model.dsps) {
    const BLIF_PARAM* given = nullptr;
    for (const BLIF_PARAM& param : dsp.params)
      if (param_of(param.name).id == CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE) given = &param;
    if (!given) {
      // Absent reads as 0.
      if (const int type = cut_mac_family_clk_param_type(family); type != CUT_MAC_CLK_PARAM_TYPE_CLOCK)
        dsp.params.push_back({"clk_param_type", std::to_string(type), dsp.line});
      continue;
    }
    int64_t type = 0;
    parse_value(given->value, type);
    // The error points at the parameter's own line, not the instance's.
    if (const std::string problem = cut_mac_clk_param_type_problem(family, type); !problem.empty())
      throw BLIF_ERROR(file, given->line, fmt::format("DSP parameter '{}': {}", given->name, problem));
  }
}

void blif_set_dsp_parameters(const BLIF_SUBCKT& dsp, CDB_ATOM_NODE* atom) {
  for (const BLIF_PARAM& param : dsp.params) {
    const DSP_PARAM target = param_of(param.name);
    int64_t value = 0;
    parse_value(param.value, value);
    // Parameters are set in list order, so a repeated name ends with its last value; an added
    // clk_param_type is set like any other.
    atom->get_parameters().set(target.kind, target.id, value);
  }
}
