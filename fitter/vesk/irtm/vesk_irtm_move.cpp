/*
 * Resets a planned move and dumps its neighbourhood as Verilog for debugging. clear returns every
 * field except the checkpoint id to its default. dump_verilog builds its atom list and clock on
 * the first call after construction or clear, and later calls reuse that dumper.
 */
#include "irtm/vesk_irtm_move.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "diag/vesk_verilog.h"
#include "place/place_db.h"
#include "util/vesk_message.h"

void IRTM_MOVE::clear() {
  m_bypassed_ffs.clear();
  m_enabled_ffs.clear();
  m_new_slots.clear();
  m_created_atoms.clear();
  m_deleted_atoms.clear();
  m_changed_pins.clear();
  m_kind = IRTM_NONE;
  m_luts.clear();
  m_qfbk_gid = IRTM_NO_GID;
  m_fail_port = CDB_ATOM_LOGICAL_PORT();
  m_fail_reason = IRTM_NO_FAILURE;
  m_verilog.reset();
  m_max_ccycle = 0;
}

namespace {
// The drivers of the atom's connected inputs other than its clock.
void add_drivers(const CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_NODE*>& atoms) {
  // Clock inputs are left out; every other connected input adds its driver atom.
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (const CDB_ATOM_OTERM* source = iterm->get_source(); source && iterm->get_port_type() != DB_CLOCK)
      atoms.push_back(source->get_my_node());
}
}  // namespace

void IRTM_MOVE::dump_verilog(const char* tag) {
  if (!m_verilog) {
    // Read once per process from the configuration, with a default of 1.
    static const int depth = cfg_get_int_value("vesk_irtm_verilog_depth", 1);
    std::vector<CDB_ATOM_NODE*> atoms;
    CDB_ATOM_OTERM* clock = nullptr;
    for (const unsigned gid : m_bypassed_ffs) {
      CDB_ATOM_NODE* ff = PLACE_DB::get()->get_atom(gid);
      VESK_ASSERT(ff != nullptr);
      atoms.push_back(ff);
      // The first clock found among the bypassed registers is used for the whole module.
      if (const CDB_ATOM_ITERM* clk = ff->get_input_term_by_type(DB_CLOCK); clk && !clock) clock = clk->get_source();
      // Forward moves also include the registers' drivers, while backward moves include the LUTs'
      // drivers instead.
      if (m_kind == IRTM_FORWARD) add_drivers(ff, atoms);
    }
    for (CDB_ATOM_NODE* lut : m_luts) {
      atoms.push_back(lut);
      if (m_kind == IRTM_BACKWARD) add_drivers(lut, atoms);
    }
    m_verilog = std::make_shared<VESK_VERILOG>(atoms, static_cast<unsigned>(depth), "finalize", "irtm", clock);
  }
  // Written to the retiming log channel under the name irtm_<tag>.
  m_verilog->write(tag, (std::string("irtm_") + tag).c_str(), &vesk_get_rtm_log_channel());
}
