/*
 * Implements the register moves and copies of "pr_mdup" and the tests that guard them. Each
 * implement runs its cheap tests first, then takes a change-manager checkpoint, changes the
 * netlist through VESK_AMU, implements, and hands the outcome to accept, which commits timing and
 * compares the WNS cost and the hold slack of the changed registers. When accept declines, the
 * solution restores the checkpoint. ALM duplication first makes a trial copy only to find
 * candidate sites, undoes it, then repeats the copy site by site until one is accepted. All
 * solutions share the design and AMU singletons and the timing API's changed-register tracking,
 * which is reset after each try.
 */
#include "dup/vesk_pr_mdup_reg.h"

#include <algorithm>
#include <climits>

#include "apply/vesk_apply.h"
#include "apply/vesk_apply_post_route.h"
#include "cdb/cdb_atom_iterm.h"
#include "dev/dev_element.h"
#include "cdb/cdb_atom_logical_port.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "dev/dev_family.h"
#include "design/vesk_node_kind.h"
#include "dup/vesk_ring_locations.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "hdb/hdb_instance_name.h"
#include "msg/msg.h"
#include "place/place_db.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"
#include "vcm/vcm_util.h"

namespace {

// Physical implementations a copy asks the change manager for.
constexpr int IMPL_NORMAL = 1;
// These values are passed unchanged to duplicate_atom: the move always asks for the in-routing
// one, the duplicate picks by its in_routing flag.
constexpr int IMPL_IN_ROUTING = 401;
// The most connections the reroute check of a copy's data input may touch.
constexpr int REROUTE_LIMIT = 40;

// Used only in messages: the short hierarchical path when the atom has an instance name, else its
// plain name.
std::string hpath(const CDB_ATOM_NODE* atom) {
  const HDB_INSTANCE_NAME* name = atom->get_instance_name();
  return name ? name->get_short_hpath() : atom->get_name();
}

// Called both before and after each implement in this file; it resets only when the mode is not
// already SUPPORTED_MODIFICATIONS.
void reset_incremental_updatability() {
  if (sta_get_incremental_updatability() != STA_INCREMENTAL_UPDATABILITY::SUPPORTED_MODIFICATIONS)
    sta_reset_incremental_updatability();
}

// Opens the pending window before duplicating, then asks for a copy with no name argument and the
// given implementation. A null result is reported as an internal error.
CDB_ATOM_NODE* checked_copy(CDB_ATOM_NODE* reg, int implementation) {
  VESK_AMU* amu = VESK_AMU::Get();
  amu->open_pending_window();
  CDB_ATOM_NODE* copy = amu->m_vcm->duplicate_atom(reg, nullptr, implementation);
  if (!copy) MSG_INTERNAL_ERROR::report("new_atom != nullptr", "VESK", __FILE__, __LINE__);
  return copy;
}

// Holds the copy's data input as stable handles rather than a raw pointer. accept turns them back
// into input terms after the implement, before any reroute. The list is empty when the copy has no
// data input.
std::vector<CDB_ATOM_LOGICAL_PORT> data_handles(CDB_ATOM_NODE* copy) {
  std::vector<CDB_ATOM_ITERM*> data;
  if (CDB_ATOM_ITERM* d = copy->get_input_term_by_type(DB_DATA_IN)) data.push_back(d);
  return VCM_UTIL::get_all_stable_iterms(data);
}

}  // namespace

// The sink is detached through the AMU and every other input sharing its routed pin through the
// change manager with the AMU's disconnect mode; each connection is then given the copy's register
// output as its source.
CDB_ATOM_NODE* vesk_pr_duplicate_register(CDB_ATOM_NODE* reg, CDB_ATOM_ITERM* sink, bool in_routing) {
  VESK_AMU* amu = VESK_AMU::Get();
  // Read before any change, so the list matches the routing as it is.
  const std::vector<CDB_ATOM_ITERM*> shared = VESK_DESIGN::Get()->get_shared_tlp_iterms(sink);
  CDB_ATOM_NODE* copy = checked_copy(reg, in_routing ? IMPL_IN_ROUTING : IMPL_NORMAL);
  CDB_ATOM_OTERM* out = copy->get_output_term_by_type(DB_REG_OUT);
  VCM_CONNECTION connection = amu->diconnect_iterm_vcm(sink);
  connection.set_source(out);
  amu->m_vcm->connect(connection);
  for (CDB_ATOM_ITERM* other : shared) {
    VCM_CONNECTION moved = amu->m_vcm->disconnect(other, amu->m_vcm_disconnect_mode);
    moved.set_source(out);
    amu->m_vcm->connect(moved);
  }
  // Only local fanout counts. If any output of reg still has a local load after the moves, reg
  // stays and the design keeps both registers.
  const bool has_load = std::any_of(reg->oterms().begin(), reg->oterms().end(),
                                    [](const CDB_ATOM_OTERM* o) { return o->has_fanout(CDB_TRAVERSE::LOCAL); });
  if (!has_load) amu->delete_atom(reg);
  return copy;
}

