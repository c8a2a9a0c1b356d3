/*
 * Prints retiming move outcomes and checks location boxes. VESK_RTM_MOVE_REPORT stores a message
 * level and a cell id, which is passed as every message's first argument. fail always returns
 * false, and end returns `ok`, so callers can return either directly. VESK_RTM_BOX reads the
 * register's constraint box once, at construction.
 */
#include "retime/vesk_rtm_move_report.h"

#include "cdb/cdb_atom_node.h"
#include "h/vesk_design.h"
#include "retime/vesk_retime.h"
#include "util/vesk_message.h"

VESK_RTM_MOVE_REPORT::VESK_RTM_MOVE_REPORT(int level, const CDB_ATOM_NODE* cell)
    : m_level(level), m_id(static_cast<int>(cell->get_id())) {}

bool VESK_RTM_MOVE_REPORT::fail(const char* text) const {
  vesk_print_rtm_message(m_level, text, m_id);
  return false;
}

bool VESK_RTM_MOVE_REPORT::end(bool ok, bool changed, const char* kept, const char* failed, int chain_length) const {
  const int flag = changed ? 1 : 0;
  if (!ok)
    vesk_print_rtm_message(m_level, failed, m_id, flag);
  else if (chain_length >= 0)
    vesk_print_rtm_message(m_level, kept, m_id, chain_length, flag);
  else
    vesk_print_rtm_message(m_level, kept, m_id, flag);
  return ok;
}

VESK_RTM_BOX::VESK_RTM_BOX(const CDB_ATOM_NODE* reg)
    : m_present(VESK_DESIGN::Get()->get_location_constraint_box(reg, m_x1, m_y1, m_x2, m_y2)) {}

bool VESK_RTM_BOX::holds(bool check, const std::vector<CDB_ATOM_NODE*>& regs) const {
  // With no check requested or no constraint box, every register passes.
  if (!check || !m_present) return true;
  for (CDB_ATOM_NODE* reg : regs)
    if (!VESK_RETIME::is_in_location_box(reg, m_x1, m_y1, m_x2, m_y2)) return false;
  return true;
}
