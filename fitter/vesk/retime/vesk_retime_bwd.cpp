// Backward moves across a LUT: the registers at the LUT's output become one
// register (merged, or demuxed where only synchronous controls differ), which
// then moves onto the LUT's inputs. The gathering, demux and merge steps
// serve the carry-chain move too.
#include <algorithm>
#include <map>

#include "cdb/cdb_atom_node.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_retime_init_state.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "retime/vesk_rtm_hull.h"
#include "retime/vesk_rtm_luts.h"
#include "retime/vesk_rtm_move_report.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// Copies the fanout so that a caller can move these loads to another source without walking the
// live fanout list it is changing.
std::vector<CDB_ATOM_ITERM*> loads_of(const CDB_ATOM_OTERM* out) {
  return std::vector<CDB_ATOM_ITERM*>(out->begin_iterm_fanout(), out->end_iterm_fanout());
}
}  // namespace

VESK_RTM_FLOP* VESK_RETIME::record_of(CDB_ATOM_NODE* reg) {
  VESK_RTM_FLOP* flop = m_flop_mgr->find_flop(reg);
  return flop ? flop : m_flop_mgr->create_flop(reg);
}

// Records every load of `out` under `out` in the move, a null entry for a load that is no
// register. It then checks that they can become one register, and ORs into `demux_mask` the pins
// on which they must be demuxed. All refusals happen before the netlist is touched.
bool VESK_RETIME::gather_fanout_flops(CDB_ATOM_OTERM* out, VESK_RTM_MOVE* state, unsigned* demux_mask,
                                      VESK_RTM_FLOP* ref) {
  using namespace VESK_RTM_PIN;
  for (const CDB_ATOM_ITERM* load : out->fanout()) {
    VESK_RTM_FLOP* rtm_flop = load->get_my_node()->is_ff() ? m_flop_mgr->find_flop(load->get_my_node()) : nullptr;
    VESK_ASSERT(!VESK_RTM_FLOP::IsExpired(rtm_flop));
    state->add_flop(out, rtm_flop);
  }
  // An output without loads passes only as a carry sum output, with one null entry so the chain
  // keeps a slot for this cell.
  if (!out->has_fanout()) {
    if (!out->is_used_as(DB_SUM_OUT)) return false;
    state->add_flop(out, nullptr);
    return true;
  }
  if (!vesk_rtm_output_takes_fanout_inversions(out)) return false;
  // They become one register: they must power up alike.
  const std::vector<VESK_RTM_FLOP*>& at_out = state->get_flops(out);
  const bool high = vesk_rtm_powers_up_high(at_out.front()->m_atom);
  for (const VESK_RTM_FLOP* r : at_out)
    if (vesk_rtm_powers_up_high(r->m_atom) != high) return false;
  // A reference register that has expired drops the mask built against it, and the first register
  // at `out` takes its place.
  if (VESK_RTM_FLOP::IsExpired(ref)) {
    *demux_mask = 0;
    ref = nullptr;
  }
  // With demux_all, every used synchronous control pin is demuxed, and DATA too when the register
  // also uses synchronous load.
  const bool demux_all = m_settings.m_demux_all && !m_disable_demux;
  for (VESK_RTM_FLOP* r : state->get_flops(out)) {
    if (demux_all) {
      for (int pin : {SYNCH_DATA, SYNCH_CLEAR, SYNCH_LOAD, ENABLE})
        if (r->m_pins[pin]) *demux_mask |= 1u << pin;
      if (r->m_pins[DATA] && r->m_pins[SYNCH_LOAD]) *demux_mask |= 1u << DATA;
    }
    // A pin that `out` itself drives is demuxed too.
    for (int pin = 0; pin < MAX_INPUT_PINS; ++pin)
      if (r->m_pins[pin] && r->m_pins[pin]->get_source() == out) *demux_mask |= 1u << pin;
    if (!ref) {
      ref = r;
      continue;
    }
    if (r == ref) continue;
    int differ = 0;
    // Two registers that cannot differ at all end the gathering. Otherwise the differing pins go
    // into the mask, unless a difference can never be fixed or demux is switched off.
    if (!ref->pin_mismatch(*r, false, m_settings.m_check_location_constraints, &differ)) return false;
    if (differ == 0) continue;
    if ((differ & VESK_RTM_NEVER_FIXABLE) != 0 || m_disable_demux) return false;
    *demux_mask |= static_cast<unsigned>(differ);
  }
  return true;
}

