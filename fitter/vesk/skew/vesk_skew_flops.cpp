// The flop loop: the step's registers in order of criticality, one
// eligible register per iteration, its try, and the four stop rules.
#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "dev/dev_element.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_lab_layout.h"
#include "dev/dygr_place_info.h"
#include "h/vesk_amu.h"
#include "lchip/lchip_vimo_manager.h"
#include "place/place_db.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {

// The LAB-vimo z serving (ALE, half, kind) of the device's own table, as the
// change manager lists it: a slot both halves share serves both.
int lab_vimo_z(const std::vector<DYGR_LAB_SUBLOCATION>& layout, int ale, int half, int type) {
  // The first pass matches the requested half exactly. Only when no entry matches does the second
  // pass accept a half-0 entry, so an exact-half slot wins. When half is already 0, both passes
  // test the same thing.
  for (int pass = 0; pass < 2; ++pass)
    for (const DYGR_LAB_SUBLOCATION& sub : layout)
      if (sub.type == type && sub.index == ale && sub.half == (pass == 0 ? half : 0)) return sub.z;
  // Returns -1 when neither pass finds this kind for the ALE; the caller drops negative results.
  return -1;
}

}  // namespace

// Packs the register's (x, y) into one key, with x in the upper 32 bits and y in the lower 32. For
// example, x=3, y=5 gives (3<<32)|5 = 12884901893. Returns -1 when either coordinate is -1, and
// callers treat that as no key.
long long VESK_SKEW_CORE::get_loc_key(const CDB_ATOM_NODE* atom) {
  int x = -1, y = -1;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const unsigned gid = atom->get_location_index();
  // An atom without a legal location gid takes its coordinates from its eplace location instead.
  if (gid == DEV_ILLEGAL_GLOBAL_ID) {
    atom->get_eplace_location(x, y);
  } else {
    // A stage that may run before routing (1024) has no route information of
    // its own; the device's routing graph places a register on a wire.
    const DYGR_ROUTE_INFO* routes =
        design->m_route_info || !design->m_die_info ? design->m_route_info : design->m_die_info->get_route_info();
    const VESK_LOCATION location = vesk_gid_to_location(*design->m_place_info, routes, gid);
    x = location.x;
    y = location.y;
  }
  if (x == -1 || y == -1) return -1;
  // y goes through uint32_t so that a negative y cannot sign-extend over the bits that hold x.
  return (static_cast<long long>(x) << 32) | static_cast<long long>(static_cast<uint32_t>(y));
}

// Finds the region of the row clock the pin is routed on, through the vimo manager. Returns -1
// when there is no pin, no manager or no routed row clock.
int VESK_SKEW_CORE::get_rowclock_region(const CDB_ATOM_ITERM* clock_pin) const {
  const LCHIP_VIMO_MANAGER* vimo = vimo_manager();
  if (!clock_pin || !vimo) return -1;
  const int rowclock = vimo->get_routed_rowclock(clock_pin).first;
  return rowclock == -1 ? -1 : vimo->get_rowclock_gid_region_id(rowclock);
}

