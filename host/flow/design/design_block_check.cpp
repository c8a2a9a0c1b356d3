/*
 * Checks a block atom read from a design file against the device library's rules. Each problem
 * goes to design_fail with a location built from place, the list name and the item's index.
 * design_check_block dispatches by kind to the DSP, memory and LUT-RAM checks. The DSP check also
 * stores its family's clock parameter type when the node has none, so it changes the node.
 * design_check_block_clocks separately checks that the clock inputs a block relies on are driven.
 */
#include "design/design_block_check.h"

#include <fmt/format.h>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cga/cga.h"
#include "cut/cut_block_util.h"
#include "cut/cut_lutram_util.h"
#include "design/design_json_util.h"

namespace {

void check_mac(CDB_ATOM_NODE* node, int family, const std::string& place) {
  const CUT_MAC_UNIFIED_UTIL util;
  // i counts terms in iteration order, so each message names the term's position under inputs or
  // outputs.
  std::size_t i = 0;
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) {
    const int port = iterm->get_port_type();
    const unsigned width = util.get_input_port_width(node, port);
    const std::string input_place = design_place(design_place(place, "inputs"), i++);
    // A width of 0 means the DSP util knows no such port for this node.
    if (width == 0) design_fail(input_place, fmt::format("unknown DSP input port type {}", port));
    // Indexes run from 0 to width minus 1: with a width of 27, index 26 passes and 27 fails.
    if (iterm->get_port_index() >= width)
      design_fail(input_place, fmt::format("DSP input {}[{}] beyond its {} bits", port, iterm->get_port_index(), width));
  }
  i = 0;
  for (const CDB_ATOM_OTERM* oterm : node->oterms()) {
    const int port = oterm->get_port_type();
    const std::string output_place = design_place(design_place(place, "outputs"), i++);
    const unsigned width = util.get_output_port_width(node, port);
    if (width == 0) design_fail(output_place, fmt::format("unknown DSP output port type {}", port));
    if (oterm->get_port_index() >= width)
      design_fail(output_place, fmt::format("DSP output {}[{}] beyond its {} bits", port, oterm->get_port_index(), width));
  }
  i = 0;
  for (const CDB_ATOM_PARAMETER_VALUE& value : node->get_parameters().values()) {
    const std::string param_place = design_place(design_place(place, "params"), i++);
    // Only parameters whose id is an int datum are checked, and the clock-type check below is
    // skipped for all others too.
    if (cga_datum_kind(value.m_id) != CDB_PARAMETER_INT) continue;
    const std::string problem = cut_mac_param_problem(value.m_kind, value.m_id, value.m_number);
    if (!problem.empty()) design_fail(param_place, problem);
    // Beyond its range, the clock parameter type must also suit the family.
    if (value.m_id != CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE) continue;
    const std::string misfit = cut_mac_clk_param_type_problem(family, value.m_number);
    if (!misfit.empty()) design_fail(param_place, fmt::format("DSP '{}': {}", node->get_name(), misfit));
  }
  // A block that names no clock parameter type has its family's (absent reads as 0).
  const int type = cut_mac_family_clk_param_type(family);
  // Families whose type is CUT_MAC_CLK_PARAM_TYPE_CLOCK need nothing stored. For the others, the
  // type is written as an enum so later readers see an explicit value.
  if (type != CUT_MAC_CLK_PARAM_TYPE_CLOCK &&
      !node->get_parameters().find(CDB_PARAMETER_ENUM, CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE))
    node->get_parameters().set(CDB_PARAMETER_ENUM, CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE, int64_t{type});
}

void check_ram(const CDB_ATOM_NODE* node, const std::string& place) {
  std::size_t i = 0;
  for (const CDB_ATOM_PARAMETER_VALUE& value : node->get_parameters().values()) {
    const std::string param_place = design_place(design_place(place, "params"), i++);
    // Parameter ids past RAM_PORT_CLOCK name a port by their offset. Only a positive offset that
    // is a RAM input port is checked, and its clock must be DB_CLK0 or DB_CLK1.
    const int port = value.m_id - CUT_BLOCK_PARAM::RAM_PORT_CLOCK;
    if (value.m_kind == CDB_PARAMETER_INT && port > 0 && cut_is_ram_input_port(port) && value.m_number != DB_CLK0 &&
        value.m_number != DB_CLK1)
      design_fail(param_place, fmt::format("memory port clock {} is neither 35 nor 36", value.m_number));
  }
}

// A column's contents hold one bit per word of its depth.
void check_lutram(const CDB_ATOM_NODE* node, const std::string& place) {
  // A depth of 0 or less fails every contents parameter, since no contents can fit it.
  const int depth = CUT_RAM_UTIL::get_logical_depth(node);
  std::size_t i = 0;
  for (const CDB_ATOM_PARAMETER_VALUE& value : node->get_parameters().values()) {
    const std::string param_place = design_place(design_place(place, "params"), i++);
    // Only the CONTENTS memory parameter is decoded, and the decoded bits serve only the check.
    if (value.m_kind != CDB_PARAMETER_MEMORY_CONTENTS || value.m_id != CUT_LUTRAM_PARAM::CONTENTS) continue;
    ZTL_BOOL_VECTOR contents;
    if (depth <= 0 || !cut_decode_memory_contents(value.m_text, static_cast<uint32_t>(depth), contents))
      design_fail(design_place(param_place, "value"),
                  fmt::format("contents '{}' do not hold the {} words of the column (int parameter {})", value.m_text,
                              depth, CUT_LUTRAM_PARAM::DEPTH));
  }
}

}  // namespace

void design_check_block_clocks(const CDB_ATOM_NODE* node, const std::string& place) {
  // A column's registers are on clock 35; 36 only carries the same clock beside it.
  if (node->is_lutram()) {
    const CDB_ATOM_ITERM* clk0 = node->get_input_term_by_type(DB_CLK0);
    const CDB_ATOM_ITERM* clk1 = node->get_input_term_by_type(DB_CLK1);
    // A clock 0 tied to a constant counts as present. Only a connected clock 1 with clock 0 absent
    // or floating fails.
    if (clk1 && clk1->is_connected() && !(clk0 && (clk0->is_connected() || clk0->is_vcc_or_gnd())))
      design_fail(place, fmt::format("MLAB column '{}' has a clock on 36 but none on 35, which clocks the column",
                                     node->get_name()));
    // A LUT-RAM never reaches the DSP checks below.
    return;
  }
  if (!node->is_mac()) return;
  const CUT_MAC_UNIFIED_UTIL util;
  std::size_t i = 0;
  for (const CDB_ATOM_PARAMETER_VALUE& value : node->get_parameters().values()) {
    const std::string param_place = design_place(design_place(place, "params"), i++);
    // A negative pin means this parameter selects no clock input.
    const int pin = util.get_selected_clock_pin(node, value);
    if (pin < 0) continue;
    const CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_CLOCK, static_cast<unsigned>(pin));
    // The selected clock bit must exist and be connected or tied to a constant.
    if (!clock || (!clock->is_connected() && !clock->is_vcc_or_gnd()))
      design_fail(param_place, fmt::format("the register is clocked by clock input 7[{}], which is not connected", pin));
  }
}

void design_check_block(CDB_ATOM_NODE* node, int family, const std::string& place) {
  // The kind checks are separate ifs, so a node that answers to several kinds gets each check.
  if (node->is_mac()) check_mac(node, family, place);
  if (node->is_ram()) check_ram(node, place);
  if (node->is_lutram()) check_lutram(node, place);
}
