/*
 * Makes and removes the characterisation LUT through the fitter's algorithm-independent
 * modification utility. Its mask comes from the model, and its output drives each of its data
 * inputs.
 */
#include "resyn/vesk_net_util.h"

#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "resyn/vesk_resyn.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

// The model's mask is cut to the device's LUT width and the atom takes the model's location
// constraints. Then inputs DATAA through DATAA + inputs - 1 are each connected to the output; with
// 6 inputs, that is six self-connections.
CDB_ATOM_NODE* vesk_create_charz_lut(CDB_ATOM_NODE* model) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  AMM_ATOM_MOD_UTILITY* util = design->m_fitcc_env->get_algorithm_independent_amu();
  CDB_ATOM_NODE* lut = util->create_atom(CDB_ATOM_LCELL_COMB, DB_COMB_OUT, model, VESK_RESYN::CHARZ_NAME);
  design->m_fitcc_design->insert_atom(lut, false, true);
  design->m_fitcc_design->copy_atom_location_constraints(model, lut, false, false);
  const int inputs = design->m_max_lut_inputs;
  CDB_LUTMASK mask;
  mask.set_value(inputs, CUT_LCELL_UTIL::get_lutmask(model) & CDB_LUTMASK::width_mask(inputs));
  lut->set_lutmask(mask);
  CDB_ATOM_OTERM* out = lut->get_output_term_by_type(DB_COMB_OUT);
  for (int k = 0; k < inputs; ++k) {
    AMM_CONNECTION connection;
    connection.oterm = out;
    connection.dst_atom = lut;
    connection.dst_port_type = static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + k);
    const CDB_ATOM_ITERM* iterm = util->connect(connection);
    VESK_ASSERT(iterm);
  }
  // Timing is told once, after every self-connection is in place.
  design->m_tdb_api->notify_comb_out_changed(out);
  return lut;
}

void vesk_delete_charz_lut(CDB_ATOM_NODE* lut) {
  // The modification context's worker: inputs off (and out of the timing
  // netlist), the timing cell, the fitter's record and the atom, unrecorded.
  VESK_AMU::Get()->delete_atom_now(lut);
}
