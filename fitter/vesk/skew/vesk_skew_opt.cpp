/*
 * The skew-opt trick's generator and solution. The generator admits the clock sinks of registers
 * and of RAM, LUTRAM and MAC atoms, and while enabled it yields one solution per call. The
 * solution picks the next clock-delay index for the sink's atom and applies it in one of two ways:
 * as a clock-delay setting on the register and the registers grouped with it, or by moving a
 * block's clock pin onto a spare row clock given that delay. The change is made through the change
 * manager from a checkpoint taken just before it, and it is kept only if check_timing passes. Any
 * failed try, including the optional retry that puts ALE partners at setting 1, returns to that
 * checkpoint and resets changed-flop tracking.
 */
#include "skew/vesk_skew_opt.h"

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "cut/cut_block_util.h"
#include "dev/dev_element.h"
#include "dev/dev_family.h"
#include "dev/dygr_place_info.h"
#include "fitapi/fitapi_msgs.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "lchip/lchip_vimo_manager.h"
#include "place/place_db.h"
#include "redb/cdb_re_routing.h"
#include "skew/vesk_skew_core.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {

// The atom kinds that take the row-clock path instead of a register setting; create_driver admits
// them, and choose_register_index uses them to keep a register element's full ceiling.
bool is_block(const CDB_ATOM_NODE* atom) {
  return atom->is_ram() || atom->is_lutram() || atom->is_mac() || atom->is_fp_mac();
}

// The row-clock legality manager, reached through the change manager; the generator disables
// itself when there is no change manager, so solutions only exist once m_vcm is set.
LCHIP_VIMO_MANAGER* row_clocks() { return VESK_AMU::Get()->m_vcm->get_vimo_legality(); }

// Prints only when debug messages of `level` are on; m_msg_level is 2 with
// vesk_skew_opt_trick_debug_msg and 3 without.
void print_at(int level, const std::string& text) {
  if (vesk_debug_msg_enabled(level)) msg_local_vdebug_no_checking_impl("VESK", "%s", text.c_str());
}

}  // namespace

// Decided by the design's table for the atom's location index, not by the atom's kind, so any atom
// placed at such a location counts.
bool vesk_is_register_element_atom(const CDB_ATOM_NODE* atom) {
  return VESK_DESIGN::Get()->is_register_element_location(static_cast<int>(atom->get_location_index()));
}

bool vesk_same_lab_subloc_group(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  auto record = [&](const CDB_ATOM_NODE* atom, LAB::LAB_SUBLOCATION_INFO& info) {
    const int gid = static_cast<int>(atom->get_location_index());
    // An atom without a placed location (negative index) never matches, so both atoms must be
    // placed and have a LAB sub-location record.
    if (gid < 0) return false;
    const DYGR_PLACE_BLOCK* block = design->m_place_info->get_place_block(static_cast<unsigned>(gid));
    return block && VESK_AMU::Get()->find_lab_sublocation(block->get_z(), info);
  };
  LAB::LAB_SUBLOCATION_INFO ia{}, ib{};
  return record(a, ia) && record(b, ib) && ia.half == ib.half && ia.index == ib.index;
}

CDB_ATOM_ITERM* vesk_get_skew_clock_iterm(CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* sink) {
  if (!atom->is_ram() && !atom->is_lutram()) return atom->get_input_term_by_type(DB_CLOCK);
  const int port = CUT_RAM_UTIL::get_physical_port_clock(atom, sink->get_port_type());
  // A RAM or LUTRAM prefers the physical clock serving the sink's port, but only when that input
  // is connected; otherwise the DB_CLK0 input is taken.
  if (CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(port); clock && clock->is_connected()) return clock;
  return atom->get_input_term_by_type(DB_CLK0);
}

void vesk_log_skew_setup_degraded(int level, int before, int after) {
  print_at(level, vesk_format("Setup degraded: %d --> %d", before, after));
}

namespace {

// A failed read must leave the setting at 0, so an atom without the datum reads as setting 0.
int clock_delay_setting(const CDB_ATOM_NODE* atom) {
  int setting = 0;
  VESK_ASSERT(cga_current_interface()->get_enum_data(atom, CGA_ENUM_DATA_CLOCK_DELAY, setting) || setting == 0);
  return setting;
}

// A negative location index means the atom is not at a place block.
bool at_place_block(const CDB_ATOM_NODE* atom) { return static_cast<int>(atom->get_location_index()) >= 0; }

// Placed registers and registers at register-element locations get a clock-delay setting; unplaced
// registers and blocks go through the row-clock path in choose_skew_index and implement.
bool takes_register_path(const CDB_ATOM_NODE* atom) {
  return atom->is_ff() && (at_place_block(atom) || vesk_is_register_element_atom(atom));
}

}  // namespace