// Turns the registers at `out` into one register per compatible group, demuxes each group's
// register, and returns the record that now stands for `flop`. A mask of 0 needs nothing and
// returns `flop` as it is.
VESK_RTM_FLOP* VESK_RETIME::demux_fanout_flops(VESK_RTM_MOVE* state, unsigned demux_mask, VESK_RTM_FLOP* flop,
                                               CDB_ATOM_OTERM* out, CDB_ATOM_OTERM** new_out) {
  if (demux_mask == 0) return flop;
  const bool demux_all = m_settings.m_demux_all;
  const bool sum = out->is_used_as(DB_SUM_OUT);
  std::vector<VESK_RTM_FLOP*>& state_fanouts = state->get_flops(out);
  // Without demux_all, a plain output with at most one register has nothing to demux.
  if (!demux_all && !sum && state_fanouts.size() <= 1) return flop;
  std::vector<VESK_RTM_FLOP*> fanouts = state_fanouts;
  // At a sum output the current loads are read again through record_of, since registers made by
  // this move may have no record yet. `flop` must be among them.
  if (sum) {
    std::vector<VESK_RTM_FLOP*> real_ffs;
    for (const CDB_ATOM_ITERM* load : out->fanout()) {
      VESK_RTM_FLOP* rtm_flop = record_of(load->get_my_node());
      VESK_ASSERT(!VESK_RTM_FLOP::IsExpired(rtm_flop));
      real_ffs.push_back(rtm_flop);
    }
    const bool found_orig = std::find(real_ffs.begin(), real_ffs.end(), flop) != real_ffs.end();
    VESK_ASSERT(found_orig && (real_ffs.size() <= state_fanouts.size()));
    fanouts = real_ffs;
  }
  const bool check = m_settings.m_check_location_constraints;
  // Each register merges into the first compatible representative, with `flop` tried first. For
  // example, with loads F (the flop), G compatible with F and H not, G is merged into F and the
  // representatives are F and H.
  std::vector<VESK_RTM_FLOP*> representatives{flop};
  for (VESK_RTM_FLOP* r : fanouts) {
    if (r == flop) continue;
    auto p = std::find_if(representatives.begin(), representatives.end(), [&](const VESK_RTM_FLOP* rep) {
      return r->is_compatible(*rep, false, true, nullptr, nullptr, check);
    });
    if (p != representatives.end())
      merge_flop_into((*p)->m_atom, r->m_atom);
    else
      representatives.push_back(r);
  }
  if (!demux_all && !sum && representatives.size() == 1) return flop;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_RTM_FLOP* new_orig_flop = nullptr;
  for (VESK_RTM_FLOP* p : representatives) {
    // A representative in a LAB that holds clock-driver locations makes the whole demux fail.
    const int lab = design->m_lab_mgr ? design->m_lab_mgr->lab_of_atom(p->m_atom) : -1;
    if (lab != -1 && design->in_id_set(design->m_clock_driver_locations, lab)) return nullptr;
    CDB_ATOM_NODE* demux_node = nullptr;
    bool merged = false;
    if (!demux_flop(nullptr, demux_mask, p, state, &demux_node, &merged, out)) return nullptr;
    // With demux_all, when one representative merged away the LUT, the demux node's comb output
    // becomes the output. It is passed back through `new_out`.
    if (demux_all && representatives.size() == 1 && merged && amu->is_deleted_node(out->get_my_node())) {
      out = demux_node->get_output_term_by_type(DB_COMB_OUT);
      *new_out = out;
    }
    CDB_ATOM_OTERM* driver = out;
    VESK_ASSERT(!VESK_AMU::Get()->is_deleted_node(driver->get_my_node()));
    // Only `flop`'s own representative decides the returned record. With no demux node it stays
    // the same record.
    if (p != flop) continue;
    VESK_ASSERT(VESK_RTM_FLOP::IsExpired(new_orig_flop));
    if (!demux_node) {
      new_orig_flop = flop;
      continue;
    }
    // Otherwise the record is that of the register at `out` whose output feeds the demux node.
    for (const CDB_ATOM_ITERM* load : out->fanout()) {
      CDB_ATOM_NODE* driver_node = load->get_my_node();
      VESK_ASSERT(driver_node->is_ff());
      const CDB_ATOM_OTERM* reg_out = driver_node->get_output_term_by_type(DB_REG_OUT);
      for (const CDB_ATOM_ITERM* use : reg_out->fanout())
        if (use->get_my_node() == demux_node) new_orig_flop = record_of(driver_node);
    }
    // If no register at `out` feeds the demux node, a single merged representative under demux_all
    // falls back to the first load of the output.
    if (VESK_RTM_FLOP::IsExpired(new_orig_flop) && demux_all && representatives.size() == 1 && merged) {
      VESK_RTM_FLOP* orig_rtm_flop = flop;
      VESK_ASSERT(!VESK_RTM_FLOP::IsExpired(orig_rtm_flop));
      new_orig_flop = record_of(out->get_first_fanout()->get_my_node());
    }
  }
  VESK_ASSERT(!VESK_RTM_FLOP::IsExpired(new_orig_flop));
  return new_orig_flop;
}

