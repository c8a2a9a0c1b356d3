// Legalisation after retiming moves and the places of new registers: LABs
// a move touched are legalised most critical first, a backward move that
// made timing worse may first move its critical registers to better LABs,
// and each new register goes next to its driver.
#include <algorithm>
#include <utility>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/vesk_node_kind.h"
#include "design/vesk_terminals.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "legal/vesk_packer.h"
#include "msg/msg.h"
#include "place/lab_manager.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_flop.h"
#include "retime/vesk_rtm_legal.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// -1 when there is no LAB manager or the atom sits in no LAB.
int lab_of(const CDB_ATOM_NODE* atom) {
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  return labs ? labs->lab_of_atom(atom) : -1;
}

// The worst margin of the LAB's atoms, unslotted first.
int lab_margin(int lab, const VESK_WNS_MAP& wns_map) {
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  const VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
  // An empty LAB keeps this starting value, the largest int, so it sorts last.
  int margin = 0x7fffffff;
  for (const CDB_ATOM_NODE* atom : labs->lab_unslotted_atoms(lab)) margin = std::min(margin, api->get_atom_margin(atom, wns_map));
  for (const CDB_ATOM_NODE* atom : labs->lab_slots(lab))
    if (atom) margin = std::min(margin, api->get_atom_margin(atom, wns_map));
  return margin;
}
}  // namespace

bool vesk_legalize_labs(VESK_BUMP_LEGALIZER& legalizer, const std::set<int>& labs, int depth,
                        const VESK_WNS_MAP* wns_map) {
  if (labs.empty()) return true;
  VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
  // Mode 2 commits pending timing changes and runs an incremental timing update. Mode 1 only asks
  // for a WNS map and discards it.
  if (legalizer.m_multi_pre_update == 2) {
    api->commit_changes();
    sta_increm_update_timing();
  } else if (legalizer.m_multi_pre_update == 1) {
    VESK_WNS_MAP discarded;
    api->get_wns_map(discarded);
  }
  std::vector<std::pair<int, int>> work;  // (margin, LAB)
  // With sorting off, every key is 0, so the LABs run in LAB-number order. With sorting on,
  // wns_map must be non-null. Example: margins {LAB 5: -20, LAB 9: 3} legalize LAB 5 first.
  const bool by_margin = legalizer.m_multi_sort_by_margin && labs.size() >= 2;
  for (int lab : labs) work.emplace_back(by_margin ? lab_margin(lab, *wns_map) : 0, lab);
  std::sort(work.begin(), work.end());
  vesk_print_message(2, "Begin legalize of %zu labs", labs.size());
  // The first failure returns false at once and leaves the later LABs untouched. m_scheduled_lab
  // is cleared before that return.
  for (const auto& [margin, lab] : work) {
    legalizer.m_scheduled_lab = true;
    vesk_print_message(2, "Lab: %d  Margin: %d", lab, margin);
    const bool ok = legalizer.legalize_lab(lab, depth, nullptr, wns_map, 0);
    legalizer.m_scheduled_lab = false;
    if (!ok) return false;
  }
  return true;
}

void VESK_RETIME::schedule_legalization(int lab) {
  // The set drops duplicates, so a LAB is logged and legalized only once per batch.
  if (m_labs_to_legalize.insert(lab).second)
    vesk_print_rtm_message(m_settings.m_msg_level, "Schedule legalization of lab %d", lab);
}