VESK_SKEW_OPT_SOLN_GENERATOR::VESK_SKEW_OPT_SOLN_GENERATOR()
    : m_msg_level(cfg_is_on("vesk_skew_opt_trick_debug_msg", false) ? 2 : 3),
      m_enabled(cfg_is_on("vesk_skew_opt_trick", true) && VESK_DESIGN::Get()->get_family() == DEV_FAMILY_MORROWDALE) {
  if (!m_enabled) {
    vesk_print_message(2, "Skew-opt: off (vesk_skew_opt_trick, or a device family without clock skew)");
    return;
  }
  // Its changes are row clocks and settings of the routed design, made and
  // undone through the change manager.
  const VESK_AMU* amu = VESK_AMU::Get();
  // Without the change manager no change could be made or undone, so the generator turns itself
  // off and reports why after the cfg and family checks pass.
  if (!amu || !amu->m_vcm) {
    m_enabled = false;
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SKEW_NOTHING_DONE(
        "Trick skew_opt", "it needs the change manager (after routing, with vesk_use_vcm on)");
  }
}

VESK_APPLY_DRIVER* VESK_SKEW_OPT_SOLN_GENERATOR::create_driver(VESK_APPLY*, CDB_ATOM_OTERM* oterm,
                                                               CDB_ATOM_ITERM* iterm) {
  if (!iterm) return nullptr;
  CDB_ATOM_NODE* atom = iterm->get_my_node();
  if (!atom->is_modifiable() || (oterm && atom == oterm->get_my_node())) return nullptr;
  if (!atom->is_ff() && !is_block(atom)) return nullptr;
  if (atom->is_ff()) {
    if (!CUT_ATOM_UTIL::is_lab_marked_reg(atom) && !CUT_ATOM_UTIL::is_vimo_marked_reg(atom)) return nullptr;
    if (cut_cga_get_bool_data(atom, CGA_BOOL_DATA_FF_BYPASS, false)) return nullptr;
  }
  // The driver carries no data of its own; returning it only admits the sink.
  return new VESK_APPLY_DRIVER();
}

void VESK_SKEW_OPT_SOLN_GENERATOR::generate(VESK_APPLY* engine, VESK_APPLY_DRIVER*,
                                            std::vector<VESK_APPLY_SOLN*>& out) {
  // The solution keeps a pointer to the engine's WNS map and copies it at implement time as the
  // timing baseline.
  if (m_enabled) out.push_back(new VESK_SKEW_OPT_SOLN(&engine->m_wns_map, m_msg_level));
}

VESK_SKEW_OPT_SOLN::VESK_SKEW_OPT_SOLN(const VESK_WNS_MAP* wns_map, int msg_level)
    : m_msg_level(msg_level),
      m_place_db(PLACE_DB::get()),
      m_wns_map(wns_map),
      m_ceiling(vesk_device_has_4skew() ? 4 : 3),
      m_alm_leim_opt(cfg_is_on("vesk_alm_leim_opt", true)),
      m_ram_dsp_row_clock_opt(cfg_is_on("vesk_ram_dsp_row_clock_opt", true)),
      m_two_skew_values(cfg_is_on("vesk_skew_opt_enable_two_skew_values", false)) {}

uint8_t VESK_SKEW_OPT_SOLN::choose_skew_index(CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* sink) const {
  if (takes_register_path(atom)) return choose_register_index(atom);
  if (!m_ram_dsp_row_clock_opt) return NO_INDEX;
  CDB_ATOM_ITERM* clock = vesk_get_skew_clock_iterm(atom, sink);
  if (!clock) return NO_INDEX;
  const LCHIP_VIMO_MANAGER* rows = row_clocks();
  // The block path needs a routed row clock with at least one unused row clock beside it;
  // implement later takes the first unused one. The index is one above the routed delay, with a
  // negative delay counted as 0: a delay of 1 gives index 2, and a delay at or above
  // VESK_BLOCK_ROWCLOCK_CEILING gives NO_INDEX.
  const int rowclock = rows->get_routed_rowclock(clock).first;
  if (rowclock == -1 || rows->get_unused_rowclocks(rowclock).empty()) return NO_INDEX;
  const int delay = std::max(0, rows->get_routed_rowclock_delay(clock));
  return delay >= VESK_BLOCK_ROWCLOCK_CEILING ? NO_INDEX : static_cast<uint8_t>(delay + 1);
}