// Demuxes one register and moves it backward across the demux LUT. `driver2` stands in for
// `driver` when that is null.
bool VESK_RETIME::demux_flop(CDB_ATOM_OTERM* driver, unsigned demux_mask, VESK_RTM_FLOP* flop, VESK_RTM_MOVE* state,
                             CDB_ATOM_NODE** demux_node, bool* merged, CDB_ATOM_OTERM* driver2) {
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* node = nullptr;
  bool was_merged = false;
  bool ok = apply_demux(*flop, driver, demux_mask, false, &node, &was_merged);
  driver = driver ? driver : driver2;
  VESK_ASSERT(driver != nullptr);
  // A merge that left the driver's node alive does not count as one. With `driver2` given, the
  // demux is then kept only if the demux node reads `driver2` on some input.
  if (ok && was_merged && !amu->is_deleted_node(driver->get_my_node())) {
    was_merged = false;
    if (driver2) {
      ok = false;
      for (const CDB_ATOM_ITERM* input : node->iterms())
        if (input->get_source(CDB_TRAVERSE::FLATTEN) == driver2) ok = true;
    }
  }
  *demux_node = node;
  *merged = was_merged;
  if (!ok) return false;
  if (!node || was_merged) return true;
  std::vector<CDB_ATOM_NODE*> new_regs;
  CDB_ATOM_OTERM* demux_out = node->get_output_term_by_type(DB_COMB_OUT);
  // The register crosses the demux LUT without inverter LUTs, and its new registers are collected.
  if (!move_flop_backward(flop, state, demux_out, false, false, &new_regs, nullptr, nullptr, nullptr)) return false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const int lab = design->m_lab_mgr ? design->m_lab_mgr->lab_of_atom(node) : -1;
  if (lab == -1) return true;
  // The new register fed directly by the driver bypasses the demux LUT. It must exist.
  CDB_ATOM_NODE* skip_ff = nullptr;
  for (CDB_ATOM_NODE* reg : new_regs)
    if (reg->get_input_term_by_type(DB_DATA_IN)->get_source() == driver) skip_ff = reg;
  VESK_ASSERT(skip_ff != nullptr);
  // The bypassing register leaves the LAB and is placed at the driver's eplace location. With
  // m_fix_skip_ff its data input gets a -500 delta annotation. The demux LUT's LAB is then
  // legalized again.
  amu->annotate_atom(skip_ff, true, true, true);
  amu->remove_from_lab(skip_ff);
  if (m_settings.m_fix_skip_ff) amu->set_anno_delta(skip_ff->get_input_term_by_type(DB_DATA_IN), -500, 0);
  int x = -1, y = -1;
  driver->get_my_node()->get_eplace_location(x, y);
  amu->set_location(skip_ff, -1, static_cast<float>(x), static_cast<float>(y), true);
  amu->annotate_atom(node, true, true, false);
  return VESK_BUMP_LEGALIZER(nullptr).legalize_lab(lab, 1, nullptr, &m_wns_map, 0);
}

// The loads are moved to `keep` before the delete, since delete_flop expects a register without
// loads.
void VESK_RETIME::merge_flop_into(CDB_ATOM_NODE* keep, CDB_ATOM_NODE* remove) {
  VESK_AMU::Get()->change_iterms_source(loads_of(remove->get_output_term_by_type(DB_REG_OUT)),
                                        keep->get_output_term_by_type(DB_REG_OUT));
  delete_flop(remove);
}

