// Edits forwarded at once to the incremental timing object (tainting off).
// That object works on leaf atoms only: hierarchical inputs are expanded into
// the leaf loads behind them first.
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "design/vesk_terminals.h"
#include "fmain/fmain_env.h"
#include "h/vesk_atom_attr.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_strategy.h"
#include "lesto/lesto_recompile.h"
#include "place/lab_manager.h"
#include "pti/pti_delay_annotator.h"
#include "tdc/tdc_incr.h"
#include "u2b2/u2b2.h"
#include "util/vesk_message.h"

// Forwards netlist edits to the incremental timing object m_tdc_incr, one leaf input term at a
// time. The leaf entry points assert that the atoms involved are not hierarchical and then call
// connect, connect_to_saved_source, disconnect or move_load directly. notify_connect and
// notify_move_load also accept a hierarchical input and first expand it into the leaf loads behind
// it. notify_comb_out_changed asserts that tainting is off, then refreshes one atom's location,
// delay netlist and input deltas and marks it as seen. reannotate_lab_slot_inputs re-annotates
// register and combinational inputs in the slots of one ALE, and only under the post-quench
// strategy.
void VESK_TDB_API::notify_connect_oterm(CDB_ATOM_OTERM* new_oterm, CDB_ATOM_ITERM* iterm) {
  VESK_ASSERT(!cdb_is_hierarchical(new_oterm->get_my_node()));
  VESK_ASSERT(!cdb_is_hierarchical(iterm->get_my_node()));
  m_tdc_incr->connect(new_oterm, iterm);
}

void VESK_TDB_API::notify_change_source(TDB_NODE* source, CDB_ATOM_ITERM* iterm) {
  VESK_ASSERT(!cdb_is_hierarchical(iterm->get_my_node()));
  m_tdc_incr->connect_to_saved_source(source, iterm);
}

void VESK_TDB_API::notify_disconnect(CDB_ATOM_ITERM* iterm) {
  VESK_ASSERT(!cdb_is_hierarchical(iterm->get_my_node()));
  m_tdc_incr->disconnect(iterm);
}

void VESK_TDB_API::notify_connect(CDB_ATOM_OTERM* new_oterm, TDB_NODE* saved_source, CDB_ATOM_ITERM* iterm) {
  VESK_ASSERT(!cdb_is_hierarchical(new_oterm->get_my_node()));
  std::vector<CDB_ATOM_ITERM*> loads;
  // A hierarchical input is replaced by the leaf loads behind it, and a leaf input is its own
  // single load, so the loop below only ever sees leaves.
  if (cdb_is_hierarchical(iterm->get_my_node())) vesk_collect_hier_fanout(iterm, loads);
  else loads.push_back(iterm);
  for (CDB_ATOM_ITERM* load : loads) {
    // A non-null saved source takes precedence: new_oterm is then only checked by the assertion
    // above and is never connected.
    if (saved_source) notify_change_source(saved_source, load);
    else notify_connect_oterm(new_oterm, load);
    // Annotation runs after the same load has been reconnected, and is skipped when there is no
    // annotator.
    if (m_anno) m_anno->annotate_input_edges(load->get_my_node(), load);
  }
}

void VESK_TDB_API::notify_move_load_leaf(CDB_ATOM_OTERM* new_oterm, CDB_ATOM_ITERM* iterm) {
  VESK_ASSERT(!cdb_is_hierarchical(new_oterm->get_my_node()));
  VESK_ASSERT(!cdb_is_hierarchical(iterm->get_my_node()));
  m_tdc_incr->move_load(new_oterm, iterm);
}

void VESK_TDB_API::notify_move_load(CDB_ATOM_OTERM* new_oterm, CDB_ATOM_ITERM* iterm) {
  if (!cdb_is_hierarchical(iterm->get_my_node())) {
    notify_move_load_leaf(new_oterm, iterm);
    return;
  }
  std::vector<CDB_ATOM_ITERM*> loads;
  vesk_collect_hier_fanout(iterm, loads);
  // Level-2 message giving the number of leaf loads found behind the hierarchical input.
  vesk_print_message(2, "ZHD move_load found %d rightside loads", static_cast<int>(loads.size()));
  for (CDB_ATOM_ITERM* load : loads) notify_move_load_leaf(new_oterm, load);
}

void VESK_TDB_API::notify_comb_out_changed(CDB_ATOM_OTERM* comb_out) {
  VESK_ASSERT(!m_use_tdc_taint);
  CDB_ATOM_NODE* atom = comb_out->get_my_node();
  // Register fixup data is reset only during a place-fixup recompile, and only for register atoms.
  if (LESTO_RECOMPILE_OP::is_recompile_place_fixup_vesk() && atom->is_ff()) vesk_reset_fixup_register_data(atom);
  U2B2_CONFIG_CREATOR_MODULE::set_single_atom_location(atom);
  // Only this atom's part of the delay netlist is rebuilt; the other four lists are passed empty.
  if (m_delay_annotator) m_delay_annotator->rebuild_netlist_for_atoms({atom}, {}, {}, {}, {});
  if (m_anno) m_anno->clear_input_deltas(atom);
  // The value 1 makes the atom count as seen: the port-mapping pass keeps atoms whose seen value
  // is nonzero.
  if (m_seen_atoms) m_seen_atoms->set(atom, 1);
}

void VESK_TDB_API::reannotate_lab_slot_inputs(std::pair<int, int> lab_ale) {
  const auto [lab, ale] = lab_ale;
  // Returns without work outside the post-quench strategy, for a negative lab or ALE index, or
  // when there is no annotator.
  if (m_strategy != VESK_POST_QUENCH || lab < 0 || ale < 0 || !m_anno) return;
  FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
  const FMAIN_LAB_MANAGER* labs = facade ? facade->get_lab_mgr() : nullptr;
  if (!labs) return;
  const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
  const int k = labs->num_frags_per_ale();
  // The slots of ALE `ale` are the k entries starting at k*ale, so k=2 and ale=3 cover slots 6 and
  // 7. The second bound stops the loop at the end of a shorter slot vector.
  for (int slot = k * ale; slot < k * ale + k && slot < static_cast<int>(slots.size()); ++slot) {
    const CDB_ATOM_NODE* atom = slots[slot];
    if (!atom) continue;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
      // The source is found through flattened hierarchy, and inputs with no source are skipped.
      const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
      if (!source) continue;
      const CDB_ATOM_NODE* driver = source->get_my_node();
      // On a register, the data input and any input driven by a combinational cell are
      // re-annotated. On a combinational cell, only inputs driven by a register are. Inputs of any
      // other atom are left alone.
      const bool reannotate = atom->is_ff() ? iterm->get_port_type() == DB_DATA_IN || driver->is_lcell_comb()
                                            : atom->is_lcell_comb() && driver->is_ff();
      if (reannotate) m_anno->annotate_input_edges(atom, iterm);
    }
  }
}
