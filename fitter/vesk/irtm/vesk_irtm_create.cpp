// Carrying a planned in-routing move out through the change manager: one new
// register per chosen slot with the slot's loads moved onto it, the power-up
// of the new registers, the registers taken away (in-routing ones deleted,
// ALM ones bypassed) and the bypassed ones switched on again.
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_init_state.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_util.h"
#include "place/place_db.h"
#include "timing/vesk_tdb_api.h"
#include "vcm/vcm.h"

// Carries out a planned move. It adds one new register per new slot, sets the power-up over the
// whole move, and takes away the bypassed registers. In-routing ones are deleted and ALM ones get
// the bypass bit. Finally it clears the bypass of the enabled registers. Every new or re-enabled
// register id goes into m_created_atoms and every removed one into m_deleted_atoms.
bool IRTM_ENGINE::create_vimo_atoms(IRTM_FF* ff, IRTM_MOVE& move) {
  CDB_ATOM_NODE* atom = ff->get_atom();
  const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
  CDB_ATOM_OTERM* clk = clock ? clock->get_source() : nullptr;
  VESK_ASSERT(clk != nullptr);
  // Dereferences clock, so it relies on the assertion above having held.
  const bool clk_inverted = clock->is_inverted();
  const CDB_ATOM_NETLIST* netlist = atom->get_parent_netlist();
  auto loads_of = [this](unsigned gid) {
    const RE_NON_TERMINAL* node = find_slot_node(gid);
    VESK_ASSERT(node != nullptr);
    VESK_ASSERT(node->is_slot());
    std::vector<CDB_ATOM_ITERM*> sinks;
    vesk_irtm_collect_leaves(node, sinks);
    return sinks;
  };
  // A register cannot feed loads in another netlist from a slot: refused
  // before anything changes.
  for (const unsigned gid : move.m_new_slots)
    for (const CDB_ATOM_ITERM* sink : loads_of(gid))
      if (sink->get_my_node()->get_parent_netlist() != netlist) return false;
  // The golden dump is taken before the first edit of the move.
  if (m_settings.m_dump_verilog) move.dump_verilog("golden");
  irtm_print("    creating %d VIMO atoms", static_cast<int>(move.m_new_slots.size()));
  for (const unsigned gid : move.m_new_slots) {
    const std::vector<CDB_ATOM_ITERM*> sinks = loads_of(gid);
    CDB_ATOM_OTERM* src_oterm = sinks.front()->get_source();
    CDB_ATOM_OTERM* q = create_vimo_atom(atom, src_oterm, clk, clk_inverted, gid);
    for (CDB_ATOM_ITERM* iterm : sinks) {
      VESK_ASSERT(iterm->get_source(CDB_TRAVERSE::LOCAL) == src_oterm);
      // Each load keeps its own inversion when it moves onto the new Q.
      reconnect_iterm(q, iterm, iterm->is_inverted());
    }
    move.m_created_atoms.insert(q->get_my_node()->get_id());
  }
  // Power-up is applied once, after every new register of the move exists.
  m_initial_state->apply_power_up(move);
  for (const unsigned gid : move.m_bypassed_ffs) {
    IRTM_FF* taken = find_ff(atom_at(gid));
    VESK_ASSERT(taken != nullptr);
    VESK_ASSERT(!taken->is_bypassed());
    CDB_ATOM_NODE* reg = taken->get_atom();
    m_hints.record_moved_register(reg, move.m_kind == IRTM_FORWARD);
    move.m_deleted_atoms.insert(reg->get_id());
    // A register created earlier and now taken is removed from the created set, so one id never
    // sits in both sets.
    move.m_created_atoms.erase(reg->get_id());
    // In-routing registers are deleted outright, with their loads handed back to their data
    // source.
    if (CUT_ATOM_UTIL::is_vimo_marked_reg(reg)) {
      remove_vimo_atom(reg);
      continue;
    }
    VESK_ASSERT(!CUT_VIMO_UTIL::is_ff_bypassed(reg));
    // ALM registers stay in the netlist with the bypass bit set. Their object's last move kind and
    // repair flag are cleared.
    m_amu->set_bool_parameter(reg, CGA_BOOL_DATA_FF_BYPASS, true, false);
    taken->m_last_move_kind = IRTM_NONE;
    taken->m_repair = false;
  }
  // Each enabled register must be a bypassed ALM register that has an object. Its bypass is
  // cleared and it counts as created.
  for (const unsigned gid : move.m_enabled_ffs) {
    CDB_ATOM_NODE* reg = atom_at(gid);
    const IRTM_FF* enabled = find_ff(reg);
    VESK_ASSERT(enabled && enabled->is_bypassed());
    VESK_ASSERT(!CUT_ATOM_UTIL::is_vimo_marked_reg(reg));
    VESK_ASSERT(CUT_VIMO_UTIL::is_ff_bypassed(reg));
    m_amu->set_bool_parameter(reg, CGA_BOOL_DATA_FF_BYPASS, false, false);
    irtm_print("    Re-enabled LAB atom %d at (%u) %s -- %s", int(reg->get_id()), gid, util()->location_text(gid).c_str(),
               reg->get_string_hpath().c_str());
    move.m_created_atoms.insert(reg->get_id());
  }
  return true;
}

