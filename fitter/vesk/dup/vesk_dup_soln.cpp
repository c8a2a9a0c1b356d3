// The move, duplicate and bi-duplicate solutions. Every edit goes through
// the modification context, so the engine's marker undoes all of it.
#include "dup/vesk_dup_soln.h"

#include <algorithm>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design/vesk_terminals.h"
#include "diag/vesk_verilog.h"
#include "dup/vesk_loc_eval.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {

// The int maximum: an input with no timing node gets this margin, so the margin test skips it
// unless the allowance is itself the maximum.
constexpr int NO_MARGIN = 0x7fffffff;

// The cone dumps of copies: the process's running number.
unsigned g_dump_number = 0;

// Returns -1 when the design has no LAB manager.
int lab_of(const CDB_ATOM_NODE* atom) {
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  return labs ? labs->lab_of_atom(atom) : -1;
}

}  // namespace

VESK_DUP_SOLN::VESK_DUP_SOLN(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_ITERM*> loads, int margin, bool rdup,
                             int lab, int x, int y, VESK_LOC_EVAL* eval)
    : m_driver(driver),
      m_eval(eval),
      m_loads(std::move(loads)),
      m_margin(margin),
      m_rdup(rdup),
      m_lab_choice(lab),
      m_x(x),
      m_y(y) {}

// Cone dumps are kept only for a committed solution; an uncommitted one deletes the files it
// wrote.
VESK_DUP_SOLN::~VESK_DUP_SOLN() {
  if (m_verilog && !m_committed) m_verilog->remove_files();
}

// Example: loads in LABs 4, 9 and 4 with target 9 give {4}. A hierarchical load is replaced by the
// leaf loads behind it.
std::vector<int> VESK_DUP_SOLN::touched_labs() const {
  std::vector<int> labs;
  const auto add = [&](const CDB_ATOM_ITERM* load) {
    const int lab = load->get_my_node() ? lab_of(load->get_my_node()) : -1;
    if (lab != -1 && lab != m_lab_choice && std::find(labs.begin(), labs.end(), lab) == labs.end())
      labs.push_back(lab);
  };
  for (const CDB_ATOM_ITERM* load : m_loads) {
    if (load->get_my_node() && cdb_is_hierarchical(load->get_my_node())) {
      std::vector<CDB_ATOM_ITERM*> behind;
      vesk_collect_hier_fanout(load, behind);
      for (const CDB_ATOM_ITERM* leaf : behind) add(leaf);
    } else {
      add(load);
    }
  }
  return labs;
}

bool VESK_DUP_SOLN::implement() {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* atom = m_driver->get_my_node();
  // The cone around the original is written before the copy exists, and written again under the
  // second name once the edits are done.
  if (vesk_dup_options().write_verilog) {
    ++g_dump_number;
    m_verilog = std::make_unique<VESK_VERILOG>(std::vector<CDB_ATOM_NODE*>{atom},
                                               static_cast<unsigned>(std::max(vesk_dup_options().verilog_levels, 0)), g_dump_number,
                                               -1, nullptr);
    m_verilog->write("orig", "vesk", &vesk_verify_msg_channel());
  }
  // The copy takes only m_loads; a null result means nothing was duplicated, and the solution
  // fails.
  m_copy = amu->dup_oterm(m_driver, m_loads);
  if (!m_copy) return false;
  CDB_ATOM_NODE* copy = m_copy->get_my_node();
  // With -1 the copy gets coordinates but no LAB.
  if (m_lab_choice != -1) amu->add_to_lab(copy, m_lab_choice, -1, -1);
  amu->set_location(copy, -1, static_cast<float>(m_x), static_cast<float>(m_y), true);
  if (m_eval) {
    // Timing changes are committed first, so the evaluator measures the copy at its new place.
    design->m_tdb_api->commit_changes();
    m_eval->check_delta(copy);
  }
  // The pairing is read again after the merge, because merging may change which register, if any,
  // is paired with the atom.
  CDB_ATOM_NODE* paired = design->get_paired_register(atom);
  if (paired && design->m_recompile_place_fixup && vesk_dup_options().alm_merge) design->merge_duplicate_register(paired);
  paired = design->get_paired_register(atom);
  if (paired && vesk_dup_options().move_partner && design->is_atom_modifiable(paired, true, true, true)) {
    const int lab = lab_of(paired);
    // The marker brackets only the partner move: if repacking into its LAB fails, goto_marker
    // undoes that move while the copy stays.
    VESK_CTREE_MARKER* marker = amu->ctree()->get_marker();
    amu->move_to_lab(paired, lab, -1, -1);
    VESK_BUMP_LEGALIZER legalizer(nullptr);
    if (!legalizer.repack_atom(lab, paired, false)) amu->ctree()->goto_marker(marker);
    amu->ctree()->free_marker(marker);
  }
  if (m_verilog) m_verilog->write("vesk", "vesk", &vesk_verify_msg_channel());
  return true;
}