bool VESK_RETIME::legalize_scheduled_labs(const std::vector<CDB_ATOM_NODE*>& atoms) {
  if (m_labs_to_legalize.empty()) return true;
  VESK_BUMP_LEGALIZER legalizer(nullptr);
  legalizer.m_max_move_out_tries = m_settings.m_legal_max_moves;
  bool ok = vesk_legalize_labs(legalizer, m_labs_to_legalize, 1, &m_wns_map);
  // The extra fanin check runs only when the first atom sits in a LAB.
  if (ok && !atoms.empty() && lab_of(atoms.front()) != -1) {
    // The LABs that feed the atoms.
    std::vector<int> seen;
    for (const CDB_ATOM_NODE* atom : atoms) {
      for (const CDB_ATOM_ITERM* input : atom->iterms()) {
        // Clock inputs of registers and undriven inputs are skipped.
        if ((atom->is_ff() && input->is_used_as(DB_CLOCK)) || !input->get_source()) continue;
        const int lab = lab_of(input->get_source()->get_my_node());
        // Each driving LAB is checked once. LABs that were just legalized are not checked again.
        if (lab == -1 || std::find(seen.begin(), seen.end(), lab) != seen.end() || m_labs_to_legalize.count(lab)) continue;
        seen.push_back(lab);
        if (!VESK_DESIGN::Get()->check_lab_legality(lab, 0)) {
          ok = false;
          break;
        }
      }
      if (!ok) break;
    }
  }
  // The batch is cleared whether legalization passed or failed.
  m_labs_to_legalize.clear();
  return ok;
}

bool VESK_RETIME::improve_ff_margin_and_legalize(VESK_RTM_MOVE& state, const std::vector<CDB_ATOM_NODE*>& atoms) {
  if (m_labs_to_legalize.empty()) return true;
  const int level = m_settings.m_msg_level;
  // A move that doesn't pay off gets one chance first: each atom whose margin is at or below the
  // first register's margin is offered a better place anywhere (LAB -1). The first refusal ends
  // the attempts.
  if (!state.would_improve()) {
    VESK_BUMP_LEGALIZER legalizer(nullptr);
    const int threshold = state.first_flop_margin();
    // m_bwd_legalize_fix widens the list from the move's new registers to all given atoms.
    const std::vector<CDB_ATOM_NODE*>& list = m_settings.m_bwd_legalize_fix ? atoms : state.m_created_atoms;
    for (CDB_ATOM_NODE* atom : list) {
      const int margin = m_tdb_api->get_atom_margin(atom, m_wns_map);
      if (margin > threshold) continue;
      vesk_print_rtm_message(level, "Try to improve ff margin (%d <= %d)", margin, threshold);
      if (!legalizer.ImproveLoc(atom, -1, &m_wns_map, threshold)) break;
    }
  }
  // Bailing here returns before legalize_scheduled_labs, so the scheduled LABs stay in the set.
  if (!state.would_improve()) {
    vesk_print_rtm_message(level, "BAIL before blegal");
    return false;
  }
  const bool ok = legalize_scheduled_labs(atoms);
  if (!state.would_improve()) vesk_print_rtm_message(level, "Cost worse after legalize");
  return ok;
}

