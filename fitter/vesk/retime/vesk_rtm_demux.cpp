// Demux of a register: a six-input LUT in front of its data input computes
// the next state from the synchronous controls, which then leave the register.
//
// Letters of the demux LUT: A the register's own output (the hold value), B
// synchronous data, C synchronous load, D synchronous clear, E enable, F data.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "design/vesk_node_kind.h"
#include "design/vesk_terminals.h"
#include "ffv/ffv.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "place/lab_manager.h"
#include "retime/vesk_rtm_demux.h"
#include "retime/vesk_rtm_luts.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
using namespace VESK_RTM_PIN;

// Next state as the LUT computes it. With E high, a high D forces 0; otherwise C chooses the
// synchronous data B over the data F. With E low the LUT passes A, the register's own output, so
// the register holds. Tying a letter to a constant in create_demux_lut folds that pin out of this
// function.
constexpr const char* DEMUX_EQUATION = "((((C&B)|(!C&F))&!D)&E)|(!E&A)";

// The letter of each pin type; -1 for those a demux never takes.
constexpr int LETTER[MAX_INPUT_PINS] = {5, -1, 1, 3, 2, 4, -1};
// The letter's level when its pin is absent.
constexpr bool ABSENT_LEVEL[MAX_INPUT_PINS] = {false, false, false, false, false, true, false};

// A null hint object counts as off, so callers may pass an empty hint.
bool hints_on(const VESK_RTM_HINTS& hint) { return hint && hint->is_on(); }

VESK_TDB_API* tdb_api() { return VESK_DESIGN::Get()->m_tdb_api.get(); }

// A combinational cell without connected inputs whose mask is constant: its
// level, or -1.
int constant_lut_level(const CDB_ATOM_OTERM* source) {
  const CDB_ATOM_NODE* atom = source ? source->get_my_node() : nullptr;
  // Only a LUT with no connected inputs qualifies, because its output cannot then depend on any
  // signal. An all-zero mask gives 0, an all-one 64-bit mask gives 1, and any other mask gives -1.
  if (!atom || !atom->is_lcell_comb()) return -1;
  for (const CDB_ATOM_ITERM* input : atom->iterms())
    if (input->is_connected()) return -1;
  const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(atom);
  return mask == 0 ? 0 : mask == ~uint64_t{0} ? 1 : -1;
}

// The register's location constraint names a region that stays in place.
bool in_fixed_region(const CDB_ATOM_NODE* reg) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const int region = design->m_fitcc_design->get_atom_location_constraint(reg->get_id()).get_region_index();
  const FMAIN_XACTO_REGION_LIST* regions = design->m_fitcc_env->get_xacto_region_list();
  // No region, no region list, or a region the list marks floating all give false.
  return region != FMAIN_NO_REGION && regions && !regions->is_floating(region);
}

// Puts a new LUT where the register is: in its LAB, or at its position.
void place_at_register(CDB_ATOM_NODE* lut, const CDB_ATOM_NODE* reg) {
  VESK_AMU* amu = VESK_AMU::Get();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Under the VESK_PRE_APL_BLE strategy no position is read or asserted, so x and y stay -1.
  const bool before_ble = design->m_strategy == VESK_PRE_APL_BLE;
  int x = -1, y = -1;
  if (!before_ble) {
    const bool found = reg->get_eplace_location(x, y);
    VESK_ASSERT(found);
  }
  const int lab = design->m_lab_mgr ? design->m_lab_mgr->lab_of_atom(reg) : -1;
  // With a known LAB, the LUT joins that LAB at the register's position (set_location gets true),
  // and no edge annotation is done.
  if (lab != -1) {
    amu->set_location(lut, -1, static_cast<float>(x), static_cast<float>(y), true);
    amu->add_to_lab(lut, lab, -1, -1);
    return;
  }
  int lx = -1, ly = -1;
  // A LUT already at the register's position is left alone. Otherwise it is moved there with
  // false, and its input and output edges are annotated.
  if (!before_ble && lut->get_eplace_location(lx, ly) && lx == x && ly == y) return;
  if (!before_ble) amu->set_location(lut, -1, static_cast<float>(x), static_cast<float>(y), false);
  amu->annotate_input_edges(lut, nullptr);
  amu->annotate_output_edges(lut, nullptr);
}
}  // namespace

