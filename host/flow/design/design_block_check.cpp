#include "design/design_block_check.h"

#include <fmt/format.h>

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cga/cga.h"
#include "cut/cut_block_util.h"
#include "cut/cut_lutram_util.h"
#include "design/design_json_util.h"
#include "wys/wys_info.h"

namespace {

const char* kind_name(int kind) {
  return kind == CDB_PARAMETER_ENUM ? "enum" : kind == CDB_PARAMETER_BOOL ? "bool" : "int";
}

// The value rules of one DSP parameter; "" when it is fine.
std::string mac_param_problem(const CDB_ATOM_PARAMETER_VALUE& value) {
  using namespace CUT_BLOCK_PARAM;
  const int id = value.m_id;
  const int kind = cut_mac_param_kind(id);
  if (kind < 0) return fmt::format("unknown DSP parameter id {}", id);
  if (kind != value.m_kind) return fmt::format("DSP parameter {} is of kind {}", id, kind_name(kind));
  const int64_t v = value.m_number;
  if (cut_mac_is_selection_param(id) && (v < 0 || v > 3)) return fmt::format("DSP register selection {} out of 0-3", v);
  if (id == MAC_CLK_PARAM_TYPE && v != CUT_MAC_CLK_PARAM_TYPE_CLOCK && v != CUT_MAC_CLK_PARAM_TYPE_CLKEN)
    return fmt::format("DSP clock parameter type {} is neither 0 nor 1", v);
  if (id == MAC_CLEAR_TYPE && (v < CUT_MAC_CLEAR_NONE || v > CUT_MAC_CLEAR_ASYNC))
    return fmt::format("DSP clear type {} out of 0-2", v);
  if (id == MAC_CLEAR_BITS && (v < 0 || v > 3)) return fmt::format("DSP clear bits {} out of 0-3", v);
  if (id == MAC_BASIC_MODE && v != 2 && v != 4 && v != 5 && v != 7 && v != 9 && v != 34 && v != 35)
    return fmt::format("unknown DSP basic mode {}", v);
  if (id > MAC_PORT_WIDTH) {
    const int port = id - MAC_PORT_WIDTH;
    const unsigned most = std::max(WYS_INFO::get_port_size(CDB_WYSIWYG_BLOCK, 0, port),
                                   WYS_INFO::get_port_size(CDB_WYSIWYG_BLOCK, 1, port));
    if (v < 1 || v > most) return fmt::format("DSP port {} width {} out of 1-{}", port, v, most);
  }
  return "";
}

void check_mac(const CDB_ATOM_NODE* node, const std::string& place) {
  const CUT_MAC_UNIFIED_UTIL util;
  std::size_t i = 0;
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) {
    const int port = iterm->get_port_type();
    const unsigned width = util.get_input_port_width(node, port);
    const std::string input_place = design_place(design_place(place, "inputs"), i++);
    if (width == 0) design_fail(input_place, fmt::format("unknown DSP input port type {}", port));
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
    if (cga_datum_kind(value.m_id) != CDB_PARAMETER_INT) continue;
    const std::string problem = mac_param_problem(value);
    if (!problem.empty()) design_fail(param_place, problem);
  }
}

void check_ram(const CDB_ATOM_NODE* node, const std::string& place) {
  std::size_t i = 0;
  for (const CDB_ATOM_PARAMETER_VALUE& value : node->get_parameters().values()) {
    const std::string param_place = design_place(design_place(place, "params"), i++);
    const int port = value.m_id - CUT_BLOCK_PARAM::RAM_PORT_CLOCK;
    if (value.m_kind == CDB_PARAMETER_INT && port > 0 && cut_is_ram_input_port(port) && value.m_number != DB_CLK0 &&
        value.m_number != DB_CLK1)
      design_fail(param_place, fmt::format("memory port clock {} is neither 35 nor 36", value.m_number));
  }
}

// A column's contents hold one bit per word of its depth.
void check_lutram(const CDB_ATOM_NODE* node, const std::string& place) {
  const int depth = CUT_RAM_UTIL::get_logical_depth(node);
  std::size_t i = 0;
  for (const CDB_ATOM_PARAMETER_VALUE& value : node->get_parameters().values()) {
    const std::string param_place = design_place(design_place(place, "params"), i++);
    if (value.m_kind != CDB_PARAMETER_MEMORY_CONTENTS || value.m_id != CUT_LUTRAM_PARAM::CONTENTS) continue;
    ZTL_BOOL_VECTOR contents;
    if (depth <= 0 || !cut_decode_memory_contents(value.m_text, static_cast<uint32_t>(depth), contents))
      design_fail(design_place(param_place, "value"),
                  fmt::format("contents '{}' do not hold the {} words of the column (int parameter {})", value.m_text,
                              depth, CUT_LUTRAM_PARAM::DEPTH));
  }
}

}  // namespace

void design_check_block(const CDB_ATOM_NODE* node, const std::string& place) {
  if (node->is_mac()) check_mac(node, place);
  if (node->is_ram()) check_ram(node, place);
  if (node->is_lutram()) check_lutram(node, place);
}
