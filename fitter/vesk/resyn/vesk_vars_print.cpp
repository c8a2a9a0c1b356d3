// Debug prints of the variable table: one LUT with its inputs, and the
// signals a function depends on.
#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "h/vesk_design.h"
#include "resyn/vesk_vars.h"
#include "util/vesk_message.h"

void VESK_VARS::print_node(const CDB_ATOM_NODE* node, const char* label) const {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // With a null label, no header line is printed before the mask.
  if (label) vesk_print_message(2, "%s %s", label, design->get_node_hpath(node).c_str());
  // The mask is printed at the maximum input width whatever the node's input count.
  vesk_print_message(2, "  LUTMASK: %s",
                     CDB_LUTMASK::get_string_value(CUT_LCELL_UTIL::get_lutmask(node), CDB_LUTMASK::max_num_inputs)
                         .c_str());
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) {
    vesk_print_message(2, "  Iterm: %s", design->get_iterm_name(iterm).c_str());
    // An unconnected input prints NIL.
    if (const CDB_ATOM_OTERM* source = iterm->get_source())
      vesk_print_message(2, "  Src oterm: %s", design->get_oterm_name(source).c_str());
    else
      vesk_print_message(2, "  Src oterm: NIL");
  }
}

void VESK_VARS::print_support(const BDD_ZBDD& f) const {
  std::vector<int> support;
  f.build_support(support);
  std::string line;
  for (int id : support) {
    // An id with no entry in the table prints as its number. For example, id 7 in a five-entry
    // table prints " 7". So does a divisor, which has no source.
    const VESK_VARS_ITEM* var = id < static_cast<int>(m_vars.size()) ? m_vars[id] : nullptr;
    line += ' ';
    line += var && var->m_source ? VESK_DESIGN::Get()->get_oterm_name(var->m_source) : std::to_string(id);
  }
  vesk_print_message(2, "%s", line.c_str());
}