CDB_ATOM_NODE* vesk_pr_move_register_to_vimo(CDB_ATOM_NODE* reg) {
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* copy = checked_copy(reg, IMPL_IN_ROUTING);
  // The loads are taken after the copy exists: the copy's data input, fed by
  // `reg` like `reg`'s own, moves too, so the copy feeds itself and `reg` is
  // left without a load.
  CDB_ATOM_OTERM* old_out = reg->get_output_term_by_type(DB_REG_OUT);
  // The load list is a snapshot taken before any source changes, so the walk does not depend on
  // the fanout as it is being rewired.
  const std::vector<CDB_ATOM_ITERM*> loads(old_out->fanout(CDB_TRAVERSE::LOCAL).begin(),
                                           old_out->fanout(CDB_TRAVERSE::LOCAL).end());
  // A register with no local loads skips the rewiring, but it is still deleted below.
  if (!loads.empty()) amu->change_iterms_source(loads, copy->get_output_term_by_type(DB_REG_OUT));
  amu->delete_atom(reg);
  return copy;
}

// All four must hold. The port test means a driver reached through any output other than
// DB_REG_OUT is refused even when the atom itself is a movable register.
bool VESK_PR_REG_SOLN_BASE::passes_register_test() const {
  const CDB_ATOM_NODE* reg = m_oterm->get_my_node();
  return VESK_DESIGN::Get()->is_movable_register(reg) && !vesk_is_bypassed_ff(reg) && reg->is_modifiable() &&
         m_oterm->get_port_type() == DB_REG_OUT;
}

// An atom with no inputs fails at once. Unconnected inputs that are not tied to a constant are
// ignored.
bool VESK_PR_REG_SOLN_BASE::passes_input_test() const {
  const CDB_ATOM_NODE* reg = m_oterm->get_my_node();
  if (reg->iterms().begin() == reg->iterms().end()) return false;
  bool data = false, clock = false;
  for (const CDB_ATOM_ITERM* iterm : reg->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
    if (!source && !iterm->is_vcc_or_gnd()) continue;
    const int port = iterm->get_port_type();
    // The data input counts only when it is not a constant and has a local source whose atom is
    // not hierarchical. Any other connected input fails the test: a constant-tied data input, a
    // non-global clock, or an ENA or SCLR. For example, D plus a global clock plus a connected ENA
    // returns false when the loop reaches ENA.
    if (port == DB_DATA_IN && !iterm->is_vcc_or_gnd() && source && !cdb_is_hierarchical(source->get_my_node()))
      data = true;
    else if (port == DB_CLOCK && iterm->is_global())
      clock = true;
    else
      return false;
  }
  // Both the data input and the clock must have been seen, so a register whose only connection is
  // a global clock fails.
  return data && clock;
}

// Families other than DEV_FAMILY_MORROWDALE always pass; otherwise the answer is
// vesk_get_power_up's return value, and the level it writes to `high` is not used.
bool VESK_PR_REG_SOLN_BASE::power_up_allows_vimo() const {
  if (VESK_DESIGN::Get()->get_family() != DEV_FAMILY_MORROWDALE) return true;
  bool high = false;
  return vesk_get_power_up(m_oterm->get_my_node(), high);
}

// Requires both the same parent netlist and that the sink's flattened source is this solution's
// own output term.
bool VESK_PR_REG_SOLN_BASE::sink_is_driven_here() const {
  return m_iterm->get_my_node()->get_parent_netlist() == m_oterm->get_my_node()->get_parent_netlist() &&
         m_iterm->get_source(CDB_TRAVERSE::FLATTEN) == m_oterm;
}

