// Forward moves: the registers in front of a LUT, or in front of every cell
// of a carry chain, become one register behind it.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "design/vesk_node_kind.h"
#include "ffv/ffv.h"
#include "fitcc/fitcc_design.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "place/lab_manager.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_retime_init_state.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "retime/vesk_rtm_hull.h"
#include "retime/vesk_rtm_luts.h"
#include "retime/vesk_rtm_move_report.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// Returns a copy of the fanout, so callers can rewire these loads while the terminal's own fanout
// changes.
std::vector<CDB_ATOM_ITERM*> loads_of(const CDB_ATOM_OTERM* out) {
  return std::vector<CDB_ATOM_ITERM*>(out->begin_iterm_fanout(), out->end_iterm_fanout());
}

// Gives -1 both without a lab manager and for an atom in no LAB, and callers skip LAB work on -1.
int lab_of(const CDB_ATOM_NODE* atom) {
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  return labs ? labs->lab_of_atom(atom) : -1;
}

// Carry and share inputs are chain links rather than register-fed data, so the bypass and hint
// loops skip them.
bool is_carry_or_share(const CDB_ATOM_ITERM* iterm) {
  return iterm->is_used_as(DB_CARRY_IN) || iterm->is_used_as(DB_SHARE_IN);
}

// A load some output of which drives something.
bool drives_something(const CDB_ATOM_NODE* atom) {
  return std::any_of(atom->oterms().begin(), atom->oterms().end(),
                     [](const CDB_ATOM_OTERM* out) { return out->has_fanout(CDB_TRAVERSE::FLATTEN); });
}
}  // namespace

// The Post Quench suffix is why the retimed-register name test must also look for "~LRTM".
const char* VESK_RETIME::new_register_suffix() const { return strategy() == VESK_POST_QUENCH ? "LRTM" : "RTM"; }

void VESK_RETIME::delete_flop(CDB_ATOM_NODE* atom) {
  VESK_AMU* amu = VESK_AMU::Get();
  // An atom in a LAB is annotated and taken out of it first, so the LAB no longer counts it once
  // the atom is deleted.
  if (lab_of(atom) != -1) {
    amu->annotate_atom(atom, true, true, true);
    amu->remove_from_lab(atom);
  }
  amu->delete_atom(atom);
}

// Annotates a new register and its driving cell and legalises the cell's LAB,
// or schedules it, with the LABs of the LUTs whose masks changed.
static bool settle_new_register(VESK_RETIME& step, CDB_ATOM_NODE* cell, CDB_ATOM_NODE* reg, VESK_RTM_MOVE& state) {
  VESK_AMU* amu = VESK_AMU::Get();
  const int lab = lab_of(cell);
  // When no register was made (a carry cell without loads) or the cell is in no LAB, there is
  // nothing to legalise, and that counts as success.
  if (!reg || lab == -1) return true;
  amu->annotate_atom(reg, true, true, false);
  amu->annotate_atom(cell, true, false, false);
  // With deferred legalisation only the cell's LAB is queued, not the LABs of the changed LUTs.
  if (step.settings().m_defer_legal) {
    step.schedule_legalization(lab);
    return true;
  }
  VESK_BUMP_LEGALIZER legalizer(nullptr);
  legalizer.m_max_move_out_tries = step.settings().m_legal_max_moves;
  if (!legalizer.legalize_lab(lab, 1, nullptr, &step.m_wns_map, 0)) return false;
  // tried starts with the cell's LAB, so each LAB is legalised at most once. m_changed_luts holds
  // the loads whose masks were restructured while absorbing inversions.
  std::vector<int> tried{lab};
  for (CDB_ATOM_NODE* lut : state.m_changed_luts) {
    const int other = lab_of(lut);
    if (other == -1 || std::find(tried.begin(), tried.end(), other) != tried.end()) continue;
    tried.push_back(other);
    if (!legalizer.legalize_lab(other, 1, nullptr, &step.m_wns_map, 0)) return false;
  }
  return true;
}