// Scans from ASYNCH_CLEAR down to CLOCK, so a driver that feeds several pins maps to the
// highest-numbered one. A null driver, or one that feeds none of the scanned pins, maps to DATA.
int VESK_RTM_FLOP::demux_pin_of(const CDB_ATOM_OTERM* driver) const {
  if (!driver) return DATA;
  for (int pin = ASYNCH_CLEAR; pin >= CLOCK; --pin)
    if (m_pins[pin] && m_pins[pin]->get_source() == driver) return pin;
  return DATA;
}

// Picks one control by priority: enable first, then synchronous clear, then load. Each is taken
// only when its bit group in demux_mask is set and the register has that pin. In the load case the
// driver passed on is the DATA pin's source. With no choice, or a chosen pin without a source, it
// returns null and leaves the register untouched.
CDB_ATOM_NODE* VESK_RTM_FLOP::demux_by_mask(const VESK_WNS_MAP& wns, unsigned demux_mask, bool* merged,
                                            bool copy_constraints, const VESK_RTM_HINTS& hint) {
  int pin = -1;
  if ((demux_mask & (1u << ENABLE)) && m_pins[ENABLE])
    pin = ENABLE;
  else if ((demux_mask & 0x28u) && m_pins[SYNCH_CLEAR])
    pin = SYNCH_CLEAR;
  else if ((demux_mask & 0x3du) && m_pins[SYNCH_LOAD])
    pin = DATA;
  if (pin == -1 || !m_pins[pin] || !m_pins[pin]->get_source()) return nullptr;
  return demux_by_driver(wns, m_pins[pin]->get_source(), merged, copy_constraints, hint);
}

CDB_ATOM_NODE* VESK_RTM_FLOP::demux_by_driver(const VESK_WNS_MAP& wns, CDB_ATOM_OTERM* driver, bool* merged,
                                              bool copy_constraints, const VESK_RTM_HINTS& hint) {
  // Without a load there is nothing to absorb when the driver maps to DATA, since the data input
  // already carries the next state.
  if (!m_pins[SYNCH_LOAD] && demux_pin_of(driver) == DATA) {
    *merged = false;
    return nullptr;
  }
  // build_demux relies on m_pins matching the netlist. Marking the register modified afterwards
  // makes the next init re-collect its pins.
  VESK_ASSERT(!m_is_modified);
  bool rewired = false;
  CDB_ATOM_NODE* lut = build_demux(wns, driver, &rewired, merged, hint, copy_constraints);
  m_is_modified = rewired ? 1 : 0;
  return lut;
}