// Duplicates the model register and places it at gid. It connects data to DATA_IN, then lets the
// change manager place it with the given clock and polarity. The return value is the new Q.
CDB_ATOM_OTERM* IRTM_ENGINE::create_vimo_atom(CDB_ATOM_NODE* model, CDB_ATOM_OTERM* data, CDB_ATOM_OTERM* clk,
                                              bool clk_inverted, unsigned gid) {
  CDB_ATOM_NODE* reg = m_amu->duplicate_register(model, "IRTM", true);
  m_amu->set_gid(reg, gid, true);
  // No object may exist for the atom at gid before this one is made. The check therefore comes
  // before get_or_create_ff.
  if (find_ff(atom_at(gid))) VESK_ASSERT(0);
  get_or_create_ff(reg);
  VCM_CONNECTION connection(data, nullptr);
  connection.set_dest(reg, DB_DATA_IN, 0);
  m_amu->connect_iterm_vcm(connection);
  m_amu->place_vimo_register_vcm(gid, clk, clk_inverted);
  if (m_settings.m_verbose)
    irtm_print("    Created VIMO atom %d at (%u) %s -- %s", int(reg->get_id()), gid, util()->location_text(gid).c_str(),
               reg->get_string_hpath().c_str());
  m_hints.record_created_atom(reg);
  return reg->get_output_term_by_type(DB_REG_OUT);
}

// Undoes a slot register: every load of Q is reconnected to the register's data source with its
// inversion kept, the object is forgotten and the atom deleted.
void IRTM_ENGINE::remove_vimo_atom(CDB_ATOM_NODE* reg) {
  VESK_ASSERT(CUT_ATOM_UTIL::is_vimo_marked_reg(reg));
  VESK_ASSERT(find_ff(reg) != nullptr);
  CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_REG_OUT);
  CDB_ATOM_OTERM* source = reg->get_input_term_by_type(DB_DATA_IN)->get_source();
  if (q->has_fanout()) {
    std::vector<CDB_ATOM_ITERM*> loads;
    // The loads are copied first because reconnecting them changes Q's fanout.
    for (CDB_ATOM_ITERM* load : q->fanout()) loads.push_back(load);
    for (CDB_ATOM_ITERM* load : loads) reconnect_iterm(source, load, load->is_inverted());
  }
  const unsigned re_gid = reg->get_location_index();
  VESK_ASSERT(util()->is_vimo_gid(re_gid));
  // forget_ff must succeed exactly once for this register.
  const int num_erased = forget_ff(reg->get_id()) ? 1 : 0;
  VESK_ASSERT(num_erased == 1);
  m_amu->delete_atom(reg);
}

bool IRTM_ENGINE::reconnect_iterm(CDB_ATOM_OTERM* new_source, CDB_ATOM_ITERM* iterm, bool inverted) {
  // The old connection is dropped only when the input has a flattened source. The result is always
  // true.
  if (iterm->get_source(CDB_TRAVERSE::FLATTEN)) m_amu->diconnect_iterm_vcm(iterm);
  VCM_CONNECTION connection(new_source, iterm);
  connection.set_inverted(inverted);
  m_amu->connect_iterm_vcm(connection);
  return true;
}

// Returns true and fails the move with IRTM_LAB_DONT_TOUCH as soon as any new slot, enabled
// register or bypassed register lies in a LAB that has a timing don't-touch. Routing slots outside
// LABs never count.
bool IRTM_ENGINE::move_touches_dont_touch_lab(IRTM_MOVE& move) {
  const IRTM_UTIL* u = util();
  VESK_DESIGN* design = VESK_DESIGN::Get();
  auto touches = [&](unsigned gid) {
    // A slot of the routing belongs to no LAB.
    if (u->is_vimo_gid(gid) && !u->is_lab_vimo_gid(gid)) return false;
    const auto [x, y] = PLACE_DB::get()->get_xy_from_gid(gid);
    return design->lab_has_timing_dont_touch(x, y);
  };
  for (const std::vector<unsigned>* list : {&move.m_new_slots, &move.m_enabled_ffs, &move.m_bypassed_ffs})
    for (const unsigned gid : *list)
      if (touches(gid)) {
        move.fail(IRTM_LAB_DONT_TOUCH, CDB_ATOM_LOGICAL_PORT());
        return true;
      }
  return false;
}