// Replaces the registers feeding a plain LUT by one register behind it. Each fanin register must
// match the first one found, apart from controls a demux can reproduce. flop is the register the
// caller started from; it is deleted once nothing reads it.
bool VESK_RETIME::fwd_comb(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop) {
  CDB_ATOM_NODE* lut = lut_out->get_my_node();
  const VESK_RTM_MOVE_REPORT report(m_settings.m_msg_level, lut);
  auto fail = [&report](const char* text) { return report.fail(text); };
  VESK_RTM_MOVE state(this, true, lut, report.id());
  int mask = 0;
  // No reference is given, so the first fanin register becomes the reference and the others are
  // compared with it.
  if (!collect_fanin_flops(lut_out, state, &mask, nullptr)) return fail("FwdFailed[%8d]: Flops at fanin are not compatible.");
  // Arithmetic cells are left to fwd_cc, and inverter LUTs are refused unless power-up values are
  // ignored.
  if (!lut->is_lcell_comb() || vesk_is_arith_lcell(lut) || (!vesk_rtm_ignore_initial_state && vesk_is_inverter_lut(lut)) ||
      !vesk_rtm_may_modify(lut))
    return fail("FwdFailed[%8d]: LUT is not retimeable.");
  if (m_settings.m_check_location_constraints && !flop->same_location_constraint(lut, true))
    return fail("FwdFailed[%8d]: Flop and load node do not have the same location constraints.");
  // The box is taken before any change, so it holds the original register's location limits for
  // checking the new register afterwards.
  const VESK_RTM_BOX box(flop->m_atom);
  state.begin(m_dump_verilog, m_hint_mgr);
  state.uniquify();
  // Each register gets a demux for the mask gathered over all fanin registers, so they all end up
  // with the same controls.
  for (VESK_RTM_FLOP* r : state.get_flops(lut_out)) {
    CDB_ATOM_NODE* demux = nullptr;
    bool merged = false;
    if (!apply_demux(*r, nullptr, static_cast<unsigned>(mask), true, &demux, &merged))
      return fail("FwdFailed[%8d]: Demux failed.");
  }
  // A LUT with no loads gives the register nowhere to go.
  if (!lut_out->has_fanout()) return false;
  // Each flattened load must itself drive something, otherwise the move fails.
  for (const CDB_ATOM_ITERM* sink : lut_out->fanout(CDB_TRAVERSE::FLATTEN))
    if (!drives_something(sink->get_my_node())) return fail("FwdFailed[%8d]: comb_out drives a lut with 0 fanout.");
  CDB_ATOM_NODE* new_flop = nullptr;
  if (!move_flop_forward(lut_out, flop, &state, &new_flop, nullptr, nullptr))
    return fail("FwdFailed[%8d]: Could not move the flop forward.");
  // The starting register stays while other loads still read it. move_flop_forward deletes the
  // other bypassed registers but never this one.
  if (!flop->m_output->has_fanout()) delete_flop(flop->m_atom);
  if (!settle_new_register(*this, lut, new_flop, state)) return fail("FwdFailed[%8d]: Could not legalize.");
  if (!legalize_scheduled_labs({lut})) return fail("FwdFailed[%8d]: Could not legalize2.");
  if (!box.holds(m_settings.m_check_location_constraints, {new_flop}))
    return fail("FwdFailed[%8d]: Violate location constraint.");
  bool changed = false;
  // save_move_cost decides whether the move stands, and finalize runs in either case.
  const bool ok = save_move_cost(state, false, &changed);
  state.finalize(m_hint_mgr);
  return report.end(ok, changed, "FwdSucess[%8d](%d)", "FwdFailed[%8d]: Did not improve timing(%d).");
}