// Backward recovery: each recorded input gets its own copy of its register, driven from the same
// data source and placed near that input. This returns true once a cost snapshot succeeds.
bool VESK_RETIME::dup_bwd_flops(VESK_RTM_MOVE* state, bool skip_shared, bool* wns_changed) {
  if (!m_settings.m_dup_bwd_flops || state->m_recorded_iterms.empty()) return false;
  // std::map orders the groups by ascending margin, so the most critical inputs are copied first.
  // Groups accumulate: with margins -50, -50 and 20, the first try copies two registers and the
  // second all three.
  std::map<int, std::vector<CDB_ATOM_ITERM*>> groups;
  for (CDB_ATOM_ITERM* iterm : state->m_recorded_iterms) {
    // With `skip_shared`, inputs for which feeds_other_luts holds are left alone.
    if (skip_shared && feeds_other_luts(iterm)) continue;
    groups[m_tdb_api->get_iterm_margin(iterm, m_wns_map)].push_back(iterm);
  }
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_CTREE_MARKER* marker = amu->ctree()->get_marker();
  bool done = false;
  for (const auto& [margin, group] : groups) {
    for (CDB_ATOM_ITERM* iterm : group) {
      CDB_ATOM_NODE* reg = iterm->get_source()->get_my_node();
      CDB_ATOM_NODE* copy = create_rtm_flop(reg, nullptr);
      CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_DATA_IN);
      VESK_CONNECTION d;
      d.oterm = data->get_source();
      d.src_node = amu->timing_source_of(data);
      d.iterm = copy->get_input_term_by_type(DB_DATA_IN);
      amu->connect_iterm(d, true);
      amu->change_iterms_source({iterm}, copy->get_output_term_by_type(DB_REG_OUT));
      place_new_register(d.oterm, copy, iterm->get_my_node(), *state);
    }
    if (state->save_cost(wns_changed)) {
      done = true;
      break;
    }
  }
  // When no group succeeded, every copy is undone back to the marker taken before the first one.
  if (!done) amu->ctree()->goto_marker(marker);
  amu->ctree()->free_marker(marker);
  return done;
}

bool VESK_RETIME::save_move_cost(VESK_RTM_MOVE& state, bool skip_shared, bool* wns_changed) {
  bool ok = state.save_cost(wns_changed);
  bool changed = false;
  // Convex-hull re-placement is tried even after a successful first snapshot. A failed second
  // snapshot keeps the first outcome. Without hull placement, only a failed backward move after
  // APL-BLE tries duplicate recovery.
  if (m_settings.m_convex_hull_place_flops) {
    vesk_convex_hull_place_flops(state.m_created_atoms, 0);
    if (state.save_cost(&changed)) {
      ok = true;
      *wns_changed = changed;
    }
  } else if (!ok && !state.m_forward && strategy() == VESK_POST_APL_BLE && dup_bwd_flops(&state, skip_shared, &changed)) {
    ok = true;
    *wns_changed = changed;
  }
  return ok;
}