uint8_t VESK_SKEW_OPT_SOLN::choose_register_index(CDB_ATOM_NODE* atom) const {
  if (!m_alm_leim_opt) return NO_INDEX;
  const int setting = clock_delay_setting(atom);
  uint8_t ceiling = m_ceiling;
  // A register element whose output's first load is neither a block nor a register of wysiwyg type
  // 392 is held to ceiling 3; with no load, the device ceiling stays.
  if (vesk_is_register_element_atom(atom)) {
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
    const CDB_ATOM_ITERM* load = q ? q->get_first_fanout() : nullptr;
    if (const CDB_ATOM_NODE* next = load ? load->get_my_node() : nullptr) {
      const bool keeps = is_block(next) || (next->is_ff() && next->get_wysiwyg_type() == 392);
      if (!keeps) ceiling = 3;
    }
  }
  const uint8_t index = vesk_clock_delay_setting_to_index(setting);
  // An index at or above the ceiling has no setting above it.
  if (index >= ceiling) return NO_INDEX;
  // A register already at a setting steps one index up: index 2 gives 3, and with ceiling 3 an
  // index of 3 gives NO_INDEX. Index 0 instead looks along its clock route for a setting to join.
  if (index != 0) return static_cast<uint8_t>(index + 1);
  return smallest_setting_on_clock_path(atom, ceiling);
}

// Walks the clock route up from the register's clock sink to the first clock element (an id below
// -1), then scans the input ports on the path from there to the source and takes the smallest
// clock-delay index among their atoms. For example, with ceiling 3 and ports at indices 2 and 3 it
// gives 2; with none found, best stays 4, which is above 3, so it gives 1. With no routing it also
// gives 1.
uint8_t VESK_SKEW_OPT_SOLN::smallest_setting_on_clock_path(CDB_ATOM_NODE* atom, uint8_t ceiling) const {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const CDB_RE_ROUTING* routing = design->get_routing();
  const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
  VESK_ASSERT(clock);
  if (!routing) return 1;
  int re_id = routing->get_unaliased_sink_index(clock);
  VESK_ASSERT(re_id != -1);
  // Up to the tile's clock tap.
  while (true) {
    // Aliases are resolved before each id is read; reaching the top without a clock element trips
    // the assert on the parent.
    re_id = routing->resolve_alias(re_id);
    const int gid = routing->get_id(re_id);
    if (gid < -1 && design->get_gid_element_enum(gid) == DEV_ELEMENT_CLOCK) break;
    re_id = routing->get_parent(re_id);
    VESK_ASSERT(re_id != -1);
  }
  uint8_t best = static_cast<uint8_t>(ceiling + 1);
  for (const int element : routing->path_to_source(re_id)) {
    if (routing->get_symbol(element).get_namespace() != ZSYM::INPUT_PORT_NAMESPACE) continue;
    const CDB_ATOM_ITERM* port = routing->get_input_port_iterm(element);
    const CDB_ATOM_NODE* other = port ? port->get_my_node() : nullptr;
    int setting = 0;
    if (!other || !cga_current_interface()->get_enum_data(other, CGA_ENUM_DATA_CLOCK_DELAY, setting)) continue;
    // A setting that is no index (0, or an invalid one such as 3) offers nothing to join.
    const uint8_t index = vesk_clock_delay_setting_to_index(setting);
    if (index == 0) continue;
    // When both are register elements, the first such match on the path is joined at once, without
    // taking the minimum.
    if (vesk_is_register_element_atom(atom) && vesk_is_register_element_atom(other)) return index;
    best = std::min(best, index);
  }
  return best > ceiling ? 1 : best;
}