bool VESK_RETIME::legalize_after_bwd_move(CDB_ATOM_OTERM* output, VESK_RTM_FLOP* flop, VESK_RTM_MOVE& state,
                                          bool now) {
  CDB_ATOM_NODE* atom = output->get_my_node();
  const int lab = lab_of(atom);
  const int level = m_settings.m_msg_level;
  // An atom outside any LAB needs no LAB legalization. After quench, that case is an internal
  // error.
  if (lab == -1) {
    // After quench every LUT sits in a LAB.
    if (strategy() == VESK_POST_QUENCH)
      MSG_INTERNAL_ERROR::report("m_stgy->stgy() != VESK_POST_QUENCH", "VESK", __FILE__, __LINE__);
    return true;
  }
  VESK_AMU* amu = VESK_AMU::Get();
  if (!VESK_RTM_FLOP::IsExpired(flop)) amu->annotate_atom(atom, false, true, false);
  // Deferred mode only queues the LAB. Its legalization happens later in legalize_scheduled_labs.
  if (!now && m_settings.m_defer_bwd_legal) {
    schedule_legalization(lab);
    return true;
  }
  VESK_BUMP_LEGALIZER legalizer(nullptr);
  // The margin repair runs only for an immediate legalization. Unlike the batched path, it
  // searches only within the move's own LAB.
  if (now && !state.would_improve()) {
    const int threshold = state.first_flop_margin();
    for (CDB_ATOM_NODE* reg : state.m_created_atoms) {
      const int margin = m_tdb_api->get_atom_margin(reg, m_wns_map);
      if (margin > threshold) continue;
      vesk_print_rtm_message(level, "Try to improve ff margin (%d <= %d)", margin, threshold);
      if (!legalizer.ImproveLoc(reg, lab, &m_wns_map, threshold)) break;
    }
    if (!state.would_improve()) {
      vesk_print_rtm_message(level, "BAIL before blegal");
      return false;
    }
  }
  legalizer.m_max_move_out_tries = m_settings.m_legal_max_moves;
  bool ok = legalizer.legalize_lab(lab, 1, nullptr, &m_wns_map, 0);
  // Arithmetic cells get no second try. Other atoms are re-added to the same LAB with slot
  // arguments -1, -1, and the legalizer runs once more.
  if (!ok && !vesk_is_arith_lcell(atom)) {
    vesk_print_rtm_message(level, "DUDE: Blegal fails at backwards legalize");
    vesk_print_rtm_message(level, "DUDE: Try again with comb");
    amu->remove_from_lab(atom);
    amu->add_to_lab(atom, lab, -1, -1);
    ok = legalizer.legalize_lab(lab, 1, nullptr, &m_wns_map, 0);
    vesk_print_rtm_message(level, ok ? "DUDE: With comb succeeds" : "DUDE: With comb fails");
  }
  // A LAB legalization that passes can still leave neighbouring LABs broken; check_fanout_labs
  // catches this.
  if (ok && !check_fanout_labs({output}, state)) {
    vesk_print_rtm_message(level, "Fanout became illegal");
    ok = false;
  }
  if (!state.would_improve()) vesk_print_rtm_message(level, "Cost worse after legalize");
  return ok;
}

bool VESK_RETIME::check_fanout_labs(const std::vector<CDB_ATOM_OTERM*>& outputs, VESK_RTM_MOVE& state) {
  if (outputs.empty()) return true;
  // The LAB of the first output is the reference. Its own LAB is skipped, since the caller just
  // legalized it.
  const int own = lab_of(outputs.front()->get_my_node());
  if (own == -1) return true;
  std::vector<int> labs;
  auto note = [&](const CDB_ATOM_NODE* atom) {
    const int lab = lab_of(atom);
    if (lab != -1 && lab != own && std::find(labs.begin(), labs.end(), lab) == labs.end()) labs.push_back(lab);
  };
  for (const CDB_ATOM_OTERM* out : outputs)
    for (const CDB_ATOM_ITERM* sink : out->fanout()) note(sink->get_my_node());
  // LUTs the move changed, such as load LUTs that absorbed an inversion, may sit in other LABs and
  // are checked too.
  for (const CDB_ATOM_NODE* lut : state.m_changed_luts) note(lut);
  return std::all_of(labs.begin(), labs.end(), [](int lab) { return VESK_DESIGN::Get()->check_lab_legality(lab, 0); });
}

