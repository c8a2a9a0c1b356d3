// The change batch of tainting mode and its commit: port mapping, delay
// annotation and re-timing of everything recorded since the last commit.
#include <algorithm>
#include <iterator>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_hier.h"
#include "cga/cga.h"
#include "lesto/lesto_recompile.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_clock_delay.h"
#include "timing/vesk_tdb_api.h"
#include "fmain/fmain_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "fitcc/fitcc_env.h"
#include "pti/pti_delay_annotator.h"
#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "h/vesk_design.h"
#include "lchip/lchip_vimo_manager.h"
#include "redb/cdb_re_routing_incremental_db.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "tdc/tdc_incr.h"
#include "tdc/tdc_taint.h"
#include "util/vesk_message.h"

namespace {
bool is_hierarchical(const CDB_ATOM_NODE* atom) { return atom->is_port() || atom->is_hier_node(); }
}  // namespace

void VESK_TDB_API::record_new_atom(CDB_ATOM_NODE* node) {
  VESK_ASSERT(node != nullptr && !node->is_clkbuf());
  // Batches are mostly recorded in id order (netlist walks), so the end is
  // the hint: a skew setting applied to every register stays linear.
  const size_t count = m_new_atoms.size();
  m_new_atoms.insert(m_new_atoms.end(), node);
  if (m_new_atoms.size() == count) m_modified_atom_ids.erase(node->get_id());
}

void VESK_TDB_API::record_modified_atom(CDB_ATOM_NODE* node) {
  VESK_ASSERT(node != nullptr && !node->is_clkbuf());
  if (m_new_atoms.erase(node) == 0) m_modified_atom_ids.insert(node->get_id());
  // The set holds at most one terminal per atom, keyed by the atom's id.
  for (auto it = m_changed_oterms.begin(); it != m_changed_oterms.end(); ++it)
    if ((*it)->get_my_node() == node) {
      m_changed_oterms.erase(it);
      break;
    }
}

void VESK_TDB_API::record_modified_oterm(CDB_ATOM_OTERM* oterm) {
  VESK_ASSERT(oterm != nullptr);
  // Terminals of ports and hierarchy nodes are swapped for the flattened source that drives their
  // equivalent input, so only terminals of leaf atoms are recorded.
  if (is_hierarchical(oterm->get_my_node())) {
    CDB_ATOM_ITERM* iterm = cdb_hier_get_equivalent_iterm(oterm);
    VESK_ASSERT(iterm != nullptr);
    oterm = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    VESK_ASSERT(oterm != nullptr);
  }
  CDB_ATOM_NODE* atom = oterm->get_my_node();
  // An atom that is already new or modified is rebuilt whole at commit, so one of its terminals
  // need not be kept as well.
  if (m_new_atoms.count(atom) || m_modified_atom_ids.count(atom->get_id())) return;
  m_changed_oterms.insert(oterm);
}

void VESK_TDB_API::set_atom_enum_data(CDB_ATOM_NODE* node, unsigned char index) {
  VESK_ASSERT(node != nullptr);
  // The index is turned into a clock-delay setting, and only indices 0 to 4 are accepted.
  VESK_ASSERT(index < 5);
  cga_current_interface()->set_enum_data(node, CGA_ENUM_DATA_CLOCK_DELAY, vesk_clock_delay_index_to_setting(index));
  // The location goes to run_u2b2 at a post-route commit. It is added only together with a
  // parameter-changed atom, so batch_empty need not check it.
  m_param_changed_locations.insert(node->get_location_index());
  m_param_changed_atoms.insert(m_param_changed_atoms.end(), node);  // id order, as record_new_atom
  // Recording the atom as new as well sends it through port mapping and the annotator rebuild as a
  // new atom.
  record_new_atom(node);
}

// Puts a register back to clock-delay setting 0 with pulse enable off. commit_changes applies it
// to new registers during a placement fix-up.
void vesk_reset_fixup_register_data(CDB_ATOM_NODE* reg) {
  cga_current_interface()->set_enum_data(reg, CGA_ENUM_DATA_CLOCK_DELAY, 0);
  cga_current_interface()->set_bool_data(reg, CGA_BOOL_DATA_PULSE_ENABLE, false);
}