CDB_ATOM_NODE* VESK_RTM_FLOP::build_demux(const VESK_WNS_MAP& wns, CDB_ATOM_OTERM* driver, bool* rewired,
                                          bool* merged, const VESK_RTM_HINTS& hint, bool copy_constraints) {
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* api = tdb_api();
  const int demux_pin = demux_pin_of(driver);
  // A register whose load is tied active may lack a data input of its own.
  const bool ok = m_pins[SYNCH_LOAD] || demux_pin != DATA;
  VESK_ASSERT(ok && demux_pin != CLOCK && demux_pin != ASYNCH_CLEAR &&
              (demux_pin == DATA || m_pins[demux_pin] != nullptr));
  *rewired = true;
  *merged = false;
  // ff_pins is the working set handed to create_demux_lut. It is edited below, while m_pins keeps
  // the pins init collected.
  VESK_RTM_PINS ff_pins;
  std::copy(std::begin(m_pins), std::end(m_pins), ff_pins.begin());
  // Pending changes are committed first, so the margin queries below run on committed timing, as
  // compute_cost also asserts.
  api->commit_changes();

  // Margins of every signal that can end on an input, and the LUTs that may
  // absorb the demux.
  VESK_RTM_MARGIN_MAP margins;
  CDB_ATOM_NODE* drivers[MAX_INPUT_PINS] = {};
  // Margins are keyed by driving output terminal. An input driven by a plain, non-extended,
  // non-arithmetic LUT that may be modified becomes a merge candidate. Its own inputs' sources get
  // margins too, because vesk_rtm_rotate_lut asserts a margin for every source of a merged LUT.
  for (int pin = 0; pin < MAX_INPUT_PINS; ++pin) {
    if (pin == CLOCK || pin == ASYNCH_CLEAR || !m_pins[pin] || !m_pins[pin]->get_source()) continue;
    const CDB_ATOM_OTERM* source = m_pins[pin]->get_source();
    margins[source] = api->get_iterm_margin(m_pins[pin], wns);
    CDB_ATOM_NODE* atom = source->get_my_node();
    if (!atom->is_lcell_comb() || atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) || vesk_is_arith_lcell(atom) ||
        !vesk_rtm_may_modify(atom))
      continue;
    drivers[pin] = atom;
    for (const CDB_ATOM_ITERM* input : atom->iterms())
      if (input->get_source()) margins[input->get_source()] = api->get_iterm_margin(input, wns);
  }
  // Letter A reads this output; create_demux_lut looks up this entry whenever the enable stays in
  // the LUT.
  margins[m_output] = m_out_margin;

  // A load tied active always loads the synchronous data: that becomes the
  // data input, and the load is tied inactive.
  if (m_pins[SYNCH_LOAD] && m_pins[SYNCH_LOAD]->is_logical_vcc()) {
    // The synchronous data's connection moves to the data input. The old data input, which must be
    // absent or constant, moves onto the synchronous data pin. Each connection is recorded on
    // disconnect and re-aimed with reset_destination.
    CDB_ATOM_ITERM* data_in = m_pins[DATA];
    VESK_ASSERT(data_in == nullptr || data_in->is_vcc_or_gnd());
    CDB_ATOM_ITERM* sdata = m_pins[SYNCH_DATA];
    CDB_ATOM_ITERM* data_term = m_atom->get_input_term_by_type(DB_DATA_IN);
    VESK_CONNECTION from_sdata, from_data;
    amu->disconnect_iterm(sdata, &from_sdata, false);
    if (data_in) amu->disconnect_iterm(data_in, &from_data, false);
    from_sdata.reset_destination(data_term);
    amu->connect_iterm(from_sdata, true);
    if (data_in) {
      from_data.reset_destination(sdata);
      amu->connect_iterm(from_data, true);
    }
    CDB_ATOM_ITERM* sload = m_pins[SYNCH_LOAD];
    amu->disconnect_iterm(sload, nullptr, false);
    VESK_CONNECTION inactive;
    inactive.gnd = true;
    inactive.iterm = sload;
    // The load now reads ground, which tied_inactive treats as an absent pin when init runs again.
    amu->connect_iterm(inactive, false);
    // When the demux was for the data input, turning the load into plain data is the whole change.
    if (demux_pin == DATA) return nullptr;
    ff_pins[DATA] = data_term;
    // The data input's merge candidate becomes the LUT that drove the synchronous data.
    drivers[DATA] = drivers[SYNCH_DATA];
    ff_pins[SYNCH_DATA] = nullptr;
    ff_pins[SYNCH_LOAD] = nullptr;
  }

  CDB_ATOM_NODE* result = create_demux_lut(ff_pins, demux_pin, margins, hint, copy_constraints);
  CDB_ATOM_NODE* merged_driver = nullptr;
  auto try_merge = [&](int pin) {
    // A control pin that is still connected stayed on the register, so its driver does not feed
    // the demux LUT. The DATA pin is exempt from that test.
    if (!ff_pins[pin] || !drivers[pin] || (pin != DATA && ff_pins[pin]->is_connected())) return false;
    // The pending merge is recorded before the merge is tried, and only when the input side is at
    // least as critical as the output side.
    if (hints_on(hint) && m_in_margin <= m_out_margin)
      hint->add_pending_merge_driver(drivers[pin]->get_output_term_by_type(DB_COMB_OUT));
    CDB_ATOM_NODE* lut = merge_demux_into_driver(drivers[pin], result, margins);
    if (!lut) return false;
    merged_driver = drivers[pin];
    result = lut;
    return true;
  };
  // The critical pin found by compute_cost is tried first. Then every other pin except the clock
  // and asynchronous clear is tried in pin order, stopping at the first merge that succeeds.
  bool done = m_has_cost && m_crit_pin != MAX_INPUT_PINS && try_merge(m_crit_pin);
  for (int pin = 0; pin < MAX_INPUT_PINS && !done; ++pin)
    if (pin != CLOCK && pin != ASYNCH_CLEAR && pin != m_crit_pin) done = try_merge(pin);
  *merged = done;
  if (hints_on(hint)) {
    // The name is kept in a local string because the hint receives a pointer into it; null is
    // passed when no merge happened.
    const std::string name = merged_driver ? merged_driver->get_instance_name()->get_hpath_to_root() : "";
    hint->make_pending_demux_lut(result, merged_driver ? name.c_str() : nullptr, m_in_margin > m_out_margin);
  }
  return result;
}