// Each iteration commits pending changes, rereads the WNS map, rebuilds a one-entry queue and
// tries that register. The ideal flow temporarily raises the accept and criticality limits, and
// both limits are restored on the early return and after the loop.
void VESK_SKEW_CORE::optimize_flops() {
  // With the map cleared, any non-empty first WNS map differs in size, so the first queue build
  // refreshes costs as changed.
  m_wns_map.clear();
  m_tdb_api->commit_changes();
  sta_increm_update_timing();
  // Saved so that neither the ideal-flow overrides below nor the -1 limits collect_skew_flops sets
  // for held registers outlast this run.
  const int saved_accepts = m_max_non_crit_accepts;
  const int saved_range = m_crit_range;
  if (ideal()) {
    m_max_non_crit_accepts = 350;
    m_crit_range = 70;
  }
  if (!collect_skew_flops()) {
    vesk_print_rtm_message(1, "No flops in design!");
    m_max_non_crit_accepts = saved_accepts;
    m_crit_range = saved_range;
    end_run();
    return;
  }
  std::vector<VESK_SKEW_FLOP_ENTRY> queue;
  // Seeded as kept, so the first cost refresh is told that the previous try succeeded.
  int last_result = SKEW_TRY_KEPT;
  // Becomes true on a cost refresh and stays true until a try is kept; while it is true, reaching
  // the last candidate stops the loop.
  bool refreshed = false;
  m_iteration = 0;
  for (;;) {
    ++m_iteration;
    m_tdb_api->commit_changes();
    const VESK_WNS_MAP wns = sta_get_wns_map(m_tdb_api->m_tdb_netlist);
    const bool wns_changed = !vesk_compare_wns_maps(wns, m_wns_map, nullptr) || wns.size() != m_wns_map.size();
    // Only a changed map is stored, so m_wns_map holds the last snapshot that differed.
    if (wns_changed) m_wns_map = wns;
    if (build_flop_queue(queue, wns_changed, last_result)) refreshed = true;
    last_result = 0;
    if (queue.empty()) {
      vesk_print_rtm_message(1, "Stopping since no further improvement can be done.");
      break;
    }
    const VESK_SKEW_FLOP_ENTRY& entry = queue.front();
    // The ideal flow keys the record by atom id; otherwise it uses the clock-location key, so
    // registers sharing that key share one record.
    const long long key = s_ideal_clk_skew_flow ? static_cast<long long>(entry.flop->m_atom->get_id()) : entry.clk_loc_key;
    // ALM registers use table 1 and all other kinds use table 0, the same choice GetSkewOptInfo
    // makes when reading.
    ZTL_HASH_LITE<long long, VESK_SKEW_OPT_INFO>& table =
        m_skew_opt_info_attr[entry.flop->m_cell_kind == ALM_FF ? 1 : 0];
    // The record is stored before the try, and consider_flop reads it back through GetSkewOptInfo
    // on later scans.
    table.insert(key, entry.info);
    last_result = try_flop_skew(entry);
    if (last_result == SKEW_TRY_KEPT) {
      refreshed = false;
    } else {
      auto iter = table.find(key);
      // The insert just above guarantees that the key is present.
      VESK_ASSERT(iter != table.end());
      iter->second.failed = true;
    }
    // After a refresh with no kept try since, the loop ends once the scan position reaches the
    // last candidate. A kept try clears refreshed and lets scanning continue.
    if (refreshed && m_queue_pos >= static_cast<int>(m_flop_mgr->queue().candidate_count()) - 1) {
      vesk_print_rtm_message(1, "Stopping since no further improvement can be done.");
      break;
    }
    if (reached_try_limits()) break;
  }
  // Checks every LAB key flagged during the run, before the limits are restored.
  check_lab_skew_vectors();
  m_max_non_crit_accepts = saved_accepts;
  m_crit_range = saved_range;
}

// Normally the manager collects flops with the range, queue-size and accept limits. With held
// registers, only held, modifiable registers whose clock pin has a known cell mode are recorded.
// The crit range then becomes -1, which turns off the criticality filters in consider_flop and
// make_flop_entry. Returns whether the queue holds any register.
bool VESK_SKEW_CORE::collect_skew_flops() {
  if (!m_held_regs_present) {
    m_flop_mgr->collect_flops(static_cast<unsigned>(m_flop_range), static_cast<unsigned>(m_max_queue_size),
                              static_cast<unsigned>(m_max_non_crit_accepts));
  } else {
    unsigned count = 0;
    for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::LOCAL)) {
      if (!atom->is_ff() || !atom->is_modifiable() || !s_skew_hold_regs.contains(atom)) continue;
      CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
      auto iter = clock ? m_flop_cell_type.find(clock) : m_flop_cell_type.end();
      if (iter == m_flop_cell_type.end()) continue;  // takes no part
      VESK_RTM_FLOP* rtm_flop = m_flop_mgr->find_flop(atom);
      // An expired or missing record is replaced by a new one that takes its cell kind from the
      // clock pin's mode; a live record keeps its kind.
      if (!rtm_flop || VESK_RTM_FLOP::IsExpired(rtm_flop)) {
        rtm_flop = m_flop_mgr->create_flop(atom);
        if (!rtm_flop) continue;
        rtm_flop->m_cell_kind = static_cast<uint32_t>(iter->second);
      }
      VESK_ASSERT(rtm_flop->m_is_valid);
      ++count;
    }
    // The count covers both reused and newly created records.
    m_flop_mgr->set_queue_size(count);
    m_max_non_crit_accepts = -1;
    m_crit_range = -1;
  }
  // Each collection consumes the held set, so the next step starts with it empty.
  s_skew_hold_regs.clear();
  return m_flop_mgr->queue_size() != 0;
}

