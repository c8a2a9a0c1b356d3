// Load moves and output duplication.
#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_netlist.h"
#include "modify/vesk_ctree.h"
#include "timing/vesk_anno.h"
#include "modify/vesk_ctree_records.h"
#include "timing/vesk_tdb_api.h"
#include "fitcc/fitcc_atom_dup_utility.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "hdb/hdb_assignment.h"
#include "h/vesk_amu.h"
#include "tdc/tdc_incr.h"
#include "util/vesk_message.h"

// Load moves and output duplication exist before routing only.
CDB_ATOM_OTERM* VESK_AMU::dup_oterm(CDB_ATOM_OTERM* oterm, const std::vector<CDB_ATOM_ITERM*>& loads) {
  VESK_ASSERT(m_vcm == nullptr);
  CDB_ATOM_OTERM* copy = dup_oterm_impl(oterm, loads);
  // A null copy means the output could not be duplicated; nothing is recorded then.
  if (!copy) return nullptr;
  if (is_tracking_enabled())
    add_change(new VESK_CTREE_DUP_OTERM_RECORD(oterm, copy, loads));
  else
    VESK_DESIGN::Get()->veto_routing_preservation(copy->get_my_node());  // final at once
  return copy;
}

CDB_ATOM_OTERM* VESK_AMU::dup_oterm_impl(CDB_ATOM_OTERM* oterm, const std::vector<CDB_ATOM_ITERM*>& loads) {
  const int type = oterm->get_port_type();
  CDB_ATOM_NODE* atom = oterm->get_my_node();
  // Only combinational and register outputs of an existing node are duplicated; any other port
  // gives null.
  if ((type != DB_COMB_OUT && type != DB_REG_OUT) || !atom) return nullptr;
  const FITCC_ATOM_DUP_UTILITY* dup_util = VESK_DESIGN::Get()->m_fitcc_env->get_atom_dup_util();
  if (!dup_util->can_duplicate(atom, static_cast<DB_OUTPUT_PORT_TYPE>(type))) return nullptr;
  CDB_ATOM_NODE* new_node = nullptr;
  const bool ok = m_amm_util->duplicate_atom(atom, new_node);
  VESK_ASSERT(ok && new_node);
  m_fitcc_design->insert_atom(new_node, false, true);
  m_fitcc_design->copy_atom_location_constraints(atom, new_node, false, false);
  // The copy's output of the same port type, index 0, is the one the loads move to.
  CDB_ATOM_OTERM* new_oterm = new_node->get_output_term_by_type(type, 0);
  // The copy's name is mapped to the original's only when both atoms have instance names.
  if (atom->get_instance_name() && new_node->get_instance_name())
    atom->get_parent_netlist()->add_new_atom_to_created_from_map(new_node->get_instance_name(),
                                                                 atom->get_instance_name());
  // A register copy keeps the options of its original.
  if (type == DB_REG_OUT) HDB_OPTION_TARGET::duplicate_option(new_node->get_instance_name(), atom->get_instance_name());
  bool deleted_oterm = false;
  const bool moved = m_amm_util->move_loads(loads, new_oterm, deleted_oterm);
  // The original output must survive the move, since timing and the records below still refer to
  // it.
  VESK_ASSERT(moved && !deleted_oterm);
  if (tainting()) {
    m_tdb_api->record_new_atom(new_node);
    m_tdb_api->record_modified_oterm(oterm);
  } else if (immediate_timing()) {
    // In immediate-timing mode the copy gets the original's timing: its output is duplicated, any
    // annotation deltas are inherited, each load move is reported, and for a flip-flop whose
    // original and copy both have clocks, the copy's clock is connected.
    m_tdb_api->notify_comb_out_changed(new_oterm);
    m_tdb_api->m_tdc_incr->duplicate_oterm(new_oterm, oterm);
    if (m_tdb_api->m_anno) m_tdb_api->m_anno->inherit_deltas(oterm, new_oterm);
    for (CDB_ATOM_ITERM* load : loads) m_tdb_api->notify_move_load(new_oterm, load);
    const CDB_ATOM_ITERM* old_clock = atom->get_input_term_by_type(DB_CLOCK, 0);
    const CDB_ATOM_ITERM* new_clock = new_node->get_input_term_by_type(DB_CLOCK, 0);
    if (atom->is_ff() && old_clock && new_clock) m_tdb_api->m_tdc_incr->connect_clock_of_copy(old_clock, new_clock);
  }
  return new_oterm;
}

void VESK_AMU::move_all_loads(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
  VESK_ASSERT(m_vcm == nullptr);
  std::vector<CDB_ATOM_ITERM*> moved;
  if (is_tracking_enabled())
    for (CDB_ATOM_ITERM* iterm : from->fanout(CDB_TRAVERSE::LOCAL)) moved.push_back(iterm);
  move_all_loads_impl(from, to);
  if (is_tracking_enabled()) add_change(new VESK_CTREE_MOVE_ALL_LOADS_RECORD(from, to, std::move(moved)));
}

void VESK_AMU::move_all_loads_impl(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
  std::vector<CDB_ATOM_ITERM*> loads;
  // Every local load of `from` moves, so the list is rebuilt here rather than passed in.
  for (CDB_ATOM_ITERM* iterm : from->fanout(CDB_TRAVERSE::LOCAL)) loads.push_back(iterm);
  bool deleted_oterm = false;
  const bool ok = m_amm_util->move_loads(loads, to, deleted_oterm);
  VESK_ASSERT(ok && !deleted_oterm);
  if (tainting()) {
    m_tdb_api->record_modified_oterm(from);
    m_tdb_api->record_modified_oterm(to);
  } else if (immediate_timing()) {
    for (CDB_ATOM_ITERM* load : loads) m_tdb_api->notify_move_load(to, load);
  }
}

// Moves each load to `target` one at a time. No record is made here, so this edit cannot be
// undone.
void VESK_AMU::move_loads_to_oterm(CDB_ATOM_OTERM* target, const std::vector<CDB_ATOM_ITERM*>& loads,
                                   bool annotate) {
  VESK_ASSERT(m_vcm == nullptr);
  for (CDB_ATOM_ITERM* iterm : loads) {
    CDB_ATOM_OTERM* old_oterm = iterm->get_source(CDB_TRAVERSE::LOCAL);
    VESK_ASSERT(old_oterm);
    // A load already driven by `target` is skipped and reports nothing to timing.
    if (old_oterm == target) continue;
    const CDB_ATOM_OTERM* new_oterm = target;
    VESK_ASSERT(!cdb_is_hierarchical(old_oterm->get_my_node()));
    VESK_ASSERT(!cdb_is_hierarchical(new_oterm->get_my_node()));
    bool deleted_oterm = false;
    const bool ok = m_amm_util->change_source(iterm, target, deleted_oterm);
    VESK_ASSERT(ok && !deleted_oterm);
    if (tainting()) {
      m_tdb_api->record_modified_oterm(old_oterm);
      m_tdb_api->record_modified_oterm(target);
    } else if (immediate_timing()) {
      m_tdb_api->notify_move_load(target, iterm);
    }
  }
  // The annotation gets the full `loads` list, including any loads that were skipped because they
  // were already on `target`.
  if (annotate) annotate_output_edges(target->get_my_node(), &loads);
}