bool VESK_PR_REG_SOLN_BASE::accept(int status, int baseline, int sink_slack,
                                   const std::vector<CDB_ATOM_LOGICAL_PORT>& data, const std::string& success,
                                   const std::string& reroute_success) const {
  if (status != VCM_STATUS_SUCCESS) return false;
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // Commits pending timing changes before reading the WNS map. The cost goes back through the
  // reference so the messages can show it. With no changed-register map, hold counts as 0, which
  // passes.
  auto passes = [&](int& cost) {
    tdb->commit_changes();
    VESK_WNS_MAP now;
    tdb->get_wns_map(now);
    cost = vesk_get_wns_cost(now);
    const VESK_FLOP_MAP* flops = tdb->get_changed_flops(false);
    const int hold = flops ? tdb->get_worst_hold_slack_of_flops(*flops, true, 0) : 0;
    return cost >= baseline && hold >= 0;
  };
  // Starts at the baseline so that the value is defined if the first check does not pass.
  int cost = baseline;
  if (passes(cost)) {
    vesk_print_message(m_msg_level, "%s", success.c_str());
    vesk_print_message(m_msg_level, "before wns %d after wns %d ", baseline, cost);
    return true;
  }
  // A copy that hurts hold or setup may still pay with its data input rerouted.
  const std::vector<CDB_ATOM_ITERM*> inputs = VCM_UTIL::get_iterms_from_stable_iterms(data);
  // A failed reroute returns false without a second timing check; the caller then restores its
  // checkpoint, which also undoes the reroute attempt.
  if (!VESK_AMU::Get()->reroute_iterms(sink_slack, inputs, REROUTE_LIMIT) || !passes(cost)) return false;
  vesk_print_message(m_msg_level, "%s", reroute_success.c_str());
  vesk_print_message(m_msg_level, "before wns %d after wns %d ", baseline, cost);
  return true;
}

bool VESK_PR_REG_SOLN_BASE::try_vimo(CDB_ATOM_NODE* (*change)(CDB_ATOM_NODE*, CDB_ATOM_ITERM*), const char* success,
                                     const char* failure) {
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // The baseline is computed from a copy of the engine's map taken before any change.
  const int baseline = vesk_get_wns_cost(VESK_WNS_MAP(*m_wns_map));
  // Both scopes end on every return path, so tracking and the disconnect flag go back to their
  // earlier state whether the change is kept or undone.
  VESK_FLOP_TRACKING_SCOPE tracking(tdb);
  VESK_DISCONNECT_FLAG_SCOPE disconnect(true);
  // Read before the change because afterwards the sink is driven by the copy; this is the slack
  // the reroute in accept works under.
  const int sink_slack = tdb->get_iterm_worst_slack(m_iterm);
  // The checkpoint must come before `change`, so that restoring it removes the copy, the rewiring
  // and any deletion of the original register together.
  const uint64_t checkpoint = amu->get_vcm_checkpoint();
  CDB_ATOM_NODE* copy = change(m_oterm->get_my_node(), m_iterm);
  const std::vector<CDB_ATOM_LOGICAL_PORT> data = data_handles(copy);
  reset_incremental_updatability();
  const VCM_RESULT result = amu->implement_vcm_changes(nullptr);
  // The same text is passed as both messages, so a kept change prints the same line whether or not
  // a reroute was needed.
  const bool accepted = accept(result.status, baseline, sink_slack, data, success, success);
  if (!accepted) {
    vesk_print_message(m_msg_level, "%s", failure);
    amu->restore_vcm_checkpoint(checkpoint);
  }
  // Runs on both paths, after either a kept change or a restore, so the next solution starts with
  // fresh changed-register tracking.
  reset_incremental_updatability();
  tdb->reset_changed_flops();
  return accepted;
}

// The tests run cheapest first; any failure returns false before a checkpoint is taken or anything
// changes.
bool VESK_PR_VIMO_DUP_SOLN::implement() {
  if (!passes_register_test() || !sink_is_driven_here() || !passes_input_test() || !power_up_allows_vimo())
    return false;
  vesk_print_message(m_msg_level, "try_dup_reg_to_vimo %s", hpath(m_oterm->get_my_node()).c_str());
  // The lambda fixes in_routing to true so that vesk_pr_duplicate_register fits the two-argument
  // signature try_vimo expects.
  return try_vimo([](CDB_ATOM_NODE* reg, CDB_ATOM_ITERM* sink) { return vesk_pr_duplicate_register(reg, sink, true); },
                  "implement_dup_vimo find a better solution", "implement_dup_vimo didnt find_a_better solution \n");
}