// Refreshes costs, then scans forward from just past m_queue_pos for the first candidate that
// consider_flop turns into an entry. The scan leaves m_queue_pos on that candidate, or at the
// scan's end when there is none. Returns whether costs were refreshed.
bool VESK_SKEW_CORE::build_flop_queue(std::vector<VESK_SKEW_FLOP_ENTRY>& queue, bool wns_changed, int last_result) {
  const bool refreshed =
      m_flop_mgr->refresh_costs(m_wns_map, m_queue_pos, wns_changed, last_result == SKEW_TRY_KEPT, m_crit_range);
  // A refresh reorders the candidates, so the scan restarts: -1 becomes 0 at the loop's first
  // increment.
  if (refreshed) m_queue_pos = -1;
  const VESK_RTM_FLOP_QUEUE& list = m_flop_mgr->queue();
  const size_t size = list.candidate_count();
  // A second candidate with positive input margin counts as no second critical register.
  m_single_critical_flop = size <= 1 || list.candidate(1)->m_in_margin > 0;
  queue.clear();
  // These sets are fresh for each build. A register or ALM partner already passed over in this
  // scan, even one that produced no entry, is not considered again.
  ZTL_HASH_SET_LITE<unsigned> seen_other, seen_alm;
  // The scan goes no further than the manager's queue length, even when more candidates exist.
  const int count = std::min(static_cast<int>(size), m_flop_mgr->queue_length());
  for (++m_queue_pos; m_queue_pos < count; ++m_queue_pos) {
    consider_flop(list.candidate(size_t(m_queue_pos)), queue, seen_other, seen_alm);
    if (!queue.empty()) break;
  }
  VESK_ASSERT(queue.size() <= 1);
  vesk_print_rtm_message(m_msg_level, "Found %d flops for skewOpt.", static_cast<int>(queue.size()));
  if (vesk_get_rtm_log_channel().level >= 3) {
    vesk_print_rtm_message(3, "SkewOpt Flop List {");
    for (const VESK_SKEW_FLOP_ENTRY& entry : queue)
      vesk_print_rtm_message(3, "Flop: %d, Cost: %s", entry.flop->m_atom->get_id(), entry.flop->cost_text().c_str());
    vesk_print_rtm_message(3, "}");
  }
  return refreshed;
}

// Screens one candidate. If it passes, its group is gathered and handed to make_flop_entry, which
// may still decline it.
void VESK_SKEW_CORE::consider_flop(VESK_RTM_FLOP* flop, std::vector<VESK_SKEW_FLOP_ENTRY>& queue,
                                   ZTL_HASH_SET_LITE<unsigned>& seen_other, ZTL_HASH_SET_LITE<unsigned>& seen_alm) {
  if (!flop || VESK_RTM_FLOP::IsExpired(flop) || !flop->m_is_valid) return;
  CDB_ATOM_NODE* atom = flop->m_atom;
  // Each check below only turns the record down, so their order changes no
  // choice: the table look-ups go first, the timing and routing queries
  // last, since most records a scan passes over sit in a LAB whose try was
  // undone.
  if (s_skew_flop_id != -1 && s_skew_flop_id != static_cast<int>(atom->get_id())) return;
  // With a positive crit range, a register whose min_margin exceeds it is dropped; a range of -1
  // disables this check.
  if (m_crit_range > 0 && flop->min_margin() > m_crit_range) return;
  // For example, input margin 40 and output margin 10 make the register output-side.
  const bool output_side = flop->m_in_margin > flop->m_out_margin;
  // Without held registers, an output-side candidate stays only in the ideal flow, and only when
  // skew is not limited to positive values.
  if (!m_held_regs_present && output_side && (m_idea_skew_positive_only || !s_ideal_clk_skew_flow)) return;
  CDB_ATOM_ITERM* clock = flop->m_pins[VESK_RTM_PIN::CLOCK];
  auto iter = clock ? m_flop_cell_type.find(clock) : m_flop_cell_type.end();
  if (iter == m_flop_cell_type.end()) return;  // takes no part
  const VESK_CELL_MODE mode = iter->second;
  // The record's cell kind is refreshed from the pin's current mode before any later check reads
  // it.
  flop->m_cell_kind = static_cast<uint32_t>(mode);
  if (!is_skew_capable(atom, mode) || mode == SEQ_BYPASS) return;
  // Row-clocked registers are keyed by atom id and others by their location from get_loc_key. A
  // key of -1 means no location and drops the register.
  const long long key = mode == DIM_FF ? static_cast<long long>(static_cast<int>(atom->get_id())) : get_loc_key(atom);
  if (key == -1) return;
  VESK_SKEW_OPT_INFO info;
  // A stored record whose failed_move reports true keeps this key out.
  if (GetSkewOptInfo(key, flop, info) && info.failed_move()) return;
  // Without held registers, only a register with negative worst slack on its chosen side goes on.
  if (!m_held_regs_present &&
      (output_side ? m_tdb_api->get_atom_output_worst_slack(atom) : m_tdb_api->get_atom_input_worst_slack(atom)) >= 0)
    return;
  const int clock_node = mode == DIM_FF ? get_rowclock_region(clock)
                                        : VESK_DESIGN::Get()->find_lab_clock_node(clock, mode, nullptr);
  // A missing clock node is tolerated only in racad hold mode.
  if (clock_node == -1 && !m_racad_hold_mode) return;
  // m_skew_group is member state, rebuilt for each candidate and then read by make_flop_entry.
  m_skew_group.clear();
  std::vector<CDB_ATOM_NODE*> partners;
  if (mode == ALM_FF && !s_ideal_clk_skew_flow)
    collect_alm_group(flop, partners);
  else
    m_skew_group.push_back(flop);
  ZTL_HASH_SET_LITE<unsigned>& seen = mode == ALM_FF ? seen_alm : seen_other;
  // The register must be new to this scan's set for its kind. Its partners are then marked too, so
  // they are not offered on their own.
  if (!seen.insert(atom->get_id()).second) return;
  for (const CDB_ATOM_NODE* partner : partners) seen.insert(partner->get_id());
  make_flop_entry(flop, partners, clock_node, key, queue);
}

