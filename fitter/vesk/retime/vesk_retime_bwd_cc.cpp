// Backward moves across a carry chain: the registers at every cell's sum
// output move onto the cells' inputs in one step, cell by cell from the
// start of the chain, the carry and share power-up values threaded along.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "lblk/lblk_ale.h"
#include "lblk/lblk_tx.h"
#include "place/lab_manager.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "retime/vesk_rtm_luts.h"
#include "retime/vesk_rtm_move_report.h"
#include "util/vesk_message.h"

namespace {
// The options of the pair check: the defaults of every other caller with
// the last byte of the seventh group set, not completed by the LAB manager.
LBLK_OPTS carry_pair_options() {
  LBLK_OPTS opts;
  opts.m_mode = 2;
  const unsigned char bytes[28] = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1,
                                   0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  std::copy(std::begin(bytes), std::end(bytes), opts.m_flags);
  opts.m_family = -1;
  return opts;
}
}  // namespace

// Inclusive on all four sides: with x1=2, x2=4, y1=0, y2=1 an atom at (4,1) is inside and one at
// (5,1) is not. A null atom passes.
bool VESK_RETIME::is_in_location_box(CDB_ATOM_NODE* atom, int x1, int y1, int x2, int y2) {
  if (!atom) return true;
  int x = 0, y = 0;
  // A register made before BLE placement has no location yet; it carries
  // the constraints it was copied with, which placement honours.
  if (!atom->get_eplace_location(x, y)) return true;
  return x1 <= x && x <= x2 && y1 <= y && y <= y2;
}

// The chain is the list of sum outputs from carry_chain_sum_outputs, ordered from the start of the
// carry chain, so front() and back() are its two ends; any failed condition returns false at once.
bool VESK_RETIME::is_retimeable_carry_chain(const std::vector<CDB_ATOM_OTERM*>& chain) {
  if (m_settings.m_disable_carry_chain || chain.empty()) return false;
  const CDB_ATOM_ITERM* carry_in = chain.front()->get_my_node()->get_input_term_by_type(DB_CARRY_IN);
  // move_flop_backward puts no register on carry-in or share-in ports, so the chain must begin
  // from a constant carry-in.
  if (!carry_in || !carry_in->is_vcc_or_gnd()) return false;
  const CDB_ATOM_OTERM* carry_out = chain.back()->get_my_node()->get_output_term_by_type(DB_CARRY_OUT);
  // A carry-out with local loads would pass the retimed value onward with no register removed
  // behind it.
  if (!carry_out || carry_out->has_fanout(CDB_TRAVERSE::LOCAL)) return false;
  for (const CDB_ATOM_OTERM* out : chain) {
    CDB_ATOM_NODE* cell = out->get_my_node();
    const CDB_ATOM_OTERM* comb = cell->get_output_term_by_type(DB_COMB_OUT);
    // Likewise a comb output with local loads would see the cell's inputs registered while only
    // the sum output loses its register.
    if (comb && comb->has_fanout(CDB_TRAVERSE::LOCAL)) return false;
    if (!cell->is_lcell_comb() || cell->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) || !vesk_rtm_may_modify(cell))
      return false;
  }
  return true;
}

// Cells are checked in consecutive pairs, the even one at slot 0 and the odd one at slot 3 of a
// fresh transaction: with five cells the pairs are (0,1) and (2,3), and cell 4 is not checked.
// Chains of zero or one cell pass.
bool VESK_RETIME::check_carry_chain_ales(const std::vector<CDB_ATOM_OTERM*>& chain) const {
  if (chain.size() < 2) return true;
  const LBLK_OPTS opts = carry_pair_options();
  for (size_t i = 0; i < chain.size() / 2; ++i) {
    LBLK_TX_ON_ATOMS tx;
    tx.add_atom(chain[2 * i]->get_my_node(), 0);
    tx.add_atom(chain[2 * i + 1]->get_my_node(), 3);
    LBLK_ALE ale;
    if (!ale.apply(tx, opts)) return false;
  }
  return true;
}

