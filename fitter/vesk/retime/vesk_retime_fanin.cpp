// The precondition of a forward move across a LUT or carry cell: the
// registers that feed it can become one register, with a demux standing in
// for differing controls.
#include <unordered_set>

#include "cdb/cdb_atom_node.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "util/vesk_message.h"

namespace {
// The controls a demux of every register reproduces: all it has, and its data
// with a synchronous load.
int demux_all_mask(const VESK_RTM_FLOP* flop) {
  using namespace VESK_RTM_PIN;
  int mask = 0;
  for (int pin : {SYNCH_DATA, SYNCH_CLEAR, SYNCH_LOAD, ENABLE})
    if (flop->m_pins[pin]) mask |= 1 << pin;
  if (flop->m_pins[SYNCH_LOAD]) mask |= 1 << DATA;
  return mask;
}

std::unordered_set<const CDB_ATOM_NODE*> fanout_atoms(const CDB_ATOM_NODE* cell) {
  std::unordered_set<const CDB_ATOM_NODE*> atoms;
  for (const CDB_ATOM_OTERM* oterm : cell->oterms())
    for (const CDB_ATOM_ITERM* load : oterm->fanout()) atoms.insert(load->get_my_node());
  return atoms;
}
}  // namespace

bool VESK_RETIME::collect_fanin_flops(CDB_ATOM_OTERM* lut_out, VESK_RTM_STATE<CDB_ATOM_NODE*>& state, int* demux_mask,
                                      VESK_RTM_FLOP* reference) {
  if (VESK_RTM_FLOP::IsExpired(reference)) {
    *demux_mask = 0;
    reference = nullptr;
  }
  const bool arith = lut_out->is_used_as(DB_SUM_OUT);
  const bool demux_all = m_settings.m_demux_all && !m_disable_demux;
  const CDB_ATOM_NODE* cell = lut_out->get_my_node();
  std::unordered_set<const CDB_ATOM_NODE*> loads;
  bool loads_built = false;
  bool found = false;
  for (CDB_ATOM_ITERM* iterm : cell->iterms()) {
    if (iterm->is_used_as(DB_CARRY_IN) || iterm->is_used_as(DB_SHARE_IN)) continue;
    const CDB_ATOM_OTERM* driver = iterm->get_source();
    if (!driver) continue;
    VESK_RTM_FLOP* rtm_flop = m_flop_mgr->find_flop(driver->get_my_node());
    VESK_ASSERT(!VESK_RTM_FLOP::IsExpired(rtm_flop));
    found = true;
    if (demux_all) *demux_mask |= demux_all_mask(rtm_flop);
    state.add_flop(lut_out, rtm_flop);
    if (!arith) {
      // A register in a loop through this one cell cannot move across it.
      if (!loads_built) {
        loads = fanout_atoms(cell);
        loads_built = true;
      }
      if (loads.count(rtm_flop->m_atom)) return false;
    }
    if (!reference) {
      reference = rtm_flop;
      continue;
    }
    int mask = 0;
    if (!reference->pin_mismatch(*rtm_flop, true, m_settings.m_check_location_constraints, &mask)) return false;
    if ((mask & VESK_RTM_NEVER_FIXABLE) != 0 || (mask != 0 && m_disable_demux)) return false;
    *demux_mask |= mask;
  }
  if (found) return true;
  if (!arith) return false;
  state.add_flop(lut_out, nullptr);
  return true;
}