// Gathers the other register of the half-ALE, then the registers in the LAB-level slots that serve
// that half. Each one becomes a partner, but only those with a live, valid record join
// m_skew_group.
void VESK_SKEW_CORE::collect_alm_group(VESK_RTM_FLOP* flop, std::vector<CDB_ATOM_NODE*>& partners) {
  PLACE_DB* place_db = PLACE_DB::get();
  auto add_partner = [&](CDB_ATOM_NODE* atom) {
    partners.push_back(atom);
    VESK_RTM_FLOP* record = m_flop_mgr->find_flop(atom);
    if (record && !VESK_RTM_FLOP::IsExpired(record) && record->m_is_valid) m_skew_group.push_back(record);
  };
  int count = 0;
  for (CDB_ATOM_NODE* atom : place_db->get_half_ale_atoms_of(flop->m_atom)) {
    if (!atom->is_ff()) continue;
    // A half-ALE holds at most two registers.
    VESK_ASSERT(count < 2);
    ++count;
    if (atom == flop->m_atom)
      m_skew_group.push_back(flop);
    else
      add_partner(atom);
  }
  const unsigned gid = flop->m_atom->get_location_index();
  VESK_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID);
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const DYGR_PLACE_BLOCK* block = design->m_place_info->get_place_block(gid);
  // Without a place block, only the half-ALE partners are kept.
  if (!block) return;
  const int x = block->get_x(), y = block->get_y(), z = block->get_z();
  // The LAB-level slots serving the register's ALE half: the change manager's
  // table, else the device's; a z without record has none.
  VESK_AMU* amu = VESK_AMU::Get();
  const VCM* vcm = amu ? amu->m_vcm.get() : nullptr;
  std::vector<int> vimo_z;
  if (vcm) {
    const std::map<int, LAB::LAB_SUBLOCATION_INFO>& info = vcm->get_lab_sublocation_info();
    auto sub = info.find(z);
    // With no sublocation record for z, the group stays at the half-ALE registers.
    if (sub == info.end()) return;
    const ZTL::DENSE_HASH<VCM_LAB_VIMO_KEY, int>& table = vcm->get_lab_subloc_to_lab_vimo_z();
    // Looks up the SCLR and the CEN slot, finding at most one z for each.
    for (int type : {DYGR_LAB_SLOT_VIMO_SCLR, DYGR_LAB_SLOT_VIMO_CEN}) {
      auto hit = table.find({sub->second.index, sub->second.half, type});
      if (hit != table.end()) vimo_z.push_back(hit->second);
    }
  } else {
    const std::vector<DYGR_LAB_SUBLOCATION>& layout = design->m_place_info->get_lab_sublocations();
    if (z < 0 || z >= static_cast<int>(layout.size())) return;
    for (int type : {DYGR_LAB_SLOT_VIMO_SCLR, DYGR_LAB_SLOT_VIMO_CEN})
      if (const int hit = lab_vimo_z(layout, layout[size_t(z)].index, layout[size_t(z)].half, type); hit >= 0)
        vimo_z.push_back(hit);
  }
  for (int slot_z : vimo_z) {
    // Each slot z is looked up at the register's own x and y; an empty slot, or one without an
    // atom, adds nothing.
    const unsigned slot_gid = design->m_place_info->get_gid_at(DEV_ELEMENT_LAB_REG, x, y, slot_z);
    if (CDB_ATOM_NODE* atom = slot_gid == DEV_ILLEGAL_GLOBAL_ID ? nullptr : place_db->get_atom(slot_gid))
      add_partner(atom);
  }
}