void VESK_RETIME::place_new_register(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* anchor,
                                     VESK_RTM_MOVE& state) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  // Under the pre-APL-BLE strategy, only the edge annotations are set. When the design's own
  // strategy differs, the register's rough location is cleared first. A register already at (-1,
  // -1) returns without annotation.
  if (strategy() == VESK_PRE_APL_BLE) {
    if (design->m_strategy != VESK_PRE_APL_BLE) {
      if (reg->m_eplace_x == -1.0f && reg->m_eplace_y == -1.0f) return;
      reg->set_eplace_location(-1.0f, -1.0f);
    }
    amu->annotate_input_edges(reg, nullptr);
    amu->annotate_output_edges(reg, nullptr);
    return;
  }
  const int lab = lab_of(anchor);
  // An anchor inside a LAB means the register is packed into that LAB.
  if (lab != -1) {
    pack_with_driver(driver, reg, anchor, lab, state.m_forward);
    return;
  }
  const CDB_ATOM_NODE* from = driver->get_my_node();
  const bool logic = from->is_ff() || from->is_lcell_comb();
  VESK_RTM_POINT d, a;
  const bool has_d = from->get_eplace_location(d.x, d.y);
  const bool has_a = anchor->get_eplace_location(a.x, a.y);
  VESK_RTM_POINT at;
  bool found = true;
  // Forward: the register sits at the driver. Backward without along-wire: it sits at a logic
  // driver (register or LUT), otherwise at the anchor. The chosen end must have a location, or the
  // assertion fires.
  if (state.m_forward) {
    found = has_d;
    at = d;
  } else if (m_settings.m_along_wire) {
    found = has_d && has_a;
    at = vesk_rtm_along_wire_point(d, a, logic, m_settings.m_wire_retime_distant);
  } else {
    found = logic ? has_d : has_a;
    at = logic ? d : a;
  }
  VESK_ASSERT(found);
  vesk_set_eplace_location(design, reg, at.x, at.y, false);
}

void VESK_RETIME::pack_with_driver(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* anchor, int lab,
                                   bool forward) {
  VESK_AMU* amu = VESK_AMU::Get();
  const int level = m_settings.m_msg_level;
  bool packed = false;
  // Only backward moves try the packer. Forward moves go straight to the anchor's location and LAB
  // and return without annotation.
  if (!forward) {
    VESK_PACKER packer;
    packed = packer.try_pack_into_lab(driver, reg, anchor);
    if (packed) vesk_print_rtm_message(level, "Pack with driver succeeded");
  }
  if (!packed) {
    amu->set_location(reg, -1, anchor->m_eplace_x, anchor->m_eplace_y, false);
    amu->add_to_lab(reg, lab, -1, -1);
    if (forward) return;
    vesk_print_rtm_message(level, "Pack with driver failed");
  }
  amu->annotate_atom(reg, true, true, false);
}

VESK_RTM_POINT vesk_rtm_along_wire_point(VESK_RTM_POINT driver, VESK_RTM_POINT anchor, bool logic_driver,
                                         int distant) {
  // Manhattan length m of the driver-anchor wire, and h = distant.
  const int m = std::abs(driver.x - anchor.x) + std::abs(driver.y - anchor.y);
  const int h = distant;
  if (m <= h) return logic_driver ? driver : anchor;
  // For m between h and 2h, a non-logic driver still gets the anchor. A logic driver falls through
  // and gets an interpolated point.
  if (m <= 2 * h && !logic_driver) return anchor;
  // The register lands h+1 from the anchor, toward the driver, truncated. Example: driver (0,0),
  // anchor (20,0), h 8: f = 9/20 = 0.45, g = 0.55, x = (int)(20*0.55) = 11. Here m > h ≥ 0, so m ≥
  // 1 and the division is defined.
  const float f = static_cast<float>((h + 1) / static_cast<double>(m));
  const float g = static_cast<float>(1.0 - f);
  return {static_cast<int>(static_cast<float>(anchor.x) * g + static_cast<float>(driver.x) * f),
          static_cast<int>(static_cast<float>(anchor.y) * g + static_cast<float>(driver.y) * f)};
}

int vesk_rtm_read_wire_distance() {
  // The default distance is 8.
  const int distant = cfg_get_int_value("vesk_wire_retime_distant", 8);
  if (distant >= 0) return distant;
  // A negative distance would put a register at a point between two equal
  // ends by dividing by zero; it reads as "onto the end".
  msg_warning("VESK", vesk_format("vesk_wire_retime_distant %d is negative; 0 is used", distant).c_str());
  return 0;
}