// Forward move across a whole carry chain. flop is passed as the reference, so every cell's fanin
// registers must match it. One register is made behind each sum output that has loads.
bool VESK_RETIME::fwd_cc(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop) {
  const std::vector<CDB_ATOM_OTERM*> chain = carry_chain_sum_outputs(lut_out);
  if (chain.empty()) return false;
  CDB_ATOM_NODE* cell = lut_out->get_my_node();
  const VESK_RTM_MOVE_REPORT report(m_settings.m_msg_level, cell);
  auto fail = [&report](const char* text) { return report.fail(text); };
  VESK_RTM_MOVE state(this, true, cell, report.id());
  int mask = 0;
  // mask accumulates over all cells, so the demuxes below give every register the controls of the
  // whole chain.
  for (CDB_ATOM_OTERM* out : chain)
    if (!collect_fanin_flops(out, state, &mask, flop)) return fail("FwdFailedCC[%8d]: Flops at fanin are not compatible.");
  if (!is_retimeable_carry_chain(chain)) return fail("FwdFailedCC[%8d]: This is not a retimeable carry-chain.");
  if (m_settings.m_check_location_constraints && !flop->same_location_constraint(cell, true))
    return fail("FwdFailedCC[%8d]: Flop and load node does not have the same location constraints.");
  const VESK_RTM_BOX box(flop->m_atom);
  state.begin(m_dump_verilog, m_hint_mgr);
  for (VESK_RTM_FLOP* r : state.m_unique_flops) {
    CDB_ATOM_NODE* demux = nullptr;
    bool merged = false;
    if (!apply_demux(*r, nullptr, static_cast<unsigned>(mask), true, &demux, &merged))
      return fail("FwdFailedCC[%8d]: Demux failed.");
  }
  // 3 is UNDETERMINED in the power-up code. Each call reads the carry and share levels the
  // previous cell left and writes the next ones, so cells must go in chain order. Example: a first
  // cell with carry-in tied to ground sets carry to GND, and its evaluated carry-out becomes the
  // level the second cell keeps, since that cell's carry-in is connected.
  int carry = 3, share = 3;
  std::vector<CDB_ATOM_NODE*> cells;
  std::vector<CDB_ATOM_NODE*> new_flops;
  for (CDB_ATOM_OTERM* out : chain) {
    CDB_ATOM_NODE* new_flop = nullptr;
    if (!move_flop_forward(out, flop, &state, &new_flop, &carry, &share))
      return fail("FwdFailedCC[%8d]: Could not move the flop forward.");
    if (!settle_new_register(*this, out->get_my_node(), new_flop, state))
      return fail("FwdFailedCC[%8d]: Could not legalize.");
    cells.push_back(out->get_my_node());
    // new_flop stays null for a cell whose sum output has no loads.
    new_flops.push_back(new_flop);
  }
  if (!flop->m_output->has_fanout()) delete_flop(flop->m_atom);
  if (!legalize_scheduled_labs(cells)) return fail("FwdFailedCC[%8d]: Could not legalize2.");
  if (!box.holds(m_settings.m_check_location_constraints, new_flops))
    return fail("FwdFailedCC[%8d]: Violate location constraint.");
  bool changed = false;
  const bool ok = save_move_cost(state, false, &changed);
  state.finalize(m_hint_mgr);
  return report.end(ok, changed, "FwdSucessCC[%8d][%3d](%d)", "FwdFailedCC[%8d]: Did not improve timing(%d).",
                    static_cast<int>(chain.size()));
}