CDB_ATOM_NODE* VESK_RTM_FLOP::create_demux_lut(VESK_RTM_PINS pins, int demux_pin, const VESK_RTM_MARGIN_MAP& margins,
                                               const VESK_RTM_HINTS& hint, bool copy_constraints) {
  VESK_AMU* amu = VESK_AMU::Get();
  // Absorbing a control absorbs every control it dominates: enable over
  // clear, clear over load.
  if (!pins[SYNCH_LOAD]) pins[SYNCH_DATA] = nullptr;
  // Example: a demux on the synchronous clear drops the enable here, so E takes its absent level 1
  // and the LUT computes ((C&B)|(!C&F))&!D while the register keeps its enable. Letter A is then
  // left unwired.
  if (demux_pin == DATA || demux_pin == SYNCH_DATA || demux_pin == SYNCH_LOAD) {
    pins[SYNCH_CLEAR] = nullptr;
    pins[ENABLE] = nullptr;
  } else if (demux_pin == SYNCH_CLEAR) {
    pins[ENABLE] = nullptr;
  }
  CDB_LUTMASK mask;
  mask.set_equation(DEMUX_EQUATION);
  // A synchronous data input that is tied, or driven by an input-less constant LUT, is folded into
  // letter B and disconnected, freeing a LUT input.
  if (CDB_ATOM_ITERM* sdata = pins[SYNCH_DATA]) {
    int level = sdata->is_vcc_or_gnd() ? (sdata->is_logical_vcc() ? 1 : 0) : -1;
    if (level == -1) {
      VESK_ASSERT(pins[SYNCH_DATA]->is_connected());
      level = constant_lut_level(sdata->get_source());
    }
    if (level != -1) {
      mask.tie_input_to_constant('B', level == 1);
      amu->disconnect_iterm(sdata, nullptr, true);
      pins[SYNCH_DATA] = nullptr;
    }
  }
  VESK_RTM_LUT_ENTRY entries[6];
  for (int pin = 0; pin < MAX_INPUT_PINS; ++pin) {
    const int letter = LETTER[pin];
    if (letter < 0) continue;
    entries[letter].m_letter = letter;
    const CDB_ATOM_ITERM* iterm = pins[pin];
    // A tied input gives its own constant level; an absent pin gives the ABSENT_LEVEL of its type.
    if (!iterm || !iterm->get_source()) {
      // Absent, or tied: the letter takes its level.
      const bool level = iterm ? iterm->is_logical_vcc() : ABSENT_LEVEL[pin];
      mask.tie_input_to_constant(static_cast<char>('A' + letter), level);
      continue;
    }
    // The source of every wired pin must have a margin from build_demux, or the assertion fires.
    if (iterm->is_inverted()) mask.invert_input(letter);
    const auto it = margins.find(iterm->get_source());
    VESK_ASSERT(it != margins.end());
    entries[letter].m_margin = it->second;
    entries[letter].m_pin = pin;
  }
  entries[0].m_letter = 0;
  // The LUT needs the register's output only while the enable is wired in. Without the enable, E
  // is tied high and A never affects the result.
  if (entries[LETTER[ENABLE]].m_pin != VESK_RTM_LUT_ENTRY::NO_PIN) {
    entries[0].m_pin = VESK_RTM_LUT_ENTRY::OWN_OUTPUT;
    entries[0].m_margin = margins.at(m_output);
  }
  // vesk_rtm_rotate_mask sorts entries in place, so from here entries[j] describes LUT input
  // DATAA+j.
  const uint64_t rotated = vesk_rtm_rotate_mask(entries, mask.get_value());
  // The LUT takes constraints when asked, or when the register sits in a fixed region.
  const bool constrained = copy_constraints || in_fixed_region(m_atom);
  CDB_ATOM_NODE* lut = amu->create_lut(m_atom, "RTMUX", CDB_LUTMASK(6, rotated), constrained);
  for (int j = 0; j < 6; ++j) {
    const int pin = entries[j].m_pin;
    if (pin == VESK_RTM_LUT_ENTRY::NO_PIN) continue;
    VESK_CONNECTION c;
    if (pin == VESK_RTM_LUT_ENTRY::OWN_OUTPUT) {
      c.oterm = m_output;
    } else {
      if (hints_on(hint)) hint->make_pending_demux_ff(m_atom, pins[pin]->get_source(), pin);
      // The pin's connection is moved off the register into c. The assertion requires any recorded
      // connection to have a driver.
      amu->disconnect_iterm(pins[pin], &c, pin != DATA);
      VESK_ASSERT(c.oterm || (!c.src_atom && !c.dst_atom));
    }
    c.reset_destination(nullptr);
    c.dst_atom = lut;
    c.dst_port_type = static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + j);
    c.flags = 0;  // an inverted pin is inverted in the mask
    c.src_node = nullptr;
    // A connection left without a driver is not recreated on the LUT.
    if (c.oterm) amu->connect_iterm(c, true);
  }
  VESK_CONNECTION d;
  d.oterm = lut->get_output_term_by_type(DB_COMB_OUT);
  // The LUT output drives the register's data input, so the register loads the computed next
  // state.
  d.iterm = m_atom->get_input_term_by_type(DB_DATA_IN);
  amu->connect_iterm(d, true);
  place_at_register(lut, m_atom);
  return lut;
}

