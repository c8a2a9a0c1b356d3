#include "irtm/vesk_reschedulable.h"

#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_node_kind.h"
#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "h/vesk_design.h"

bool vesk_is_reschedulable_ff_output(const CDB_ATOM_OTERM* oterm, bool reject_vimo) {
  CDB_ATOM_NODE* reg = oterm->get_my_node();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!reg->is_ff() || !reg->is_modifiable()) return false;
  VESK_MOD_CHECK check;
  check.op = AMM_OP_LUT_REWRITE;
  if (design->cannot_modify_node(reg, check)) return false;
  const bool vimo = design->is_vimo_reg(reg);
  if (vimo && (reject_vimo || VIMO::UTIL(DMGR_UTILITY::get_current_device())
                                  .is_lab_vimo(reg->get_location_index(), design->m_place_info)))
    return false;
  if (oterm->get_port_type() != DB_REG_OUT) return false;
  if (!vimo && vesk_is_bypassed_ff(reg)) return false;
  bool clock = false, data = false;
  for (const CDB_ATOM_ITERM* iterm : reg->iterms()) {
    if (!iterm->is_connected()) continue;
    switch (iterm->get_port_type()) {
      case DB_CLOCK: clock = true; break;
      case DB_DATA_IN: data = true; break;
      case DB_ENA:
      case DB_SCLR: break;
      default: return false;
    }
  }
  return clock && data;
}