// Builds the register behind lut_out, points each cell input at what its register's D read, and
// keeps the power-up value. A false result can come after the netlist has already been changed,
// from power-up handling or from a LAB that could not be legalised.
bool VESK_RETIME::move_flop_forward(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop, VESK_RTM_MOVE* state,
                                    CDB_ATOM_NODE** new_flop, int* carry_state, int* share_state) {
  const bool carry_chain = lut_out->is_used_as(DB_SUM_OUT);
  // Carry-chain cells need both level pointers, because power-up evaluation passes levels along
  // the chain.
  VESK_ASSERT(!carry_chain || (carry_state != nullptr && share_state != nullptr));
  VESK_AMU* amu = VESK_AMU::Get();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  CDB_ATOM_NODE* lut = lut_out->get_my_node();
  if (new_flop) *new_flop = nullptr;
  std::vector<CDB_ATOM_ITERM*> sinks = loads_of(lut_out);
  // The old mask is kept to tell afterwards whether power-up handling replaced the mask by its
  // complement.
  const uint64_t old_mask = CUT_LCELL_UTIL::get_lutmask(lut);
  const bool hints = m_hint_mgr && m_hint_mgr->is_on();

  // Power-up values.
  bool skip = false;
  // In hybrid retiming, power-up handling is skipped when every fanin register is don't-care and
  // the starting register is expired or has no asynchronous clear.
  if (design->m_ccycle_hybrid_retiming) {
    state->build_unique_flops();
    skip = state->m_all_dont_care &&
           (VESK_RTM_FLOP::IsExpired(flop) || !flop->m_pins[VESK_RTM_PIN::ASYNCH_CLEAR]);
  }
  bool d_needs_inverter = false;
  if (!skip) {
    bool sinks_changed = false;
    if (!resolve_forward_initial_state(lut, sinks, carry_state, share_state, &sinks_changed, &d_needs_inverter, state))
      return false;
    // Inverter LUTs took over some loads and now read lut_out themselves, so the list is re-read
    // and the new register drives the inverters.
    if (sinks_changed) sinks = loads_of(lut_out);
  }
  const bool cell_inverted = CUT_LCELL_UTIL::get_lutmask(lut) == ~old_mask;

  CDB_ATOM_NODE* reg = nullptr;
  // Only a carry cell, whose chain link still matters, may end up with no loads and so no
  // register.
  if (sinks.empty()) {
    VESK_ASSERT(carry_chain);
  } else {
    reg = amu->duplicate_register(flop->m_atom, new_register_suffix(), false);
    amu->m_fitcc_design->copy_atom_location_constraints(lut, reg, false, false);
    if (hints) m_hint_mgr->add_rtm_created_reg_name(reg->get_instance_name()->get_hpath_to_root());
    // The loads move first and then lut_out is wired to the register's D, so afterwards lut_out
    // feeds the register in place of those loads.
    amu->change_iterms_source(sinks, reg->get_output_term_by_type(DB_REG_OUT));
    VESK_CONNECTION d;
    d.oterm = lut_out;
    d.iterm = reg->get_input_term_by_type(DB_DATA_IN);
    if (const CDB_ATOM_ITERM* first = lut_out->get_first_fanout()) d.src_node = amu->timing_source_of(first);
    amu->connect_iterm(d, true);
    place_new_register(lut_out, reg, lut, *state);
    state->add_created_atom(reg);
    if (new_flop) *new_flop = reg;
    // An arithmetic cell whose output powered up high keeps its mask, so an inverter LUT goes
    // between lut_out and the new register's D.
    if (d_needs_inverter) create_inverter_luts({reg->get_input_term_by_type(DB_DATA_IN)});
    // When the register has synchronous controls, the hint manager gets the atoms of all registers
    // feeding the cell.
    if (hints && flop->has_synchronous_controls()) {
      std::vector<CDB_ATOM_NODE*> drivers;
      for (const CDB_ATOM_ITERM* input : lut->iterms()) {
        if (is_carry_or_share(input) || !input->get_source()) continue;
        const VESK_RTM_FLOP* rtm_flop = m_flop_mgr->find_flop(input->get_source()->get_my_node());
        VESK_ASSERT(rtm_flop != nullptr);
        drivers.push_back(rtm_flop->m_atom);
      }
      m_hint_mgr->update_demux_ff_orig_name(drivers, reg);
    }
  }

  // Bypass the registers in front; an input whose register read its data
  // inverted reads the driver plainly now, so the cell's mask takes the
  // inversion there.
  bool ok = true;
  const int lut_lab = lab_of(lut);
  std::vector<CDB_ATOM_ITERM*> inputs, inverted;
  for (CDB_ATOM_ITERM* input : lut->iterms())
    if (!is_carry_or_share(input) && input->get_source()) inputs.push_back(input);
  // Each input now reads what its register's D read, and one whose register read its data inverted
  // is queued for absorption below.
  for (CDB_ATOM_ITERM* input : inputs) {
    VESK_RTM_FLOP* rtm_flop = m_flop_mgr->find_flop(input->get_source()->get_my_node());
    VESK_ASSERT(rtm_flop != nullptr);
    CDB_ATOM_OTERM* data = rtm_flop->m_atom->get_input_term_by_type(DB_DATA_IN)->get_source();
    VESK_ASSERT(data != nullptr);
    if (hints) m_hint_mgr->update_demux_ff_driver(rtm_flop->m_output, data);
    if (vesk_rtm_reads_data_inverted(rtm_flop->m_atom)) inverted.push_back(input);
    amu->change_iterms_source({input}, data);
    // A register left without loads is deleted, except the starting one, which the caller deletes
    // after checking its fanout.
    if (!rtm_flop->m_output->has_fanout()) {
      if (rtm_flop != flop) delete_flop(rtm_flop->m_atom);
      continue;
    }
    const int lab = lab_of(rtm_flop->m_atom);
    // A register still in use keeps its LAB, and that LAB is checked only when both the register
    // and the LUT are placed in different LABs.
    if (lut_lab == -1 || lab == lut_lab || lab == -1 || VESK_DESIGN::Get()->check_lab_legality(lab, 0)) continue;
    vesk_print_rtm_message(m_settings.m_msg_level, "Orig lab illegal after forward bypass");
    // Without m_bypass_recover, an illegal LAB ends the loop with failure and later inputs are
    // left unbypassed.
    if (!m_settings.m_bypass_recover) {
      ok = false;
      break;
    }
    // Recovery re-adds the register to the same LAB, then legalises the LAB at once or queues it
    // when legalisation is deferred.
    amu->annotate_atom(rtm_flop->m_atom, true, true, true);
    amu->remove_from_lab(rtm_flop->m_atom);
    amu->add_to_lab(rtm_flop->m_atom, lab, -1, -1);
    if (m_settings.m_defer_legal) {
      schedule_legalization(lab);
      continue;
    }
    VESK_BUMP_LEGALIZER legalizer(nullptr);
    if (!legalizer.legalize_lab(lab, 1, nullptr, &m_wns_map, 0)) {
      ok = false;
      break;
    }
    vesk_print_rtm_message(m_settings.m_msg_level, "Recovered by breaking up ALM");
  }
  // In input order: an extended LUT's last input swaps its halves' inputs.
  std::sort(inverted.begin(), inverted.end(), [](const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
    return a->get_port_type() < b->get_port_type();
  });
  // The && stops absorbing inversions after the first failure.
  for (const CDB_ATOM_ITERM* input : inverted)
    ok = ok && vesk_rtm_absorb_into_load(*m_device, input, state, nullptr);

  // Buffers behind the new register.
  if (reg) {
    std::vector<CDB_ATOM_NODE*> buffers;
    // Collects single-input LUTs behind the new register that still drive something, once each,
    // and sorts them by id so removal runs in a fixed order.
    for (const CDB_ATOM_ITERM* load : reg->get_output_term_by_type(DB_REG_OUT)->fanout()) {
      CDB_ATOM_NODE* atom = load->get_my_node();
      const CDB_ATOM_OTERM* comb = atom->get_output_term_by_type(DB_COMB_OUT);
      if (vesk_get_single_lut_input(atom, nullptr) && comb && comb->has_fanout() &&
          std::find(buffers.begin(), buffers.end(), atom) == buffers.end())
        buffers.push_back(atom);
    }
    std::sort(buffers.begin(), buffers.end(),
              [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); });
    vesk_rtm_remove_buffers(buffers);
  }
  if (hints)
    m_hint_mgr->make_pending_fwd_move(lut->get_instance_name()->get_hpath_to_root(), cell_inverted);
  return ok;
}
