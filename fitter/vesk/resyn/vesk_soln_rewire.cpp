// The resynthesis solution: the new LUTs take the root's place and loads;
// committing deletes the old LUTs that drive nothing any more.
#include <algorithm>
#include <set>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "resyn/vesk_soln.h"
#include "util/vesk_message.h"

// Takes the root out of its LAB, releases the absorbed LUTs that die with it, and puts every new
// LUT at the root's coordinates in the root's LAB. Only then are all the root's loads moved onto
// the last new LUT. A negative eplace coordinate means the root is unplaced, and then no location
// is set.
void VESK_SOLN::rewire(const std::vector<CDB_ATOM_NODE*>& new_nodes) {
  VESK_AMU* amu = VESK_AMU::Get();
  const float x = m_root_node->m_eplace_x;
  const float y = m_root_node->m_eplace_y;
  const bool placed = x >= 0 && y >= 0;
  // The value is -1 without a LAB manager or when the root is in no LAB; the LAB steps are then
  // skipped.
  m_target_lab = m_lab_service ? m_lab_service->lab_of_atom(m_root_node) : -1;
  if (m_target_lab != -1) {
    CDB_ATOM_ITERM* ff_iterm = nullptr;
    CDB_ATOM_NODE* packed = vesk_get_packed_ff(m_root_node, &ff_iterm) ? ff_iterm->get_my_node() : nullptr;
    amu->annotate_atom(m_root_node, true, true, true);
    amu->break_slm_pair(m_root_node, false, true);
    amu->remove_from_lab(m_root_node);
    if (packed) {
      // Out and in again, anywhere in the LAB, so an undo finds its old slot.
      amu->annotate_atom(packed, true, true, true);
      amu->remove_from_lab(packed);
      amu->add_to_lab(packed, m_target_lab, -1, -1);
    }
  }
  release_dead_luts();
  const CDB_ATOM_NODE* last_lut = new_nodes.back();
  for (CDB_ATOM_NODE* new_lut : new_nodes) {
    if (placed) amu->set_location(new_lut, m_target_lab, x, y, false);
    const CDB_ATOM_OTERM* new_oterm = new_lut->get_output_term_by_type(DB_COMB_OUT);
    // Before the loads move, every new LUT but the last must already feed another new LUT.
    VESK_ASSERT(new_oterm->has_fanout(CDB_TRAVERSE::LOCAL) || (new_lut == last_lut));
  }
  amu->move_all_loads(m_root_node->get_output_term_by_type(DB_COMB_OUT),
                      new_nodes.back()->get_output_term_by_type(DB_COMB_OUT));
  for (CDB_ATOM_NODE* new_lut : new_nodes) amu->annotate_atom(new_lut, true, true, false);
  amu->annotate_atom(new_nodes.back(), false, true, false);
}

// A LUT is dead when each flattened load lies on the root or on a LUT found dead earlier in
// m_expand_nodes order; a LUT with no loads counts as dead. For [root, A, B], with A feeding only
// the root and B feeding A and an outside node, A dies and B stays. Only dead LUTs in a LAB are
// released, and all their SLM pairs are broken before any leaves its LAB.
void VESK_SOLN::release_dead_luts() {
  // Each absorbed LUT fed LUTs absorbed before it: one pass finds them all.
  std::set<const CDB_ATOM_NODE*> dead{m_root_node};
  std::vector<CDB_ATOM_NODE*> released;
  // Index 0 is the root, already seeded into the set.
  for (size_t i = 1; i < m_expand_nodes.size(); ++i) {
    CDB_ATOM_NODE* lut = m_expand_nodes[i];
    bool all_dead = true;
    for (const CDB_ATOM_OTERM* oterm : lut->oterms())
      for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
        all_dead = all_dead && dead.count(load->get_my_node()) != 0;
    if (!all_dead) continue;
    dead.insert(lut);
    if (m_lab_service && m_lab_service->lab_of_atom(lut) != -1) released.push_back(lut);
  }
  VESK_AMU* amu = VESK_AMU::Get();
  for (CDB_ATOM_NODE* lut : released) amu->break_slm_pair(lut, false, true);
  for (CDB_ATOM_NODE* lut : released) {
    amu->annotate_atom(lut, true, false, true);
    amu->remove_from_lab(lut);
  }
}

// Each LAB other than the target that drives an input of a new LUT is added once, in first-seen
// order; unplaced sources are skipped.
void VESK_SOLN::collect_touched_labs() {
  if (!m_lab_service) return;
  for (const CDB_ATOM_NODE* lut : m_new_nodes)
    for (const CDB_ATOM_ITERM* iterm : lut->iterms()) {
      const CDB_ATOM_OTERM* source = iterm->get_source();
      const int lab = source ? m_lab_service->lab_of_atom(source->get_my_node()) : -1;
      if (lab != -1 && lab != m_target_lab &&
          std::find(m_touched_labs.begin(), m_touched_labs.end(), lab) == m_touched_labs.end())
        m_touched_labs.push_back(lab);
    }
}

// Asserts that no atom is listed twice, then deletes each listed LUT whose single combinational
// output drives nothing locally; a LUT without such an output is kept. m_new_root is null when
// implement stopped at the check, so no origin is recorded then.
void VESK_SOLN::commit() {
  std::set<const CDB_ATOM_NODE*> seen;
  for (const CDB_ATOM_NODE* atom : m_expand_nodes) VESK_ASSERT(seen.insert(atom).second);
  // Only a kept rewrite names its origin.
  if (m_new_root && m_new_root->get_instance_name() && m_root_node->get_instance_name())
    m_root_node->get_parent_netlist()->add_new_atom_to_created_from_map(m_new_root->get_instance_name(),
                                                                        m_root_node->get_instance_name());
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  for (CDB_ATOM_NODE* lut : m_expand_nodes) {
    const CDB_ATOM_OTERM* out = design->single_comb_out(lut);
    if (!out || out->has_fanout(CDB_TRAVERSE::LOCAL)) continue;
    if (m_verbose) vesk_print_message(2, "Delete old lut: %s", design->get_node_hpath(lut).c_str());
    VESK_AMU::Get()->delete_atom(lut);
  }
  // An empty list tells the destructor to keep the dump files.
  m_expand_nodes.clear();
}
