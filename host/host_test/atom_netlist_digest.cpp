/*
 * Renders an atom netlist as line text: a header line per atom, then indented lines for its flags,
 * parameters, each present input slot and each output with its loads. Terminals print through
 * term_text as node id, direction, port type and index, so atoms are referred to only by id.
 * with_sorted_loads rewrites a digest so that two digests differing only in fanout order compare
 * equal.
 */
#include "host_test/atom_netlist_digest.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_ram_slice_info.h"

namespace host_test {

namespace {

// Joins the usages as integers separated by commas. No usages gives an empty string, so the line
// reads "use" followed directly by "flags".
template <class USAGES>
std::string usage_text(const USAGES& usages) {
  std::string text;
  for (const auto usage : usages) text += fmt::format("{}{}", text.empty() ? "" : ",", static_cast<int>(usage));
  return text;
}

}  // namespace

// Example: port type 3, index 1 on atom 12 gives "12.i3[1]"; a null terminal gives "-".
std::string term_text(const CDB_ATOM_ITERM* iterm) {
  return iterm ? fmt::format("{}.i{}[{}]", iterm->get_my_node()->get_id(), static_cast<int>(iterm->get_port_type()),
                             iterm->get_port_index())
               : "-";
}

std::string term_text(const CDB_ATOM_OTERM* oterm) {
  return oterm ? fmt::format("{}.o{}[{}]", oterm->get_my_node()->get_id(), static_cast<int>(oterm->get_port_type()),
                             oterm->get_port_index())
               : "-";
}

std::string atom_netlist_digest(const CDB_ATOM_NETLIST& netlist) {
  std::string text;
  for (const CDB_ATOM_NODE* node : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
    const CDB_LUTMASK& mask = node->get_lutmask();
    // The raw bits and the LUT mask value print in hex, and the mask is preceded by its input
    // count.
    text += fmt::format("atom {} type {} '{}' wys {} mod {} bits {:x} impl {} loc {}/{} eplace {},{} mask {}:{:x}\n",
                        node->get_id(), static_cast<int>(node->get_basic_type()), node->get_name(),
                        static_cast<int>(node->get_wysiwyg_type()), node->is_modifiable() ? 1 : 0,
                        node->get_bits(), node->get_physical_implementation(),
                        static_cast<int>(node->get_location_index()), node->get_location_element(),
                        node->m_eplace_x, node->m_eplace_y, mask.get_num_inputs(), mask.get_value());
    if (node->get_power_up_high()) text += "  power-up high\n";
    if (node->is_latch()) text += "  latch\n";
    if (!node->get_flags().empty()) text += fmt::format("  flags {}\n", fmt::join(node->get_flags(), ","));
    for (const CDB_ATOM_PARAMETER_VALUE& value : node->get_parameters().values())
      text += fmt::format("  param {}/{} = {} '{}'\n", static_cast<int>(value.m_kind), value.m_id, value.m_number,
                          value.m_text);
    // Walks by slot number so that empty slots are skipped while each present input keeps its slot
    // in the line.
    for (int slot = 0; slot < node->get_input_count(); ++slot) {
      const CDB_ATOM_ITERM* iterm = node->get_input(slot);
      if (!iterm) continue;
      text += fmt::format("  in {} slot {} use {} flags {:x}", term_text(iterm), slot, usage_text(iterm->get_usages()),
                          iterm->get_flags());
      if (iterm->is_vcc_or_gnd()) text += iterm->is_logical_vcc() ? " vcc" : " gnd";
      if (const CDB_ATOM_OTERM* source = iterm->get_source()) text += " from " + term_text(source);
      if (const CDB_ATOM_OTERM* other = iterm->get_hier_equivalent()) text += " eq " + term_text(other);
      text += '\n';
    }
    for (const CDB_ATOM_OTERM* oterm : node->oterms()) {
      text += fmt::format("  out {} use {}{}", term_text(oterm), usage_text(oterm->get_usages()),
                          oterm->is_global() ? " global" : "");
      if (const CDB_ATOM_ITERM* other = oterm->get_hier_equivalent()) text += " eq " + term_text(other);
      if (const CDB_RAM_SLICE_INFO* slice = oterm->get_ram_slice_info())
        text += fmt::format(" slice '{}' '{}' {}x{} {}..{} bit {} view {}", slice->m_logical_name, slice->m_mif_file,
                            slice->m_logical_width, slice->m_logical_depth, slice->m_first_address,
                            slice->m_last_address, slice->m_first_bit, slice->m_file_view);
      text += " to";
      // Loads appear in fanout order, which an edit and its undo can change; with_sorted_loads
      // removes that difference.
      for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::LOCAL)) text += ' ' + term_text(load);
      text += '\n';
    }
  }
  return text;
}

// Example: "  out 5.o0[0] use 1 to 9.i0[0] 10.i2[1]" becomes "... to 10.i2[1] 9.i0[0]". Lines that
// are not output lines pass through unchanged.
std::string with_sorted_loads(const std::string& digest) {
  std::istringstream in(digest);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const size_t to = line.find(" to ");
    // An output with no loads ends in " to" with no trailing space, so the find misses it and the
    // line is kept as it is.
    if (line.rfind("  out ", 0) == 0 && to != std::string::npos) {
      std::istringstream loads(line.substr(to + 4));
      // Loads split on whitespace and sort as strings, so "10.i0[0]" sorts before "9.i0[0]".
      std::vector<std::string> sorted{std::istream_iterator<std::string>(loads), {}};
      std::sort(sorted.begin(), sorted.end());
      line.resize(to + 3);
      for (const std::string& load : sorted) line += " " + load;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace host_test
