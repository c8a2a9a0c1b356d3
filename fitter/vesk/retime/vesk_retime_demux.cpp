// The demux step of the moves and the inverter LUTs that carry an inversion
// no load can absorb.
#include <map>
#include <tuple>

#include "cdb/cdb_atom_node.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "place/lab_manager.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "util/vesk_message.h"

// Gives the register a demux so its controls match the other registers of a move, built either for
// the control pins in demux_mask or for the pin that driver feeds; the two modes exclude each
// other. *demux_lut is set even when the result is false, and *merged is whatever the demux call
// reports.
bool VESK_RETIME::apply_demux(VESK_RTM_FLOP& flop, CDB_ATOM_OTERM* driver, unsigned demux_mask, bool place_in_lab,
                              CDB_ATOM_NODE** demux_lut, bool* merged) {
  using namespace VESK_RTM_PIN;
  *demux_lut = nullptr;
  *merged = false;
  // A control or data source inside a hierarchical node stops the demux before anything changes.
  for (int pin = ASYNCH_CLEAR; pin >= CLOCK; --pin) {
    const CDB_ATOM_OTERM* source = flop.m_pins[pin] ? flop.m_pins[pin]->get_source() : nullptr;
    if (source && cdb_is_hierarchical(source->get_my_node())) return false;
  }
  CDB_ATOM_OTERM* demux_driver = driver;
  VESK_ASSERT(demux_mask == 0 || demux_driver == nullptr);
  const bool copy_constraints = !m_settings.m_check_location_constraints;
  // When driver already feeds the data pin and there is no mask and no synchronous load, nothing
  // has to be reproduced, so this succeeds without a LUT.
  if (demux_mask == 0 && !flop.m_pins[SYNCH_LOAD] && flop.demux_pin_of(driver) == DATA) return true;
  if (m_disable_demux) return false;
  CDB_ATOM_NODE* lut = demux_mask != 0
                           ? flop.demux_by_mask(m_wns_map, demux_mask, merged, copy_constraints, m_hint_mgr)
                           : flop.demux_by_driver(m_wns_map, driver, merged, copy_constraints, m_hint_mgr);
  if (lut) m_flop_mgr->add_modified_atom(flop.m_atom);
  *demux_lut = lut;
  // With the LUT count frozen, a newly made LUT that was not merged fails the move, though the LUT
  // is still handed back through demux_lut.
  const bool ok = !(m_settings.m_freeze_lut_count && lut && !*merged);
  if (!ok || !lut) return ok;

  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  int lab = flop.m_lab;
  // Without place_in_lab the LUT goes to the register's recorded m_lab and is not legalised. With
  // it, the lab manager's current LAB is used and then legalised.
  if (place_in_lab) {
    if (!labs) return ok;
    lab = labs->lab_of_atom(flop.m_atom);
  }
  if (lab == -1) return ok;
  VESK_AMU* amu = VESK_AMU::Get();
  float x = 0.0f, y = 0.0f;
  const bool found = labs->get_lab_location(lab, x, y);
  VESK_ASSERT(found);
  amu->set_location(lut, -1, x, y, true);
  amu->add_to_lab(lut, lab, -1, -1);
  if (!place_in_lab) return ok;
  if (VESK_BUMP_LEGALIZER(nullptr).legalize_lab(lab, 1, nullptr, &m_wns_map, 0)) return true;
  // Only with m_demux_recover is the register itself re-added to its LAB and the LAB tried a
  // second time.
  if (!m_settings.m_demux_recover) return false;
  amu->annotate_atom(flop.m_atom, true, true, true);
  amu->remove_from_lab(flop.m_atom);
  amu->add_to_lab(flop.m_atom, lab, -1, -1);
  return VESK_BUMP_LEGALIZER(nullptr).legalize_lab(lab, 1, nullptr, &m_wns_map, 0);
}

void VESK_RETIME::create_inverter_luts(const std::vector<CDB_ATOM_ITERM*>& sinks) {
  if (sinks.empty()) return;
  using KEY = std::tuple<unsigned, int, unsigned>;
  // Sinks that read the same source terminal share one inverter, and std::map creates the LUTs in
  // key order, however the sinks were ordered.
  std::map<KEY, std::vector<CDB_ATOM_ITERM*>> groups;
  for (CDB_ATOM_ITERM* sink : sinks) {
    const CDB_ATOM_OTERM* source = sink->get_source();
    VESK_ASSERT(source != nullptr);
    groups[{source->get_my_node()->get_id(), static_cast<int>(source->get_any_usage_as()), source->get_port_index()}]
        .push_back(sink);
  }
  CDB_LUTMASK mask;
  // The output is the complement of input F, which is why the source is wired to DATAF below.
  mask.set_equation("!F");
  VESK_AMU* amu = VESK_AMU::Get();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  for (const auto& [key, group] : groups) {
    CDB_ATOM_OTERM* source = group.front()->get_source();
    CDB_ATOM_NODE* lut = amu->create_lut(source->get_my_node(), "RTINV", mask, true);
    int x = -1, y = -1;
    // Before BLE placement the inverter gets no location, and a location it already carries is
    // cleared to -1 when the design has moved past that strategy.
    if (strategy() == VESK_PRE_APL_BLE) {
      if (design->m_strategy != VESK_PRE_APL_BLE && lut->get_eplace_location(x, y))
        amu->set_location(lut, -1, -1.0f, -1.0f, true);
    } else {
      // Otherwise the inverter goes where the group's first load sits, and into that load's LAB if
      // it has one. Outside a LAB its location is set only when it differs from the current one.
      const CDB_ATOM_NODE* at = group.front()->get_my_node();
      const bool found = at->get_eplace_location(x, y);
      VESK_ASSERT(found);
      const int lab = design->m_lab_mgr ? design->m_lab_mgr->lab_of_atom(at) : -1;
      int lx = -1, ly = -1;
      if (lab != -1) {
        amu->set_location(lut, -1, static_cast<float>(x), static_cast<float>(y), true);
        amu->add_to_lab(lut, lab, -1, -1);
      } else if (design->m_strategy != VESK_PRE_APL_BLE && !(lut->get_eplace_location(lx, ly) && lx == x && ly == y)) {
        amu->set_location(lut, -1, static_cast<float>(x), static_cast<float>(y), true);
      }
    }
    VESK_CONNECTION c;
    c.oterm = source;
    c.dst_atom = lut;
    c.dst_port_type = DB_DATAF;
    c.src_node = amu->timing_source_of(group.front());
    amu->connect_iterm(c, true);
    // Each sink of the group now reads the inverter, so it sees the complement of the original
    // source.
    amu->change_iterms_source(group, lut->get_output_term_by_type(DB_COMB_OUT));
  }
}