bool VESK_TDB_API::batch_empty() const {
  return m_new_atoms.empty() && m_modified_atom_ids.empty() && m_changed_oterms.empty() &&
         m_param_changed_atoms.empty();
}

// Returns false only when the routing diff failed. A port-mapping failure is reported but still
// yields true, and once past the empty check the batch is cleared in every case.
bool VESK_TDB_API::commit_changes() {
  VESK_ASSERT(!m_has_vcm_pending_changes);
  // An empty batch leaves timing, routing and SLM data untouched.
  if (batch_empty()) return true;

  // SLM pairing data must not follow a new atom through its rebuild.
  std::vector<std::pair<CDB_ATOM_NODE*, std::vector<int>>> slm_data;
  // SLM data is handled only when the design has SLM LUTs and a facade with a LAB manager exists.
  // Otherwise slm_data stays empty and the restore loop does nothing.
  FMAIN_VPR_FACADE* facade = m_has_slm_luts ? FMAIN_ENV::get_vpr_facade() : nullptr;
  FMAIN_LAB_MANAGER* labs = facade ? facade->get_lab_mgr() : nullptr;
  if (labs) {
    for (CDB_ATOM_NODE* atom : m_new_atoms) {
      // The pair is filled in place through back() right after emplace_back, before a later
      // emplace_back can move the vector's storage.
      slm_data.emplace_back(atom, std::vector<int>{});
      labs->remove_slm_data(atom, &slm_data.back().second);
    }
  }

  // A placement fix-up starts new registers from the first clock delay.
  if (LESTO_RECOMPILE_OP::is_recompile_place_fixup_vesk())
    for (CDB_ATOM_NODE* atom : m_new_atoms)
      if (atom->is_ff()) vesk_reset_fixup_register_data(atom);

  VESK_FLOP_MAP saved_flops;
  // In this mode incremental timing is switched off for the whole commit, and a full update
  // follows the rebuild.
  if (m_disable_incr_timing_for_taint) {
    tdc_get_accessories()->prepare_full_update();
    if (m_track_changed_flops)
      if (const VESK_FLOP_MAP* flops = sta_incr_get_changed_flops()) saved_flops = *flops;
    m_tdc_incr->set_enabled(false);
  }

  bool ok = true;
  bool routed = true;
  TDC_ATOM_NETLIST_TAINT_MANAGER* taint = nullptr;
  if (m_is_post_route) {
    // Clock reroutes go first because they mark their clock terminals in the incremental routing
    // database, which route_recorded_changes then diffs.
    reroute_vimo_clocks();
    // A connection the routing cannot follow leaves the design unroutable
    // as it stands: the commit fails and its caller takes the edit back.
    routed = route_recorded_changes();
    // The ids of the new atoms go to run_u2b2, which may add ids of further atoms it touched.
    std::set<unsigned> ids;
    for (const CDB_ATOM_NODE* atom : m_new_atoms) ids.insert(atom->get_id());
    const size_t known = ids.size();
    ok = m_skew_commit_mode ? m_fitcc_env->run_u2b2_postfit()
                            : m_fitcc_env->run_u2b2(m_use_enhanced_u2b2_incr_mode, m_param_changed_locations,
                                                    m_modified_atom_ids, m_incr_routing_db.get(), &ids, nullptr);
    // When the set grew, every id is looked up and inserted, and atoms already new are absorbed by
    // the set. For example, 3 new atoms and 5 returned ids add 2 atoms to the batch.
    if (!m_skew_commit_mode && ids.size() > known) {
      for (unsigned id : ids) {
        CDB_ATOM_NODE* node = m_netlist->get_atom_by_id(id);
        VESK_ASSERT(node != nullptr);
        m_new_atoms.insert(node);
      }
    }
  } else {
    // Before routing exists, every new and modified id is tainted so that run_u2b2 sees what
    // changed.
    taint = tdc_get_atom_netlist_taint_manager();
    for (const CDB_ATOM_NODE* atom : m_new_atoms) taint->indicate_that_atom_netlist_is_modified(atom->get_id());
    for (unsigned id : m_modified_atom_ids) taint->indicate_that_atom_netlist_is_modified(id);
    ok = m_fitcc_env->run_u2b2(taint);
  }
  // The batch is committed all the same; the failure is only reported.
  if (!ok)
    vesk_print_message(2, "Port-mapping update failed for %d new and %d modified atoms",
                       static_cast<int>(m_new_atoms.size()), static_cast<int>(m_modified_atom_ids.size()));

  // New atoms are rebuilt whole: their outputs need no separate pass.
  for (auto it = m_changed_oterms.begin(); it != m_changed_oterms.end();)
    it = m_new_atoms.count((*it)->get_my_node()) ? m_changed_oterms.erase(it) : std::next(it);

  // The rebuild runs after port mapping, so it sees the updated ports, and before the taint is
  // cleared.
  rebuild_in_annotator();
  if (taint) {
    // Once the rebuild has used the taint, the ids are cleared and the timing netlist is marked as
    // matching the atom netlist exactly.
    taint->clear_tainted_atom_ids();
    taint->indicate_tdc_reflects_atom_netlist_exactly();
  }

  // SLM data goes back only after the rebuild, onto the same atoms it was taken from.
  for (const auto& [atom, data] : slm_data) labs->restore_slm_data(atom, data);

  if (m_disable_incr_timing_for_taint) {
    // A full update annotates every edge and times the whole netlist. Incremental timing is
    // re-enabled before the saved flops are restored.
    if (m_anno) m_anno->annotate_all_edges();
    sta_full_update_timing(m_is_post_route || m_is_racad);
    m_tdc_incr->set_enabled(true);
    if (m_track_changed_flops) sta_incr_restore_changed_flops(saved_flops);
  } else if (!m_is_post_route) {
    annotate_batch();
  }

  // Cleared whether or not port mapping or routing succeeded.
  clear_batch();
  return routed;
}