bool VESK_PR_VIMO_MOVE_SOLN::implement() {
  CDB_ATOM_NODE* reg = m_oterm->get_my_node();
  // A limit of 0 or less turns this test off; with the default 40, a register with 41 flattened
  // fanouts is skipped.
  if (m_fanout_limit > 0 && m_oterm->count_flatten_fanouts() > m_fanout_limit) {
    vesk_print_message(m_msg_level, "Skipping atom %d as it has more than %d fanouts\n", reg->get_id(), m_fanout_limit);
    return false;
  }
  // Only a self-feeding register qualifies: the critical sink must be an input of the register
  // that drives it.
  if (!passes_register_test() || m_iterm->get_my_node() != reg) return false;
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // The move is tried only when the register's own input is strictly worse than its output; for
  // example, input -80 against output -20 goes on, and equal slacks stop here.
  if (tdb->get_iterm_worst_slack(m_iterm) >= tdb->get_oterm_worst_slack(m_oterm) || !passes_input_test()) return false;
  // Every flattened load must be modifiable and no local load may be a port, because the move
  // rewires all loads of the register.
  for (const CDB_ATOM_ITERM* load : m_oterm->fanout(CDB_TRAVERSE::FLATTEN))
    if (!load->get_my_node()->is_modifiable()) return false;
  for (const CDB_ATOM_ITERM* load : m_oterm->fanout(CDB_TRAVERSE::LOCAL))
    if (load->get_my_node()->is_port()) return false;
  if (!power_up_allows_vimo()) return false;
  vesk_print_message(m_msg_level, "try_move_reg_to_vimo %s", hpath(reg).c_str());
  // The sink argument is ignored: the move takes every load, not just the critical one.
  return try_vimo([](CDB_ATOM_NODE* r, CDB_ATOM_ITERM*) { return vesk_pr_move_register_to_vimo(r); },
                  "implement_move_vimo find a better solution", "implement_move_vimo didnt find_a_better solution \n");
}

// Without a setting, rings reach 3 steps, at most 10 sites are tried, and RAM and LUTRAM sinks are
// refused.
VESK_PR_REG_DUP_SOLN::VESK_PR_REG_DUP_SOLN(VESK_WNS_MAP* wns_map, int msg_level)
    : VESK_PR_REG_SOLN_BASE(wns_map, msg_level),
      m_dist_try(cfg_get_int_value("vesk_pr_dup_dist_try", 3)),
      m_max_locations_try(cfg_get_int_value("vesk_pr_dup_max_locations_try", 10)),
      m_dst_ram_lutram(cfg_is_on("vesk_pr_dup_dst_ram_lutram", false)) {}

// A source whose atom has no eplace location is left out, so the result can be empty; a global
// input is never added.
std::vector<std::pair<int, int>> VESK_PR_REG_DUP_SOLN::collect_fanin_locations(const CDB_ATOM_NODE* reg) const {
  std::vector<std::pair<int, int>> points;
  for (const CDB_ATOM_ITERM* iterm : reg->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    int x = 0, y = 0;
    if (source && !iterm->is_global() && source->get_my_node()->get_eplace_location(x, y)) points.emplace_back(x, y);
  }
  return points;
}

// The box spans the sink and every fan-in point, and the rings are centred on its integer
// midpoint. Example: sink (10,4) with fan-in (2,8) and (6,0) gives x 2..10 and y 0..8, so the
// centre is (6,4). The register's own location is only printed.
std::vector<unsigned> VESK_PR_REG_DUP_SOLN::collect_alm_register_locations(const CDB_ATOM_NODE* reg,
                                                                           const CDB_ATOM_NODE* copy,
                                                                           const CDB_ATOM_ITERM* sink) const {
  const PLACE_DB* db = PLACE_DB::get();
  const auto [rx, ry] = db->get_xy_from_gid(reg->get_location_index());
  vesk_print_message(m_msg_level, "base location in %d %d", rx, ry);
  std::vector<unsigned> gids;
  const CDB_ATOM_NODE* sink_atom = sink->get_my_node();
  // An unplaced sink gives an empty list, so implement then tries no site and returns false.
  if (sink_atom->get_location_index() == DEV_ILLEGAL_GLOBAL_ID) return gids;
  const auto [sx, sy] = db->get_xy_from_gid(sink_atom->get_location_index());
  const std::vector<std::pair<int, int>> fanin = collect_fanin_locations(reg);
  vesk_print_message(m_msg_level, "num of fanin locations %zu", fanin.size());
  int xmin = sx, xmax = sx, ymin = sy, ymax = sy;
  for (const auto& [x, y] : fanin) {
    xmin = std::min(xmin, x), xmax = std::max(xmax, x);
    ymin = std::min(ymin, y), ymax = std::max(ymax, y);
  }
  VESK_AMU* amu = VESK_AMU::Get();
  // No atom is passed to the ring search here, unlike the placement adjustment solution.
  for (const auto& [x, y] : vesk_collect_ring_locations((xmin + xmax) / 2, (ymin + ymax) / 2, m_dist_try, nullptr)) {
    // Checked before each ring point, so the list never exceeds m_max_locations_try; a limit of 0
    // or less gives an empty list.
    if (static_cast<int>(gids.size()) >= m_max_locations_try) break;
    const std::vector<std::pair<unsigned, int>> found =
        amu->find_all_locations_at_xy(copy, {static_cast<unsigned>(x), static_cast<unsigned>(y)});
    if (found.empty()) continue;
    // Of the sites found at a point, the one with the smallest second value is kept; on a tie,
    // min_element returns the first.
    gids.push_back(std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first);
  }
  vesk_print_message(m_msg_level, "location tried in alm dup %zu", gids.size());
  return gids;
}

