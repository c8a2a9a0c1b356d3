// The rewrite of one backward move: the register behind a cell (a LUT, a
// carry cell or a demux LUT) is replaced by a register on each data input of
// the cell, reusing an equivalent register where its driver already has one.
#include <cstdlib>

#include "cdb/cdb_atom_node.h"
#include "ffv/ffv.h"
#include "fitcc/fitcc_design.h"
#include "amm/amm_atom_mod_utility.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_retime_init_state.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
bool hints_on(const VESK_RTM_HINTS& hints) { return hints && hints->is_on(); }

// -1 when there is no LAB manager or the atom has no LAB.
int lab_of(const CDB_ATOM_NODE* atom) {
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  return labs ? labs->lab_of_atom(atom) : -1;
}

// Estimated delays of an input from a driver that is neither a LUT nor a
// register start again from the estimate itself.
void reset_annotation(CDB_ATOM_ITERM* input, const CDB_ATOM_NODE* driver, bool early_reset) {
  if (driver->is_lcell_comb() || driver->is_ff()) return;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  const int strategy = design->m_strategy;
  // After the legalizer or quench, the delta is cleared only when the driver has no LAB. After APL
  // BLE with early_reset, it is cleared for non-RAM, non-LUTRAM drivers whose delta magnitude is
  // 300 or more, so -350 is cleared and 299 is kept.
  if (strategy == VESK_POST_LEGALIZER || strategy == VESK_POST_QUENCH) {
    if (!design->m_lab_mgr || lab_of(driver) == -1) amu->set_anno_delta(input, 0, 0);
  } else if (strategy == VESK_POST_APL_BLE && early_reset && !driver->is_ram() && !driver->is_lutram()) {
    VESK_TDB_API* api = design->m_tdb_api.get();
    if (std::abs(vesk_get_anno_delta(api, api->get_iterm_node(input))) >= 300) amu->set_anno_delta(input, 0, 0);
  }
}
}  // namespace

// 0 when there is no API or annotation, the current annotation is not in use, or the node is null;
// otherwise the max rise of the node's delta.
int vesk_get_anno_delta(VESK_TDB_API* api, TDB_NODE* node) {
  const VESK_ANNO* anno = api ? api->m_anno.get() : nullptr;
  if (!anno || !anno->use_curr_anno() || !node) return 0;
  return anno->get_delta(node).max_rise;
}

CDB_ATOM_NODE* VESK_RETIME::create_rtm_flop(CDB_ATOM_NODE* templ_atom, CDB_ATOM_NODE* cell) {
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* reg = amu->duplicate_register(templ_atom, new_register_suffix(), false);
  // Location constraints come from the cell, not the template, so the register is constrained like
  // the cell it will feed.
  if (cell) amu->m_fitcc_design->copy_atom_location_constraints(cell, reg, false, false);
  if (hints_on(m_hint_mgr)) m_hint_mgr->add_rtm_created_reg_name(reg->get_instance_name()->get_hpath_to_root());
  return reg;
}

// Returns a register already reading out on its data input that can stand for a new one, or null.
// When m_min_fanout_flopterm_caching is at least 0 and out has more local loads than it (threshold
// 10, 11 loads), accepted data inputs are cached per out; a negative threshold disables the cache.
CDB_ATOM_NODE* VESK_RETIME::find_equivalent_fanin_flop(CDB_ATOM_OTERM* out, VESK_RTM_FLOP* templ) {
  const bool check = m_settings.m_check_location_constraints;
  const int threshold = m_settings.m_min_fanout_flopterm_caching;
  const bool cached = threshold >= 0 && out->get_number_of_local_fanouts() > threshold;
  // A reused register stands where a new one, which powers up low and reads
  // `out` plainly, would: one that powers up high (or would, once a move
  // clears its don't-care flag) or reads `out` inverted cannot.
  auto accepts = [&](const CDB_ATOM_ITERM* data) {
    CDB_ATOM_NODE* node = data->get_my_node();
    return node->is_ff() && !data->is_inverted() && !node->get_power_up_high() &&
           templ->is_compatible_atom(node, true, true, check);
  };
  if (cached) {
    auto entry = m_flop_term_cache.find(out);
    // A cached input is used only if out still drives it and its atom is still a known register
    // that accepts.
    if (entry != m_flop_term_cache.end())
      for (CDB_ATOM_ITERM* iterm : entry->second)
        if (iterm && iterm->get_source() == out && m_flop_mgr->find_flop(iterm->get_my_node()) && accepts(iterm))
          return iterm->get_my_node();
  }
  for (CDB_ATOM_ITERM* iterm : out->fanout()) {
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!iterm->is_used_as(DB_DATA_IN) && iterm->get_port_type() != DB_DATA_IN) continue;
    if (!accepts(iterm)) continue;
    if (cached) {
      m_flop_term_cache[out].push_back(iterm);
      m_flop_term_atoms.insert(out->get_my_node());
      m_flop_term_atoms.insert(node);
    }
    return node;
  }
  return nullptr;
}

