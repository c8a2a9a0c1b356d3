#include "diag/vesk_show_lab.h"

#include <string>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_lutmask.h"
#include "util/vesk_message.h"

namespace {

std::string input_list(const CDB_ATOM_NODE* atom) {
  std::string out;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    out += vesk_format(" %d<-%s", static_cast<int>(iterm->get_port_type()),
                       source ? source->get_my_node()->get_name().c_str() : "-");
  }
  return out;
}

}  // namespace

void vesk_show_lab_slots(const std::vector<CDB_ATOM_NODE*>& slots) {
  if (!vesk_debug_msg_enabled(2)) return;
  for (size_t i = 0; i < slots.size(); ++i) {
    const CDB_ATOM_NODE* atom = slots[i];
    const int slot = static_cast<int>(i);
    if (!atom) {
      vesk_print_message(2, "%s", vesk_format("SLOT %-2d : EMPTY", slot).c_str());
      continue;
    }
    std::string line = vesk_format("SLOT %-2d : Atom %d %s", slot, static_cast<int>(atom->get_id()),
                                   atom->is_lcell_comb() ? "(LUT)" : "(FF) ");
    line += " " + atom->get_name() + input_list(atom);
    if (atom->is_lcell_comb())
      line += " LUTMASK: " + CDB_LUTMASK::get_string_value(atom->get_lutmask(),
                                                          atom->get_lutmask().get_num_inputs());
    vesk_print_message(2, "%s", line.c_str());
  }
}
