/*
 * Holds inverter removal's candidate filter and operation. accept_node admits only a plain
 * inverter LUT on one non-inverted input with at most 8 fanouts. optimize_one moves each local
 * load that can be inverted and modified onto the inverter's source and inverts it there. It
 * deletes the inverter once no load remains, and one checkpoint lets implement_try keep or undo
 * the whole batch.
 */
#include "lutopt/vesk_pr_rminv.h"

#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "retime/vesk_rtm_luts.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

VESK_PR_RMINV::VESK_PR_RMINV(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_PR_LUTOPT(flow, domain, "vesk_pr_rminv",
                     VESK_LUTOPT_SETTINGS::read("vesk_pr_rminv", 1, 200, 1000, "vesk_pr_rminv_nonimprove_exit")) {}

bool VESK_PR_RMINV::accept_node(CDB_ATOM_NODE* atom) {
  if (!atom || !atom->is_lcell_comb() || !atom->is_modifiable() || !vesk_lutopt_may_modify(atom)) return false;
  // The mask test reads a plain LUT; an inverted input makes the inverter a
  // buffer, whose loads must not be inverted.
  unsigned type = 0;
  // type receives the inverter's single input port type, which optimize_one reads again.
  if (vesk_is_extended_lut(atom) || !vesk_is_inverter_lut(atom) || !vesk_get_single_lut_input(atom, &type) ||
      atom->get_input_term_by_type(static_cast<int>(type))->is_inverted())
    return false;
  const CDB_ATOM_OTERM* output = atom->get_output_term_by_type(DB_COMB_OUT);
  return output && !output->has_fanout_greater_than(8);
}

bool VESK_PR_RMINV::optimize_one(CDB_ATOM_OTERM* output) {
  CDB_ATOM_NODE* inverter = output->get_my_node();
  const int s0 = output_slack(output);
  VESK_AMU* amu = VESK_AMU::Get();
  std::vector<CDB_ATOM_ITERM*> movable;
  for (CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::LOCAL))
    if (amu->can_invert_iterm(load) && vesk_lutopt_may_modify(load->get_my_node())) movable.push_back(load);
  if (movable.empty()) return false;
  unsigned type = 0;
  if (!vesk_get_single_lut_input(inverter, &type))
    MSG_INTERNAL_ERROR::report("vesk_get_single_lut_input(atom)", "VESK", __FILE__, __LINE__);
  CDB_ATOM_OTERM* src = inverter->get_input_term_by_type(static_cast<int>(type))->get_source(CDB_TRAVERSE::LOCAL);
  // A single checkpoint covers every moved load, so the batch is kept or undone as a whole.
  const uint64_t checkpoint = take_checkpoint();
  for (CDB_ATOM_ITERM* load : movable) {
    VCM_CONNECTION connection = amu->diconnect_iterm_vcm(load);
    connection.set_source(src);
    amu->connect_iterm_vcm(connection);
    if (!amu->invert_iterm(load)) MSG_INTERNAL_ERROR::report("invert_iterm(load)", "VESK", __FILE__, __LINE__);
  }
  // The inverter stays whenever some load could not be moved.
  if (!output->has_fanout()) amu->delete_atom(inverter);
  // The source's slack is judged against the inverter output's earlier slack s0.
  if (!implement_try(checkpoint, src, output, s0)) return false;
  amu->clear_vcm_checkpoints();
  return true;
}
