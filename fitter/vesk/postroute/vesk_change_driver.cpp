#include "postroute/vesk_change_driver.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"
#include "vcm/vcm_types.h"

bool VESK_CHANGE_DRIVER_SOLN::implement() {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* sink = m_iterm->get_my_node();
  auto location = [&](const CDB_ATOM_NODE* atom) {
    return design->get_location_name(static_cast<int>(atom->get_location_index()));
  };
  if (vesk_debug_msg_enabled(m_msg_level))
    vesk_print_message(m_msg_level, "Found eqop drivers %-2zu : %s -> %s\n", m_candidates.size(),
                       location(m_oterm->get_my_node()).c_str(), location(sink).c_str());
  // The caller's flag comes back on every path; the tries run with it set,
  // and a rejected try's restore sets it again.
  const VESK_DISCONNECT_FLAG_SCOPE flag(true);
  begin_change(nullptr, false);
  amu->m_vcm_disconnect_mode = true;
  for (const VESK_CHANGE_DRIVER_CANDIDATE& candidate : m_candidates) {
    if (vesk_debug_msg_enabled(m_msg_level))
      vesk_print_message(m_msg_level, "  trying %-14s %s (%d)", candidate.is_equal ? "IS EQUAL" : "IS OPPOSITE",
                         location(candidate.atom).c_str(), static_cast<int>(candidate.atom->get_id()));
    CDB_ATOM_OTERM* new_source = candidate.atom->get_output_term_by_type(m_oterm->get_port_type(), 0);
    // An inverse function is undone at the sink: in its mask for a LUT, on
    // the connection otherwise.
    if (!candidate.is_equal && sink->is_lcell_comb()) amu->invert_iterm(m_iterm);
    VCM_CONNECTION connection = amu->diconnect_iterm_vcm(m_iterm);
    connection.set_source(new_source);
    if (!candidate.is_equal && !sink->is_lcell_comb()) connection.set_inverted(!connection.is_inverted());
    amu->connect_iterm_vcm(connection);
    // A rejected candidate is undone to the one checkpoint, so the next
    // starts from the unchanged netlist.
    if (implement_and_check(nullptr, nullptr, nullptr, nullptr)) return true;
    amu->m_vcm_disconnect_mode = true;
  }
  return false;
}