CDB_ATOM_NODE* VESK_RTM_FLOP::merge_demux_into_driver(CDB_ATOM_NODE* driver_lut, CDB_ATOM_NODE* demux_lut,
                                                      const VESK_RTM_MARGIN_MAP& margins) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  int x = -1, y = -1;
  // The driver's position, LAB and keyed cycle count are read before the merge, because the merged
  // LUT replaces the driver.
  if (design->m_strategy != VESK_PRE_APL_BLE) {
    const bool found = driver_lut->get_eplace_location(x, y);
    VESK_ASSERT(found);
  }
  const int lab = design->m_lab_mgr ? design->m_lab_mgr->lab_of_atom(driver_lut) : -1;
  int domain = -1, ccycle = 0;
  if (design->m_ccycle_report) {
    domain = get_domain_id();
    if (domain != -1) ccycle = design->get_keyed_atom_value(driver_lut, domain);
  }
  CDB_ATOM_NODE* merged = nullptr;
  {
    // The merger's scope ends here, so its BDD manager and variable table are destroyed before
    // rotation.
    VESK_RTM_LUT_MERGER merger;
    merged = merger.merge(demux_lut, driver_lut);
  }
  // On failure the caller keeps the unmerged demux LUT.
  if (!merged) return nullptr;
  // Rotation orders the merged LUT's inputs by margin; it relies on the driver-input margins
  // build_demux added.
  CDB_ATOM_NODE* lut = vesk_rtm_rotate_lut(merged, margins);
  VESK_AMU* amu = VESK_AMU::Get();
  if (lab == -1) {
    vesk_set_eplace_location(design, lut, x, y, false);
  } else {
    amu->set_location(lut, -1, static_cast<float>(x), static_cast<float>(y), true);
    amu->add_to_lab(lut, lab, -1, -1);
  }
  // The driver's keyed cycle count moves to the new LUT, but only when a domain was found and the
  // count is nonzero.
  if (ccycle != 0 && domain != -1) design->update_ccycle_count(lut, domain, ccycle, false);
  return lut;
}

