#include "roll/vesk_roll_soln.h"

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "h/vesk_design.h"
#include "roll/vesk_roll2.h"

VESK_ROLLER::VESK_ROLLER()
    : m_roll(VESK_DESIGN::Get()->m_lab_mgr ? std::make_unique<VESK_ROLL2>(cfg_get_int_value("vesk_roll_verbose", 0))
                                           : nullptr),
      m_verify(cfg_is_on("vesk_roll_verify", false)) {}

VESK_ROLLER::~VESK_ROLLER() = default;

void VESK_ROLLER::generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) {
  if (m_roll && driver->m_driver_oterm->get_my_node()->is_lcell_comb())
    out.push_back(new VESK_ROLL_SOLN(m_roll.get(), &engine->m_wns_map, m_verify));
}

bool VESK_ROLL_SOLN::implement() { return m_roll->roll(m_oterm->get_my_node(), *m_wns_map); }