// Moves the register at comb_out onto every connected data input of the cell; flop is expired when
// the output has none, as for some carry cells. Power-up values are resolved first, then the
// register's loads move to comb_out and each input gets a reused or new register. Last, the old
// register is deleted and inverter LUTs are added. New registers copy ref when it is valid, else
// flop.
bool VESK_RETIME::move_flop_backward(VESK_RTM_FLOP* flop, VESK_RTM_MOVE* state, CDB_ATOM_OTERM* comb_out,
                                     bool create_inv_luts, bool record_reused, std::vector<CDB_ATOM_NODE*>* new_regs,
                                     VESK_RTM_FLOP* ref, int* carry, int* share) {
  const bool valid_fanout_flop = !VESK_RTM_FLOP::IsExpired(flop);
  const bool valid_ref_flop = !VESK_RTM_FLOP::IsExpired(ref);
  VESK_ASSERT(valid_fanout_flop || valid_ref_flop);
  // Sum outputs thread carry and share values through the power-up resolution, so both pointers
  // are required.
  VESK_ASSERT(!comb_out->is_used_as(DB_SUM_OUT) || (carry != nullptr && share != nullptr));
  VESK_RTM_FLOP* templ = valid_ref_flop ? ref : flop;
  CDB_ATOM_NODE* cell = comb_out->get_my_node();
  VESK_AMU* amu = VESK_AMU::Get();

  bool skip_power_up = false;
  if (m_settings.m_demux_all) {
    state->build_unique_flops();
    // With m_demux_all, power-up resolution is skipped when every gathered register is don't-care
    // and neither flop nor ref has an asynchronous clear.
    skip_power_up = state->m_all_dont_care && !(valid_fanout_flop && flop->m_pins[VESK_RTM_PIN::ASYNCH_CLEAR]) &&
                    !(valid_ref_flop && ref->m_pins[VESK_RTM_PIN::ASYNCH_CLEAR]);
  }
  VESK_RTM_ITERM_SET inverted;
  const bool output_high = valid_fanout_flop && vesk_rtm_powers_up_high(flop->m_atom);
  // Without create_inv_luts a null set is passed, so inputs whose driver cannot absorb an
  // inversion are held fixed rather than inverted.
  if (!skip_power_up && !resolve_backward_initial_state(cell, carry, share, create_inv_luts ? &inverted : nullptr,
                                                        state, output_high))
    return false;

  VESK_RTM_ITERM_SET loop_back;
  std::vector<CDB_ATOM_ITERM*> register_loads;
  if (valid_fanout_flop) {
    // Its loads move to the cell's output: the callers fold an inversion of
    // its data input into the cell first, or refuse the move.
    VESK_ASSERT(!vesk_rtm_reads_data_inverted(flop->m_atom) ||
                flop->m_atom->get_input_term_by_type(DB_DATA_IN)->get_source() != comb_out);
    // Loads of the old register on the cell itself are loop-backs: their inputs get a new register
    // fed from comb_out.
    for (CDB_ATOM_ITERM* load : flop->m_output->fanout()) {
      if (load->get_my_node() == cell)
        loop_back.insert(load);
      else
        register_loads.push_back(load);
    }
  } else {
    VESK_ASSERT(!comb_out->has_fanout(CDB_TRAVERSE::LOCAL));
  }
  amu->annotate_atom(cell, true, false, true);
  amu->change_iterms_source(register_loads, comb_out);

  std::vector<CDB_ATOM_ITERM*> inverter_inputs;
  std::vector<CDB_ATOM_ITERM*> inputs;
  for (CDB_ATOM_ITERM* input : cell->iterms())
    if (input->get_port_type() != DB_CARRY_IN && input->get_port_type() != DB_SHARE_IN && input->get_source())
      inputs.push_back(input);
  for (CDB_ATOM_ITERM* input : inputs) {
    CDB_ATOM_OTERM* driver = input->get_source();
    reset_annotation(input, driver->get_my_node(), m_settings.m_early_reset_anno);
    const bool is_loop_back = loop_back.count(input) != 0;
    const bool is_inverted = inverted.count(input) != 0;
    CDB_ATOM_NODE* reg = nullptr;
    // Loop-back and inverted inputs always get a new register: the first must read comb_out, the
    // second must feed an inverter LUT.
    if (!is_loop_back && !is_inverted) reg = find_equivalent_fanin_flop(driver, templ);
    if (reg) {
      const std::vector<CDB_ATOM_ITERM*> fanouts{input};
      VESK_ASSERT(fanouts.size() == 1);
      // The reuse is tentative. If the reused register's LAB becomes illegal, the netlist goes
      // back to the marker, the LAB is scheduled for legalization and a new register is made
      // instead.
      VESK_CTREE_MARKER* marker = amu->ctree()->get_marker();
      amu->change_iterms_source(fanouts, reg->get_output_term_by_type(DB_REG_OUT));
      const int lab = lab_of(reg);
      if (lab != -1 && !VESK_DESIGN::Get()->check_lab_legality(lab, 0)) {
        schedule_legalization(lab);
        amu->ctree()->goto_marker(marker);
        amu->ctree()->free_marker(marker);
        reg = nullptr;
      } else {
        amu->ctree()->free_marker(marker);
        if (record_reused) state->add_recorded_iterm(input);
        state->add_clear_dont_care(reg);
      }
    }
    if (!reg) {
      reg = create_rtm_flop(templ->m_atom, cell);
      VESK_CONNECTION c;
      amu->m_amm_util->read_connection(input, c);
      c.src_node = amu->timing_source_of(input);
      if (is_loop_back) {
        // A loop-back input is still driven by the old register, which is deleted below, so the
        // connection is rebuilt from comb_out and timed from its first flattened load.
        c = VESK_CONNECTION{};
        c.oterm = comb_out;
        const CDB_ATOM_ITERM* first = comb_out->get_first_fanout(CDB_TRAVERSE::FLATTEN);
        c.src_node = first ? amu->timing_source_of(first) : nullptr;
      }
      c.reset_destination(reg->get_input_term_by_type(DB_DATA_IN));
      c.flags = 0;
      // Read before connect_iterm, from the connection as finally set.
      CDB_ATOM_OTERM* source = c.oterm;
      amu->connect_iterm(c, true);
      amu->change_iterms_source({input}, reg->get_output_term_by_type(DB_REG_OUT));
      place_new_register(source, reg, cell, *state);
      state->add_created_atom(reg);
      if (is_inverted) inverter_inputs.push_back(reg->get_input_term_by_type(DB_DATA_IN));
    }
    // new_regs receives reused registers as well as created ones.
    if (new_regs) new_regs->push_back(reg);
    if (hints_on(m_hint_mgr) && templ->has_synchronous_controls()) m_hint_mgr->update_demux_ff_orig_name(templ->m_atom, reg);
  }
  if (valid_fanout_flop) {
    if (hints_on(m_hint_mgr)) {
      m_hint_mgr->make_pending_bwd_move(cell->get_instance_name()->get_hpath_to_root(), flop->m_atom);
      m_hint_mgr->update_demux_ff_driver(flop->m_output, comb_out);
    }
    // Deleted last, after its loads have moved and every input has its register.
    delete_flop(flop->m_atom);
  }
  // Inverter LUTs are added for all inverted inputs at once, on the data inputs of their new
  // registers.
  create_inverter_luts(inverter_inputs);
  return true;
}