VESK_MOVE_SOLN::VESK_MOVE_SOLN(CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM* partner, int margin, int lab, int x, int y,
                               VESK_LOC_EVAL* eval)
    : m_driver(driver), m_partner(partner), m_eval(eval), m_margin(margin), m_lab_choice(lab), m_x(x), m_y(y) {}

VESK_MOVE_SOLN::~VESK_MOVE_SOLN() = default;

bool VESK_MOVE_SOLN::implement() {
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* atom = m_driver->get_my_node();
  CDB_ATOM_NODE* partner = m_partner ? m_partner->get_my_node() : nullptr;
  // Both halves are unpaired first so each can be placed on its own; the partner goes to the same
  // LAB and position as the driver.
  amu->break_slm_pair(atom, true, true);
  if (partner) amu->break_slm_pair(partner, true, true);
  amu->set_location(atom, m_lab_choice, static_cast<float>(m_x), static_cast<float>(m_y), true);
  if (partner) amu->set_location(partner, m_lab_choice, static_cast<float>(m_x), static_cast<float>(m_y), true);
  if (m_eval) {
    VESK_DESIGN::Get()->m_tdb_api->commit_changes();
    m_eval->check_delta(atom);
  }
  return true;
}

void VESK_MOVE_SOLN::commit() {
  m_engine->add_to_bump_blacklist(m_driver->get_my_node());
  if (m_partner) m_engine->add_to_bump_blacklist(m_partner->get_my_node());
}

bool VESK_BDUP_SOLN::implement() {
  // Timing is committed, and the design cost and sink cost are recorded before the first step, for
  // the comparison after it.
  m_tdb->commit_changes();
  m_tdb->get_wns_map(m_wns_map);
  const int wns_before = vesk_get_wns_cost(m_wns_map);
  TDB_NODE* sink_node = m_iterm ? m_tdb->get_iterm_node(m_iterm) : nullptr;
  const int node_before = sink_node ? m_tdb->get_node_wns_cost(sink_node) : 0;
  {
    VESK_MDUP generator(0, false);
    generator.m_raise_input_margins = true;
    generator.m_no_hf_cut = true;
    VESK_APPLY engine;
    if (!engine.try_target(&generator, m_oterm, m_iterm, true)) return false;
  }
  VESK_WNS_MAP after;
  m_tdb->get_wns_map(after);
  const int wns_after = vesk_get_wns_cost(after);
  sink_node = m_tdb->get_iterm_node(m_iterm);
  const int node_after = sink_node ? m_tdb->get_node_wns_cost(sink_node) : 0;
  // If the first step raised the design cost, or left it equal and raised the sink's cost, the
  // method returns true and skips the register step.
  if (wns_after > wns_before || (wns_after == wns_before && node_after > node_before)) return true;

  const CDB_ATOM_OTERM* lut_out = m_iterm->get_source(CDB_TRAVERSE::FLATTEN);
  CDB_ATOM_NODE* lut = lut_out ? lut_out->get_my_node() : nullptr;
  if (!lut || !lut->is_lcell_comb()) return false;
  bool result = true;
  // Only inputs whose minimum margin is at or below m_allow_margin are handled. Each one's source
  // must be a register, or the whole solution fails. A failed copy where the margin is at or below
  // zero also fails it; a failed copy with positive margin only sets result, which a later input
  // can overwrite.
  for (CDB_ATOM_ITERM* input : lut->iterms()) {
    TDB_NODE* node = m_tdb->get_iterm_node(input);
    const int m = node ? sta_get_min_margin(m_wns_map, node, true) : NO_MARGIN;
    CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::FLATTEN);
    if (m > m_allow_margin || !source) continue;
    if (!source->get_my_node() || !source->get_my_node()->is_ff()) return false;
    VESK_MDUP generator(0, false);
    generator.m_no_hf_cut = true;
    VESK_APPLY engine;
    result = engine.try_target(&generator, source, input, false);
    if (!result && m <= 0) return false;
  }
  return result;
}
