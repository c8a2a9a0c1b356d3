/*
 * Implements the two reschedule solutions on top of VESK_VIMO_SCHEDULING. Each starts a change and
 * tries its move. When the move is done, implement_and_check decides whether the change is kept. A
 * refused move is only logged, and the disconnect flag is restored.
 */
#include "irtm/vesk_reschedule_soln.h"

#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_oterm.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// A refused move changed nothing, or went back to the checkpoint itself;
// the disconnect flag goes back as implement_and_check would put it.
template <typename SOLN>
void report_refusal(const SOLN& soln) {
  VESK_AMU::Get()->m_vcm_disconnect_mode = soln.m_saved_disconnect_flag;
  vesk_print_message(soln.m_msg_level, "%s : move refused, nothing changed", soln.name());
}
}  // namespace

bool VESK_RESCHEDULE_VIMO_BACKWARD_SOLN::implement() {
  begin_change(nullptr, false);
  if (reschedule_backward(m_iterm)) return implement_and_check(nullptr, nullptr, nullptr, nullptr);
  report_refusal(*this);
  return false;
}

bool VESK_RESCHEDULE_VIMO_FORWARD_SOLN::implement() {
  begin_change(nullptr, false);
  VESK_DESIGN* design = VESK_DESIGN::Get();
  const CDB_ATOM_NODE* driver = m_oterm->get_my_node();
  const bool ccycle = design->m_ccycle_report;
  // Domain and count are read before the move edits the netlist; with c-cycle reporting off they
  // are -1 and 0 and go unused.
  const int domain = ccycle ? design->m_tdb_api->get_flop_domain_index(driver) : -1;
  const int count = ccycle ? design->get_keyed_atom_value(driver, domain) : 0;
  std::vector<CDB_ATOM_NODE*> created;
  if (!reschedule_forward(m_oterm, &created)) {
    report_refusal(*this);
    return false;
  }
  const bool kept = implement_and_check(nullptr, nullptr, nullptr, nullptr);
  // Counts are written only when the change was kept.
  if (kept && ccycle)
    for (const CDB_ATOM_NODE* reg : created) design->update_ccycle_count(reg, domain, count + 1, false);
  return kept;
}
