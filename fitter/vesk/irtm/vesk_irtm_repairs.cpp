// The repairs of a kept move: power-up legality of new slot registers, hold
// repair and the setup-neighbour chain. Until they are built a move that
// would need one ends its transaction: the slot register that would need a
// power-up fix is refused, and a hold or setup repair answers false.
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_init_state.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_util.h"

bool IRTM_ENGINE::check_power_up(IRTM_MOVE& move) {
  const int prefer = m_initial_state->prefer();
  if (prefer == IRTM_PU_DONT_CARE) return true;
  for (const unsigned id : move.m_created_atoms) {
    const CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id);
    if (!atom || !atom->is_ff() || !util()->is_vimo(atom)) continue;
    const int power_up = m_initial_state->get_power_up(atom);
    if (power_up == IRTM_PU_DONT_CARE || power_up == prefer) continue;
    move.fail(IRTM_POWER_UP_VIOLATION, CDB_ATOM_LOGICAL_PORT());
    return false;
  }
  return true;
}

bool IRTM_ENGINE::fix_hold(int, std::vector<IRTM_OBJ*>&) {
  IRTM_DOMAIN* irtm_dom = &m_domain;
  VESK_ASSERT(irtm_dom->hold_failures()->size() > 0);
  irtm_print("    hold_slack DEGRADATION cannot be fixed");
  return false;
}

bool IRTM_ENGINE::queue_setup_degraded(int, std::vector<IRTM_OBJ*>&) { return false; }