std::vector<CDB_ATOM_NODE*> VESK_SKEW_OPT_SOLN::collect_clock_delay_group(CDB_ATOM_NODE* atom) const {
  const int setting = clock_delay_setting(atom);
  std::vector<CDB_ATOM_NODE*> group;
  // A register already at a nonzero setting moves together with every register at the same x,y
  // that has that same setting.
  if (setting != 0) {
    for (CDB_ATOM_NODE* other : m_place_db->get_atoms_at(m_place_db->get_xy_from_gid(atom->get_location_index()),
                                                         CDB_ATOM_FF))
      if (clock_delay_setting(other) == setting) group.push_back(other);
    return group;
  }
  // A register element at setting 0 takes itself plus the other register elements in its bcm that
  // already have an index; any other register falls to its ALE group.
  if (vesk_is_register_element_atom(atom)) {
    group.push_back(atom);
    for (CDB_ATOM_NODE* other : m_place_db->get_atoms_in_bcm(atom)) {
      if (other == atom || !other->is_ff() || !vesk_is_register_element_atom(other)) continue;
      if (vesk_clock_delay_setting_to_index(clock_delay_setting(other)) != 0) group.push_back(other);
    }
    return group;
  }
  return collect_ale_registers(atom);
}

std::vector<CDB_ATOM_NODE*> VESK_SKEW_OPT_SOLN::collect_ale_registers(CDB_ATOM_NODE* atom) const {
  const CDB_RE_ROUTING* routing = VESK_DESIGN::Get()->get_routing();
  std::vector<CDB_ATOM_NODE*> list;
  auto listed = [&](const CDB_ATOM_NODE* a) { return std::find(list.begin(), list.end(), a) != list.end(); };
  // Registers whose unrouted clear or enable comes from a register of the group
  // follow it.
  auto add_unrouted_source = [&](const CDB_ATOM_ITERM* input, bool in_group_only) {
    if (!input || !routing || routing->get_sink_index(input) != -1) return;
    const CDB_ATOM_OTERM* source = input->get_source();
    CDB_ATOM_NODE* e = source ? source->get_my_node() : nullptr;
    if (!e || !e->is_ff() || listed(e)) return;
    if (in_group_only && !vesk_same_lab_subloc_group(atom, e)) return;
    list.push_back(e);
  };
  // An in-routing marked register gathers the registers of its first fanout's ALE that share its
  // LAB sub-location group, and it follows their clear or enable sources only within that group.
  if (CUT_ATOM_UTIL::is_vimo_marked_reg(atom)) {
    list.push_back(atom);
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
    const CDB_ATOM_ITERM* first = q ? q->get_first_fanout() : nullptr;
    const CDB_ATOM_NODE* f = first ? first->get_my_node() : nullptr;
    if (!f) return list;
    for (CDB_ATOM_NODE* b : m_place_db->get_ale_atoms_of(f)) {
      if (!b->is_ff()) continue;
      if (vesk_same_lab_subloc_group(atom, b) && !listed(b)) list.push_back(b);
      // When the first fanout uses this register as synchronous clear, the partners' enable is
      // followed; otherwise their clear is followed.
      add_unrouted_source(b->get_input_term_by_type(first->is_used_as(DB_SCLR) ? DB_ENA : DB_SCLR), true);
    }
    return list;
  }
  // Other registers take their half-ALE registers, and they follow unrouted clear and enable
  // sources of the whole ALE without the group check.
  for (CDB_ATOM_NODE* b : m_place_db->get_half_ale_atoms_of(atom))
    if (b->is_ff()) list.push_back(b);
  for (CDB_ATOM_NODE* b : m_place_db->get_ale_atoms_of(atom)) {
    if (!b->is_ff()) continue;
    add_unrouted_source(b->get_input_term_by_type(DB_SCLR), false);
    add_unrouted_source(b->get_input_term_by_type(DB_ENA), false);
  }
  return list;
}

// A higher cost is better here: a baseline of 100 and a new cost of 95 fail as degraded setup.
// Hold is checked only on the flops the incremental STA reports as changed, and with no report the
// worst slack is taken as 0, which passes.
bool VESK_SKEW_OPT_SOLN::check_timing(const VESK_WNS_MAP& baseline) const {
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_WNS_MAP now;
  tdb->get_wns_map(now);
  const int before = vesk_get_wns_cost(baseline);
  const int after = vesk_get_wns_cost(now);
  if (after < before) {
    vesk_log_skew_setup_degraded(m_msg_level, before, after);
    return false;
  }
  const VESK_FLOP_MAP* changed = sta_incr_get_changed_flops();
  const int worst = changed ? tdb->get_worst_hold_slack_of_flops(*changed, true, 0) : 0;
  if (worst < 0) {
    print_at(m_msg_level, vesk_format("Hold failed: %d", worst));
    return false;
  }
  return true;
}