void VESK_TDB_API::commit_clock_settings() {
  VESK_ASSERT(!m_has_vcm_pending_changes && m_is_post_route);
  if (batch_empty()) return;
  // reroute_vimo_clocks is true only when some new atom sits on a vimo location. Otherwise routing
  // is not diffed and port mapping is not rerun.
  if (reroute_vimo_clocks()) {
    route_recorded_changes();
    if (!m_fitcc_env->run_u2b2_postfit()) vesk_print_message(2, "Port-mapping update failed for rerouted clocks");
  }
  // A re-clocked atom is both new and parameter-changed: refreshed once.
  std::vector<CDB_ATOM_NODE*> atoms;
  atoms.reserve(m_new_atoms.size() + m_param_changed_atoms.size() + m_modified_atom_ids.size());
  // std::set_union needs both ranges sorted by VESK_ATOM_ID_LESS.
  std::set_union(m_new_atoms.begin(), m_new_atoms.end(), m_param_changed_atoms.begin(), m_param_changed_atoms.end(),
                 std::back_inserter(atoms), VESK_ATOM_ID_LESS{});
  // Modified atoms are appended after the union, so the list is not sorted as a whole. Ids with no
  // atom in the netlist are skipped.
  for (unsigned id : m_modified_atom_ids)
    if (CDB_ATOM_NODE* node = m_netlist->get_atom_by_id(id)) atoms.push_back(node);
  tdc_get_accessories()->refresh_clock_settings(atoms);
  clear_batch();
}

bool VESK_TDB_API::route_recorded_changes() {
  std::string why;
  // Without an incremental routing database there is nothing to diff, and routing counts as
  // successful. On failure, perform_diff fills why.
  if (!m_incr_routing_db || m_incr_routing_db->perform_diff(&why)) return true;
  msg_warning("VESK", vesk_format("Routing update failed: %s", why.c_str()).c_str());
  return false;
}

void VESK_TDB_API::clear_batch() {
  m_new_atoms.clear();
  m_param_changed_atoms.clear();
  m_modified_atom_ids.clear();
  m_changed_oterms.clear();
  m_param_changed_locations.clear();
  // The routing database is reset with the batch, so the next commit diffs only its own changes.
  if (m_incr_routing_db) m_incr_routing_db->reset();
}