// Moves the registers at a plain LUT's output backward onto its inputs. The checks and gathering
// come first, before the transaction begins. Then come merge and demux, the move, legalization,
// the location-box check and the cost snapshot.
bool VESK_RETIME::bwd_comb(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop) {
  CDB_ATOM_NODE* lut = lut_out->get_my_node();
  const VESK_RTM_MOVE_REPORT report(m_settings.m_msg_level, lut);
  auto fail = [&report](const char* text) { return report.fail(text); };
  VESK_RTM_MOVE state(this, false, lut, report.id());
  // Before APL-BLE, with m_check_lut_inputs, a driven input whose margin reads as the int maximum
  // refuses the move.
  if (m_settings.m_check_lut_inputs && strategy() == VESK_PRE_APL_BLE)
    for (const CDB_ATOM_ITERM* input : lut->iterms())
      if (input->get_source(CDB_TRAVERSE::FLATTEN) && m_tdb_api->get_iterm_margin(input, m_wns_map) == 0x7fffffff)
        return fail("BwdFailed[%8d]: LUT failed CheckLutInputs");
  unsigned mask = 0;
  if (!gather_fanout_flops(lut_out, &state, &mask, nullptr))
    return fail("BwdFailed[%8d]: Flops at fanout of LUT cannot be merged");
  const int n = static_cast<int>(state.get_flops(lut_out).size());
  // Demuxing more registers than m_fanout_threshold is refused, e.g. 150 registers against the
  // default 100.
  if (mask != 0 && n > m_fanout_threshold) {
    vesk_print_rtm_message(m_settings.m_msg_level, "BwdFailed[%8d]: Too many fanouts need demuxing (%d/%d).",
                           report.id(), n, m_fanout_threshold);
    return false;
  }
  if (!lut->is_lcell_comb() || vesk_is_arith_lcell(lut) || (!vesk_rtm_ignore_initial_state && vesk_is_inverter_lut(lut)) ||
      !vesk_rtm_may_modify(lut))
    return fail("BwdFailed[%8d]: This is not a retimeable LUT");
  if (m_settings.m_check_location_constraints && !flop->same_location_constraint(lut, true))
    return fail("BwdFailed[%8d]: Flop and driver node do not have the same location constraints.");
  // The box is taken from the register before merges or demuxes can delete it. The new registers
  // are checked against it at the end.
  const VESK_RTM_BOX box(flop->m_atom);
  const CDB_ATOM_ITERM* first = flop->m_output->get_first_fanout();
  // The move is refused when the register's only load is this LUT and it is the LUT's only
  // register.
  if (n == 1 && !flop->m_output->has_fanout_greater_than(1) && first && first->get_my_node() == lut)
    return fail("BwdFailed[%8d]: Flop in a loop with comb.");
  // Netlist changes start here, inside the move's transaction.
  state.begin(m_dump_verilog, m_hint_mgr);
  // Folding the inversions first lets registers that read the LUT inverted merge and demux like
  // the others.
  fold_fanout_inversions(lut_out);
  CDB_ATOM_OTERM* new_out = nullptr;
  VESK_RTM_FLOP* merged = demux_fanout_flops(&state, mask, flop, lut_out, &new_out);
  if (!merged) return fail("BwdFailed[%8d]: Demux Fanout failed.");
  VESK_AMU* amu = VESK_AMU::Get();
  // With demux_all, the LUT may have been replaced by the demux node. The move then continues at
  // the new output.
  if (m_settings.m_demux_all && new_out && amu->is_deleted_node(lut)) lut_out = new_out;
  // With two or more registers recorded, every other register still at the output is merged into
  // the one that stands for them.
  if (n >= 2)
    for (CDB_ATOM_ITERM* load : loads_of(lut_out))
      if (load->get_my_node() != merged->m_atom) merge_flop_into(merged->m_atom, load->get_my_node());
  CDB_ATOM_NODE* demux_node = nullptr;
  bool demux_merged = false;
  // With an empty mask this may still merge the register into a demux node. If the LUT was
  // deleted, the demux node's output is the one to cross. Otherwise the register now at the output
  // is the one that moves.
  if (!demux_flop(lut_out, 0, merged, &state, &demux_node, &demux_merged, nullptr))
    return fail("BwdFailed[%8d]: Demux failed.");
  if (demux_node && demux_merged) {
    CDB_ATOM_NODE* driver_node = lut;
    VESK_ASSERT(VESK_AMU::Get()->is_deleted_node(driver_node));
    lut_out = demux_node->get_output_term_by_type(DB_COMB_OUT);
  } else if (demux_node) {
    if (!lut_out->has_fanout()) return false;
    VESK_RTM_FLOP* d_rtm_flop = record_of(lut_out->get_first_fanout()->get_my_node());
    VESK_ASSERT(!VESK_RTM_FLOP::IsExpired(d_rtm_flop));
    merged = d_rtm_flop;
  } else {
    VESK_ASSERT(!demux_merged);
  }
  std::vector<CDB_ATOM_NODE*> new_regs;
  // Inverter LUTs are allowed here per setting, and reused registers are recorded for later
  // duplicate recovery.
  if (!move_flop_backward(merged, &state, lut_out, m_settings.m_create_inv_luts, true, &new_regs, nullptr, nullptr,
                          nullptr))
    return fail("BwdFailed[%8d]: Could not move the flop backwards.");
  if (!legalize_after_bwd_move(lut_out, merged, state, true)) return fail("BwdFailed[%8d]: Could not legalize.");
  if (!box.holds(m_settings.m_check_location_constraints, new_regs))
    return fail("BwdFailed[%8d]: Violate location constraint.");
  bool wns_changed = false;
  // The snapshot decides the outcome. finalize runs for both kept and failed moves, before the
  // report.
  const bool ok = save_move_cost(state, false, &wns_changed);
  state.finalize(m_hint_mgr);
  if (!report.end(ok, wns_changed, "BwdSucess[%8d](%d)", "BwdFailed[%8d]: Did not improve timing(%d).")) return false;
  // A slack check follows each kept move.
  if (m_settings.m_check_slack_discontinuity) check_slack_discontinuity();
  return true;
}

void VESK_RETIME::check_slack_discontinuity() const {
  const int level = m_settings.m_msg_level;
  // Compares incremental slacks against a full update. A mismatch raises an internal error.
  if (sta_incr_check_slack()) {
    vesk_print_rtm_message(level, "Check-slack OK (try_cnt: %d)", m_num_tried);
    return;
  }
  vesk_print_rtm_message(level, "** Slack discontinuity detected (try_cnt: %d) **", m_num_tried);
  MSG_INTERNAL_ERROR::report("Slack discontinuity detected", "VESK", __FILE__, __LINE__);
}