// Gathers the registers behind every sum output and reduces each output to one register by
// demuxing and merging. It then moves them backward cell by cell and checks the ALE pairs, the
// LABs touched, the location box and finally the timing cost.
bool VESK_RETIME::bwd_cc(CDB_ATOM_OTERM* lut_out, VESK_RTM_FLOP* flop) {
  const std::vector<CDB_ATOM_OTERM*> chain = carry_chain_sum_outputs(lut_out);
  if (chain.empty()) return false;
  CDB_ATOM_NODE* cell = lut_out->get_my_node();
  const VESK_RTM_MOVE_REPORT report(m_settings.m_msg_level, cell);
  auto fail = [&report](const char* text) { return report.fail(text); };
  VESK_RTM_MOVE state(this, false, cell, report.id());
  // Bits set by gather_fanout_flops over every sum output. A nonzero mask means demuxing is
  // needed, and then more unique registers than m_fanout_threshold fails: with threshold 4, five
  // unique registers are refused, while a zero mask passes any count.
  unsigned mask = 0;
  for (CDB_ATOM_OTERM* out : chain)
    if (!gather_fanout_flops(out, &state, &mask, flop))
      return fail("BwdFailedCC[%8d]: Flops at fanout of carry-chain cannot be merged");
  state.build_unique_flops();
  const int unique = static_cast<int>(state.m_unique_flops.size());
  if (mask != 0 && unique > m_fanout_threshold) {
    vesk_print_rtm_message(m_settings.m_msg_level, "BwdFailedCC[%8d]: Too many fanouts need demuxing (%d/%d).",
                           report.id(), unique, m_fanout_threshold);
    return false;
  }
  // The last cell's registers are the template of every new register: a
  // chain whose last cell has none cannot move.
  if (!is_retimeable_carry_chain(chain) || state.get_flops(chain.back()).empty())
    return fail("BwdFailedCC[%8d]: This is not a retimeable carry-chain");
  if (m_settings.m_check_location_constraints && !flop->same_location_constraint(cell, true))
    return fail("BwdFailedCC[%8d]: Flop and driver node do not have the same location constraints.");
  // Taken before the moves, since move_flop_backward deletes the register it moves.
  const VESK_RTM_BOX box(flop->m_atom);
  state.begin(m_dump_verilog, m_hint_mgr);

  // One entry per chain cell, nullptr where the sum output has no register, so indices match chain
  // as asserted below.
  std::vector<VESK_RTM_FLOP*> retime_flops;
  for (CDB_ATOM_OTERM* out : chain) {
    if (state.get_flops(out).empty()) {
      retime_flops.push_back(nullptr);
      continue;
    }
    VESK_RTM_FLOP* ref_rtm_flop = record_of(out->get_first_fanout()->get_my_node());
    VESK_ASSERT(!VESK_RTM_FLOP::IsExpired(ref_rtm_flop));
    CDB_ATOM_OTERM* new_out = nullptr;
    VESK_RTM_FLOP* result = demux_fanout_flops(&state, mask, ref_rtm_flop, out, &new_out);
    if (VESK_RTM_FLOP::IsExpired(result)) return fail("BwdFailedCC[%8d]: Demux Fanout failed.");
    // When two or more registers still sit at this output, every load other than result's register
    // is merged into it so one register remains.
    if (state.get_flops(out).size() >= 2) {
      const std::vector<CDB_ATOM_ITERM*> loads(out->begin_iterm_fanout(), out->end_iterm_fanout());
      for (CDB_ATOM_ITERM* load : loads)
        if (load->get_my_node() != result->m_atom) merge_flop_into(result->m_atom, load->get_my_node());
    }
    CDB_ATOM_NODE* demux_node = nullptr;
    bool merged = false;
    if (!demux_flop(out, 0, result, &state, &demux_node, &merged, nullptr))
      return fail("BwdFailedCC[%8d]: Demux failed.");
    VESK_ASSERT(!merged);
    // demux_flop may put a new register at the output, so its record is read again from the
    // output's first load.
    if (demux_node) {
      ref_rtm_flop = record_of(out->get_first_fanout()->get_my_node());
      VESK_ASSERT(!VESK_RTM_FLOP::IsExpired(ref_rtm_flop));
      result = ref_rtm_flop;
    }
    retime_flops.push_back(result);
  }
  VESK_RTM_FLOP* last_rtm_flop = retime_flops.empty() ? nullptr : retime_flops.back();
  VESK_ASSERT(retime_flops.size() == chain.size() && (!VESK_RTM_FLOP::IsExpired(last_rtm_flop)));
  // 3 is also the starting value resolve_backward_initial_state uses without pointers. Each move
  // writes back the values it resolved, so each cell starts from those of the cell before it.
  int carry = 3, share = 3;
  std::vector<CDB_ATOM_NODE*> new_regs;
  for (size_t i = 0; i < chain.size(); ++i) {
    // last_rtm_flop is passed as ref, so every new register copies the last cell's register, even
    // where retime_flops[i] is nullptr.
    if (!move_flop_backward(retime_flops[i], &state, chain[i], m_settings.m_create_inv_luts, true, &new_regs,
                            last_rtm_flop, &carry, &share))
      return fail("BwdFailedCC[%8d]: Could not move the flop backwards.");
    if (!legalize_after_bwd_move(chain[i], retime_flops[i], state, false))
      return fail("BwdFailedCC[%8d]: Could not legalize.");
  }
  if (!check_carry_chain_ales(chain)) return fail("BwdFailedCC[%8d]: Carry chain could not legalize.");
  if (!improve_ff_margin_and_legalize(state, new_regs)) return fail("BwdFailedCC[%8d]: Could not legalize2.");
  // Every LAB other than the first cell's that holds a load of a sum output or a changed LUT is
  // collected once and rechecked; with no LAB manager, or no LAB for the first cell, this check is
  // skipped.
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  const int first_lab = labs ? labs->lab_of_atom(chain.front()->get_my_node()) : -1;
  if (first_lab != -1) {
    std::vector<int> others;
    auto note = [&](const CDB_ATOM_NODE* atom) {
      const int lab = labs->lab_of_atom(atom);
      if (lab != -1 && lab != first_lab && std::find(others.begin(), others.end(), lab) == others.end())
        others.push_back(lab);
    };
    for (const CDB_ATOM_OTERM* out : chain)
      for (const CDB_ATOM_ITERM* load : out->fanout(CDB_TRAVERSE::FLATTEN)) note(load->get_my_node());
    for (const CDB_ATOM_NODE* lut : state.m_changed_luts) note(lut);
    for (int lab : others)
      if (!VESK_DESIGN::Get()->check_lab_legality(lab, 0))
        return fail("BwdFailedCC[%8d]: Carry chain fanout became illegal.");
  }
  if (!box.holds(m_settings.m_check_location_constraints, new_regs))
    return fail("BwdFailedCC[%8d]: Violate location constraint.");
  bool wns_changed = false;
  // The move is kept or refused by its timing cost; state.finalize runs in either case before the
  // report.
  const bool ok = save_move_cost(state, true, &wns_changed);
  state.finalize(m_hint_mgr);
  return report.end(ok, wns_changed, "BwdSucessCC[%8d][%3d](%d)", "BwdFailedCC[%8d]: Did not improve timing(%d).",
                    static_cast<int>(chain.size()));
}