bool VESK_PR_REG_DUP_SOLN::implement() {
  CDB_ATOM_NODE* reg = m_oterm->get_my_node();
  // The sink must sit in the register's own netlist; a copy is never made across netlists.
  if (!passes_register_test() || m_iterm->get_my_node()->get_parent_netlist() != reg->get_parent_netlist()) return false;
  const CDB_ATOM_NODE* sink_atom = m_iterm->get_my_node();
  if (!m_dst_ram_lutram && (sink_atom->is_ram() || sink_atom->is_lutram())) return false;
  // Only a sink that the register itself drives after flattening is taken.
  if (m_iterm->get_source(CDB_TRAVERSE::FLATTEN) != m_oterm) return false;
  const std::string path = hpath(reg);
  vesk_print_message(m_msg_level, "Try dup alm reg %s ", path.c_str());
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  const int baseline = vesk_get_wns_cost(VESK_WNS_MAP(*m_wns_map));
  VESK_DISCONNECT_FLAG_SCOPE disconnect(true);
  const int sink_slack = tdb->get_iterm_worst_slack(m_iterm);
  VESK_FLOP_TRACKING_SCOPE tracking(tdb);
  // Read once, before any try: every try writes back the same power-up.
  bool high = false;
  const bool dont_care = vesk_get_power_up(reg, high);
  const int fanout = m_oterm->count_flatten_fanouts();
  std::vector<unsigned> gids;
  {
    // The trial copy exists only so that find_all_locations_at_xy can ask where a copy of this
    // kind fits; it is undone right away, and nothing of it is kept.
    const uint64_t checkpoint = amu->get_vcm_checkpoint();
    const CDB_ATOM_NODE* trial = vesk_pr_duplicate_register(reg, m_iterm, false);
    gids = collect_alm_register_locations(reg, trial, m_iterm);
    amu->restore_vcm_checkpoint(checkpoint);
    reset_incremental_updatability();
  }
  bool accepted = false;
  // Sites are tried in list order. accepted is overwritten by each try, and the loop stops at the
  // first true, so the result is true only when some site was kept.
  for (const unsigned gid : gids) {
    // Each try must start with nothing pending: an earlier try either broke out of the loop when
    // kept or was restored.
    if (tdb->has_vcm_pending_changes())
      MSG_INTERNAL_ERROR::report("!m_tdb_api->has_vcm_pending_changes()", "VESK", __FILE__, __LINE__);
    const uint64_t checkpoint = amu->m_vcm->get_checkpoint_id();
    tdb->reset_changed_flops();
    // The power-up read before the loop is written back on every try.
    amu->set_power_up_vcm(reg, high, dont_care);
    CDB_ATOM_NODE* copy = vesk_pr_duplicate_register(reg, m_iterm, false);
    const std::vector<CDB_ATOM_LOGICAL_PORT> data = data_handles(copy);
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
      MSG_INTERNAL_ERROR::report("gid != DEV_ILLEGAL_GLOBAL_ID", "VESK", __FILE__, __LINE__);
    // Pins the copy to the chosen site before the change manager implements it.
    amu->set_gid(copy, gid, false);
    const VCM_RESULT result = amu->implement_vcm_changes(nullptr);
    accepted = accept(result.status, baseline, sink_slack, data,
                      vesk_format("implement_dup_alm_reg find a better solution: %s fanout: %d", path.c_str(), fanout),
                      vesk_format("implement_dup_alm_reg find a better solution of fanout: %d", fanout));
    if (!accepted) {
      vesk_print_message(m_msg_level, "implement_dup_alm_reg didnt find_a_better solution \n");
      amu->restore_vcm_checkpoint(checkpoint);
    }
    reset_incremental_updatability();
    if (accepted) break;
  }
  // Also resets the tracking left by the last try when the list was empty or every site failed.
  tdb->reset_changed_flops();
  return accepted;
}