uint64_t vesk_rtm_rotate_mask(VESK_RTM_LUT_ENTRY entries[6], uint64_t mask) {
  // Largest margin first, so the tightest signal sorts last. Unused entries keep the maximum int
  // margin and sort first. Equal margins put unused before used, then order by letter.
  std::stable_sort(entries, entries + 6, [](const VESK_RTM_LUT_ENTRY& a, const VESK_RTM_LUT_ENTRY& b) {
    if (a.m_margin != b.m_margin) return a.m_margin > b.m_margin;
    if (a.used() != b.used()) return !a.used();
    return a.m_letter < b.m_letter;
  });
  // One unused input, if any, is moved to the end.
  if (!entries[0].used()) std::rotate(entries, entries + 1, entries + 6);
  int perm[6] = {0, 1, 2, 3, 4, 5};
  // perm maps each letter to its new position; entries still on letter 6 are skipped. Example:
  // used B 50, F 30, C 10 with unused A, D, E sort to A D E B F C, then rotate to D E B F C A.
  // That gives A→5, B→2, C→4, D→0, E→1, F→3, so the tightest signal C lands on the last used
  // input.
  for (int position = 0; position < 6; ++position)
    if (entries[position].m_letter < 6) perm[entries[position].m_letter] = position;
  CDB_LUTMASK rotated(6, mask);
  rotated.rotate_inputs(perm);
  return rotated.get_value();
}

CDB_ATOM_NODE* vesk_rtm_rotate_lut(CDB_ATOM_NODE* lut, const VESK_RTM_MARGIN_MAP& margins) {
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_RTM_LUT_ENTRY entries[6];
  // Each letter keeps its current terminal; undriven inputs stay unused with the maximum margin.
  for (int j = 0; j < 6; ++j) {
    entries[j].m_letter = j;
    CDB_ATOM_ITERM* input = lut->get_input_term_by_type(DB_DATAA + j);
    if (!input || !input->get_source()) continue;
    const auto it = margins.find(input->get_source());
    VESK_ASSERT(it != margins.end());
    entries[j].m_margin = it->second;
    entries[j].m_terminal = input;
  }
  const uint64_t mask = vesk_rtm_rotate_mask(entries, CUT_LCELL_UTIL::get_lutmask(lut));
  CDB_ATOM_NODE* rotated = amu->create_lut(lut, "ROT", CDB_LUTMASK(6, mask), true);
  for (int k = 0; k < 6; ++k) {
    // After the sort, entries[k] is the signal for position k, so each terminal's connection moves
    // to DATAA+k of the new LUT.
    if (!entries[k].m_terminal) continue;
    VESK_CONNECTION c;
    amu->disconnect_iterm(entries[k].m_terminal, &c, false);
    c.reset_destination(nullptr);
    c.dst_atom = rotated;
    c.dst_port_type = static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + k);
    amu->connect_iterm(c, true);
  }
  CDB_ATOM_OTERM* old_out = lut->get_output_term_by_type(DB_COMB_OUT);
  // The loads are copied first, because moving them changes the old output's fanout.
  const std::vector<CDB_ATOM_ITERM*> loads(old_out->begin_iterm_fanout(), old_out->end_iterm_fanout());
  amu->change_iterms_source(loads, rotated->get_output_term_by_type(DB_COMB_OUT));
  amu->delete_atom(lut);
  return rotated;
}