// All members are set first, then the change manager implements them as one change; an empty group
// still runs the implement step, and only VCM_STATUS_SUCCESS counts.
bool VESK_SKEW_OPT_SOLN::set_group_setting(const std::vector<CDB_ATOM_NODE*>& group, int setting) const {
  VESK_AMU* amu = VESK_AMU::Get();
  for (CDB_ATOM_NODE* member : group) amu->set_enum_parameter(member, CGA_ENUM_DATA_CLOCK_DELAY, setting);
  return amu->implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS;
}

bool VESK_SKEW_OPT_SOLN::implement() {
  CDB_ATOM_NODE* atom = m_iterm->get_my_node();
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_TDB_API* tdb = design->m_tdb_api.get();
  VESK_AMU* amu = VESK_AMU::Get();
  if (design->is_vimo_reg(atom) && at_place_block(atom)) {
    const DYGR_PLACE_BLOCK* block = design->m_place_info->get_place_block(atom->get_location_index());
    LAB::LAB_SUBLOCATION_INFO info{};
    // An in-routing register at a place block whose sub-location record has type 4 is declined
    // before anything changes.
    if (block && amu->find_lab_sublocation(block->get_z(), info) && info.type == 4) return false;
  }
  const uint8_t index = choose_skew_index(atom, m_iterm);
  if (index == NO_INDEX) return false;
  // Changed-flop tracking is turned on here when it was off, so check_timing sees the flops this
  // try changes; the failure path turns it off again only when this call started it.
  const bool started_tracking = !tdb->m_track_changed_flops;
  if (started_tracking) tdb->track_changed_flops(true, true);
  // With no pending changes at the checkpoint, returning to it undoes exactly this try, and the
  // baseline is the WNS map before the try.
  VESK_ASSERT(!tdb->has_vcm_pending_changes());
  const uint64_t checkpoint = amu->get_vcm_checkpoint();
  const VESK_WNS_MAP baseline = *m_wns_map;

  bool was_zero = true;
  bool implemented;
  if (takes_register_path(atom)) {
    was_zero = clock_delay_setting(atom) == 0;
    const int setting = vesk_clock_delay_index_to_setting(index);
    std::vector<CDB_ATOM_NODE*> group = collect_clock_delay_group(atom);
    // A target setting of 0 empties the group, so no register is changed.
    if (setting == 0) group.clear();
    implemented = set_group_setting(group, setting);
  } else {
    CDB_ATOM_ITERM* clock = vesk_get_skew_clock_iterm(atom, m_iterm);
    VESK_ASSERT(clock);
    const LCHIP_VIMO_MANAGER* rows = row_clocks();
    // front() has an element because choose_skew_index already required a non-empty list of unused
    // row clocks.
    const int spare = rows->get_unused_rowclocks(rows->get_routed_rowclock(clock).first).front();
    std::vector<const CDB_ATOM_ITERM*> moved;
    implemented = amu->m_vcm->assign_rowclock_to_delay(spare, index) &&
                  amu->m_vcm->move_iterm_to_rowclock(clock, spare, moved);
    amu->open_pending_window();
    tdb->add_tracked_atom(atom);
    // The pending changes are implemented even when the assign or the move failed; the try counts
    // only if all three succeed.
    implemented = amu->implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS && implemented;
  }
  if (implemented && check_timing(baseline)) return true;

  // A register that had no delay, first tried above setting 1, in a LAB with
  // one free clock line: its ALE partners at setting 1 may still gain.
  if (implemented && m_two_skew_values && was_zero && index != 1 && atom->is_ff() && at_place_block(atom)) {
    const auto [x, y] = m_place_db->get_xy_from_gid(atom->get_location_index());
    // The retry goes on top of the first change: the atom keeps its new index while its ALE
    // registers go to setting 1, and it needs exactly one unused LAB clock at the atom's x,y.
    if (row_clocks()->get_num_unused_labclks(x, y) == 1 && set_group_setting(collect_ale_registers(atom), 1) &&
        check_timing(baseline))
      return true;
  }
  // Every failure path, including a failed retry, undoes all changes since the checkpoint and
  // clears the changed-flop list.
  amu->return_to_vcm_checkpoint(checkpoint);
  tdb->reset_changed_flops();
  if (started_tracking) tdb->track_changed_flops(false, false);
  return false;
}