bool VESK_TDB_API::reroute_vimo_clocks() {
  if (!m_vimo_manager) return false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VIMO::UTIL vimo(DMGR_UTILITY::get_current_device());
  std::vector<CDB_ATOM_NODE*> atoms;
  // Only new atoms on vimo locations have their clocks unrouted and rerouted.
  for (CDB_ATOM_NODE* atom : m_new_atoms)
    if (vimo.is_vimo(atom->get_location_index(), design->m_route_info, design->m_place_info)) atoms.push_back(atom);
  for (const CDB_ATOM_NODE* atom : atoms) m_vimo_manager->incremental_unroute_vimo_clock(atom);
  std::vector<CDB_ATOM_OTERM*> clocks;
  std::vector<CDB_ATOM_ITERM*> inputs;
  m_vimo_manager->incremental_get_clocks_to_be_rerouted(atoms, clocks, inputs);
  if (m_incr_routing_db)
    for (const CDB_ATOM_OTERM* clock : clocks) m_incr_routing_db->mark_oterm_with_changing_routing(clock);
  std::string why;
  // A failed clock commit only produces a warning.
  if (!m_vimo_manager->incremental_commit_clock_routing(atoms, &why))
    msg_warning("VESK", vesk_format("Routing update failed: %s", why.c_str()).c_str());
  // The result tells whether any vimo atom was found, not whether the commit succeeded.
  return !atoms.empty();
}

void VESK_TDB_API::rebuild_in_annotator() {
  if (!m_delay_annotator) return;
  std::vector<CDB_ATOM_NODE*> new_atoms, param_atoms;
  // In skew commit mode no new atoms are rebuilt; the re-clocked atoms come in through
  // param_atoms.
  if (!m_skew_commit_mode) new_atoms.assign(m_new_atoms.begin(), m_new_atoms.end());
  param_atoms.assign(m_param_changed_atoms.begin(), m_param_changed_atoms.end());
  const std::vector<unsigned> ids(m_modified_atom_ids.begin(), m_modified_atom_ids.end());
  // In commit_changes the terminals of new atoms were dropped from m_changed_oterms before this
  // call, so the outputs added below do not repeat them.
  std::vector<CDB_ATOM_OTERM*> oterms(m_changed_oterms.begin(), m_changed_oterms.end());
  std::vector<CDB_ATOM_ITERM*> iterms;
  if (m_is_post_route) {
    // Post-route the whole atom is redone: all its outputs and its inputs, or
    // in skew commit mode only the clock inputs of the re-clocked atoms.
    for (const CDB_ATOM_NODE* atom : m_skew_commit_mode ? param_atoms : new_atoms) {
      for (CDB_ATOM_OTERM* oterm : atom->oterms()) oterms.push_back(oterm);
      // Outside skew commit mode every input is taken; inside it, only inputs used as DB_CLOCK,
      // DB_CLK0 or DB_CLK1.
      for (CDB_ATOM_ITERM* iterm : atom->iterms())
        if (!m_skew_commit_mode || iterm->is_used_as(DB_CLOCK) || iterm->is_used_as(DB_CLK0) ||
            iterm->is_used_as(DB_CLK1))
          iterms.push_back(iterm);
    }
  }
  m_delay_annotator->rebuild_netlist_for_atoms(new_atoms, param_atoms, ids, oterms, iterms);
}

void VESK_TDB_API::annotate_batch() {
  if (!m_anno) return;
  // New atoms get all their input and output edges annotated. A changed terminal gets only its own
  // output edges, since the terminal is passed to narrow the pass.
  for (const CDB_ATOM_NODE* atom : m_new_atoms) {
    m_anno->annotate_input_edges(atom, nullptr);
    m_anno->annotate_output_edges(atom, nullptr, nullptr);
  }
  for (const CDB_ATOM_OTERM* oterm : m_changed_oterms) m_anno->annotate_output_edges(oterm->get_my_node(), oterm, nullptr);
}
