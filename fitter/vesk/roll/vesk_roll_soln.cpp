/*
 * Makes and carries out the "roll" solution for combinational LUT drivers. VESK_ROLLER::generate
 * hands each such driver a VESK_ROLL_SOLN that points at the generator's VESK_ROLL2 and the
 * engine's WNS map, so both must outlive the solution. implement rolls the LUT's inputs through
 * that roller. With verification on, it first copies the LUT and afterwards checks the rolled LUT
 * against the copy, then removes the copy.
 */
#include "roll/vesk_roll_soln.h"

#include "amm/amm_atom_mod_ops.h"
#include "amm/amm_atom_mod_utility.h"
#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "msg/msg.h"
#include "pti/pti_dem_misc.h"
#include "resyn/vesk_verify.h"
#include "roll/vesk_roll2.h"
#include "util/vesk_message.h"

namespace {

// Returns null when the design has no fitter environment; implement then counts the copy as
// failed.
AMM_ATOM_MOD_UTILITY* copy_utility() {
  FITCC_ENV* env = VESK_DESIGN::Get()->m_fitcc_env;
  return env ? env->get_algorithm_independent_amu() : nullptr;
}

// Two inputs with different signals on one physical pin: no device LUT
// computes that. Names the first such pair.
bool pins_conflict(const CDB_ATOM_NODE* lut) {
  std::vector<const CDB_ATOM_ITERM*> driven;
  for (const CDB_ATOM_ITERM* iterm : lut->iterms())
    if (iterm->get_port_type() >= DB_DATAA && iterm->get_port_type() < DB_DATAA + 8 && iterm->get_source())
      driven.push_back(iterm);
  for (size_t i = 0; i < driven.size(); ++i)
    for (size_t j = i + 1; j < driven.size(); ++j) {
      // Each pair of driven data inputs is compared by its rotated physical pin; inputs on
      // different pins never conflict.
      const int pin = PTI_DEM_MISC::get_rotated_lut_input(driven[i], 0);
      if (pin != PTI_DEM_MISC::get_rotated_lut_input(driven[j], 0)) continue;
      // The same source with the same inversion is one signal, so it may sit on one pin twice; the
      // same source with a differing inversion still counts as a conflict.
      if (driven[i]->get_source() == driven[j]->get_source() && driven[i]->is_inverted() == driven[j]->is_inverted())
        continue;
      vesk_print_message(2, "Verification FAILED");
      vesk_print_message(2, "%s", vesk_format("inputs %s and %s share a pin", driven[i]->get_wysiwyg_port_name().c_str(),
                                              driven[j]->get_wysiwyg_port_name().c_str()).c_str());
      return true;
    }
  return false;
}

}  // namespace

// The roller is built only when a LAB manager exists; otherwise m_roll stays null and generate
// offers nothing.
VESK_ROLLER::VESK_ROLLER()
    : m_roll(VESK_DESIGN::Get()->m_lab_mgr ? std::make_unique<VESK_ROLL2>(cfg_get_int_value("vesk_roll_verbose", 0))
                                           : nullptr),
      m_verify(cfg_is_on("vesk_roll_verify", false)) {}

VESK_ROLLER::~VESK_ROLLER() = default;

void VESK_ROLLER::generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) {
  if (m_roll && driver->m_driver_oterm->get_my_node()->is_lcell_comb())
    out.push_back(new VESK_ROLL_SOLN(m_roll.get(), &engine->m_wns_map, m_verify));
}

bool VESK_ROLL_SOLN::implement() {
  CDB_ATOM_NODE* lut = m_oterm->get_my_node();
  AMM_ATOM_MOD_UTILITY* utility = nullptr;
  CDB_ATOM_NODE* before = nullptr;
  // Only a LUT that cannot_modify_node lets be duplicated under these checks is copied; any other
  // LUT is rolled without verification.
  if (m_verify) {
    VESK_MOD_CHECK request;
    request.op = AMM_OP_DUPLICATE;
    request.check_slm = request.check_a2c = request.check_vimo = request.check_bypassed = true;
    request.strict_timing_dont_touch = true;
    if (!VESK_DESIGN::Get()->cannot_modify_node(lut, request)) {
      utility = copy_utility();
      const bool ok = utility && utility->copy_atom(lut, before);
      // A failed copy is reported but the roll still goes ahead, and with `before` null the check
      // is skipped.
      if (!ok || !before) MSG_INTERNAL_ERROR::report("ok && tmp", "VESK", __FILE__, __LINE__);
    }
  }
  const bool rolled = m_roll->roll(lut, *m_wns_map);
  // The result of vesk_verify_roll is dropped: verification only reports and never changes what
  // implement returns.
  if (before) {
    vesk_verify_roll(before, lut);
    utility->remove_atom_copy(before);
  }
  return rolled;
}

bool vesk_verify_roll(CDB_ATOM_NODE* before, CDB_ATOM_NODE* lut) {
  // The pin check comes first, and a conflict returns false without running the functional
  // comparison.
  if (pins_conflict(lut)) return false;
  VESK_VERIFY verify(1);
  verify.m_fatal = false;
  return verify.verify({before}, {lut});
}
