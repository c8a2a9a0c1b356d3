/*
 * Tries to improve a routed driver's timing by relocating its ALM group within its LAB. The group
 * is the driver plus registers fed over unrouted connections. Each member must pass an eligibility
 * test, whose result is cached per atom id in the attempt table. Moves into empty slots come
 * first; their leftover attempt budget then goes to single-atom or whole-ALE swaps. Each try is
 * applied through VCM and kept only if local slack rises, WNS cost does not fall and changed
 * registers keep hold slack at or above zero. Otherwise the stage's checkpoint is restored. A
 * failed rotation marks the driver ineligible.
 */
#include "roll/vesk_pr_alm_rot.h"

#include <algorithm>
#include <climits>

#include "apply/vesk_apply.h"
#include "apply/vesk_apply_post_route.h"
#include "cdb/cdb_atom_iterm.h"
#include "dev/dev_element.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cut/cut_atom_util.h"
#include "design/vesk_node_kind.h"
#include "dev/dygr_place_info.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "msg/msg.h"
#include "place/place_db.h"
#include "postroute/vesk_atom_budgets.h"
#include "redb/cdb_re_routing.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {

constexpr int OP_DUPLICATE = 7;
constexpr int OP_ALM_CHANGE = 42;
// The register inputs through which LAB-level in-routing or fixed registers
// feed an ALE: the synchronous clear, and a port this netlist does not have.
constexpr int LAB_REGISTER_PORTS[] = {DB_SCLR, 3242};
// Symbol namespace of atom input ports in the routing database.
constexpr int INPUT_PORT_NAMESPACE = 8;

// Without a routing database, every input counts as unrouted.
bool unrouted(const CDB_ATOM_ITERM* iterm) {
  const CDB_RE_ROUTING* routing = VESK_AMU::Get()->m_routing;
  return !routing || routing->get_sink_index(iterm) == -1;
}

bool refused(CDB_ATOM_NODE* atom, int op) {
  VESK_MOD_CHECK request;
  request.op = op;
  return VESK_DESIGN::Get()->cannot_modify_node(atom, request);
}

// Only a location index below -1 counts; -1 itself does not.
bool in_routing_fabric(const CDB_ATOM_NODE* atom) {
  const int gid = static_cast<int>(atom->get_location_index());
  return gid < -1;
}

// min(setup margin, worst hold slack) of an atom: how much it can give.
int atom_key(const CDB_ATOM_NODE* atom, const VESK_WNS_MAP& baseline) {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  return std::min(tdb->get_atom_margin(atom, baseline), tdb->get_atom_worst_hold_slack(atom, true, INT_MIN));
}

}  // namespace

// Registers come first, then comb atoms, then in-routing registers. The pointers stay valid only
// while the group is unchanged.
std::vector<const VESK_ALM_SLOT*> VESK_ALM_GROUP::slots() const {
  std::vector<const VESK_ALM_SLOT*> all;
  for (const auto* list : {&m_registers, &m_comb_atoms, &m_vimo_registers})
    for (const VESK_ALM_SLOT& slot : *list) all.push_back(&slot);
  return all;
}

// An unplaced atom (negative index), one without a place block, or a z missing from the table
// finds nothing, and info is left untouched.
bool vesk_find_sublocation(const CDB_ATOM_NODE* atom, const VESK_LAB_SUBLOCATIONS& table,
                           LAB::LAB_SUBLOCATION_INFO& info) {
  const int gid = static_cast<int>(atom->get_location_index());
  const DYGR_PLACE_BLOCK* block = gid >= 0 ? VESK_DESIGN::Get()->m_place_info->get_place_block(unsigned(gid)) : nullptr;
  if (!block) return false;
  const auto it = table.lower_bound(block->get_z());
  if (it == table.end() || it->first != block->get_z()) return false;
  info = it->second;
  return true;
}

bool VESK_ALM_GROUP::add_atom(CDB_ATOM_NODE* atom, const VESK_LAB_SUBLOCATIONS& table) {
  LAB::LAB_SUBLOCATION_INFO info{};
  if (!vesk_find_sublocation(atom, table, info)) return false;
  if (VESK_DESIGN::Get()->is_vimo_reg(atom)) {
    m_vimo_registers.push_back({atom, info});
  } else if (atom->is_ff()) {
    m_registers.push_back({atom, info});
    // A register pulls in the source of each unrouted input not yet held, recursively. A source
    // the table cannot place is left out, while the register stays.
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
      const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
      if (source && unrouted(iterm) && !contains(source->get_my_node())) add_atom(source->get_my_node(), table);
    }
  } else {
    m_comb_atoms.push_back({atom, info});
  }
  return true;
}

// Only the list the atom's kind would sit in is searched, so classification must match add_atom's.
bool VESK_ALM_GROUP::contains(const CDB_ATOM_NODE* atom) const {
  const std::vector<VESK_ALM_SLOT>& list = VESK_DESIGN::Get()->is_vimo_reg(atom) ? m_vimo_registers
                                           : atom->is_ff()                        ? m_registers
                                                                                  : m_comb_atoms;
  return std::any_of(list.begin(), list.end(), [atom](const VESK_ALM_SLOT& s) { return s.m_atom == atom; });
}

VESK_ALM_GROUP vesk_collect_alm_group(CDB_ATOM_NODE* atom, const PLACE_DB* place_db,
                                      const VESK_LAB_SUBLOCATIONS& table) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const std::vector<CDB_ATOM_NODE*> ale = place_db->get_ale_atoms_of(atom);
  VESK_ALM_GROUP group;
  group.add_atom(atom, table);
  // Passes repeat until none adds a register. A register whose unrouted data comes from a group
  // member (an in-routing register or an atom of this ALE) joins, so chains join whatever order
  // the ALE lists them in. If the driver itself has no table entry, the group stays empty.
  for (bool grew = true; grew;) {
    grew = false;
    for (CDB_ATOM_NODE* other : ale) {
      if (other == atom || !other->is_ff() || group.contains(other)) continue;
      const CDB_ATOM_ITERM* data = other->get_input_term_by_type(DB_DATA_IN);
      const CDB_ATOM_OTERM* source = data ? data->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
      if (!source || !unrouted(data)) continue;
      const CDB_ATOM_NODE* from = source->get_my_node();
      const bool near = design->is_vimo_reg(from) || std::find(ale.begin(), ale.end(), from) != ale.end();
      if (near && group.contains(from) && group.add_atom(other, table)) grew = true;
    }
  }
  return group;
}

bool vesk_collect_ale_contents(CDB_ATOM_NODE* atom, const PLACE_DB* place_db, const VESK_LAB_SUBLOCATIONS& table,
                               VESK_ALM_GROUP& contents) {
  // contents is reset first, and after a false return it holds only what was collected so far.
  contents = {};
  for (CDB_ATOM_NODE* member : place_db->get_ale_atoms_of(atom)) {
    LAB::LAB_SUBLOCATION_INFO info{};
    if (!vesk_find_sublocation(member, table, info)) return false;
    if (!member->is_ff()) {
      contents.m_comb_atoms.push_back({member, info});
      continue;
    }
    contents.m_registers.push_back({member, info});
    // For each listed port, an unrouted source that is a vimo-marked or fixed register, placed,
    // and not yet listed joins as an in-routing register. It must have its own table entry, or the
    // whole collection fails.
    for (const int port : LAB_REGISTER_PORTS) {
      const CDB_ATOM_ITERM* iterm = member->get_input_term_by_type(port);
      const CDB_ATOM_OTERM* source = iterm ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
      if (!source || !unrouted(iterm)) continue;
      CDB_ATOM_NODE* from = source->get_my_node();
      const bool lab_register = CUT_ATOM_UTIL::is_vimo_marked_reg(from) || vesk_is_fixed_register(from);
      const bool listed = std::any_of(contents.m_vimo_registers.begin(), contents.m_vimo_registers.end(),
                                      [from](const VESK_ALM_SLOT& s) { return s.m_atom == from; });
      if (!lab_register || listed || static_cast<int>(from->get_location_index()) < 0) continue;
      LAB::LAB_SUBLOCATION_INFO own{};
      if (!vesk_find_sublocation(from, table, own)) return false;
      contents.m_vimo_registers.push_back({from, own});
    }
  }
  return true;
}

VESK_PR_ALM_ROT_SOLN::VESK_PR_ALM_ROT_SOLN(VESK_WNS_MAP* wns_map, VESK_ALM_ROT_ATTEMPTS* attempts, unsigned msg_level)
    : m_fanout_limit(cfg_get_int_value("vesk_pr_alm_rot_fanout_limit", 50)),
      m_attempts(cfg_get_int_value("vesk_pr_alm_rot_attempts", 3)),
      m_allow_vimo_on_input(cfg_is_on("vesk_pr_alm_rot_allow_vimo_on_input", false)),
      m_allow_vimo_on_output(cfg_is_on("vesk_pr_alm_rot_allow_vimo_on_output", false)),
      m_msg_level(msg_level),
      m_place_db(PLACE_DB::get()),
      m_wns_map(wns_map),
      m_attempt_table(attempts) {
  // The place database is required; a missing one is an internal error.
  if (!m_place_db) MSG_INTERNAL_ERROR::report("m_place_db != nullptr", "VESK", __FILE__, __LINE__);
}

// A missing timing cell or a refused ALM change is checked on every call and never cached.
bool VESK_PR_ALM_ROT_SOLN::is_eligible(CDB_ATOM_NODE* atom) {
  if (!atom) return false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!design->m_tdb_api->m_tdb_netlist->get_cell_from_atom_id(static_cast<int>(atom->get_id()))) return false;
  if (refused(atom, OP_ALM_CHANGE)) return false;
  const auto known = m_attempt_table->find(atom->get_id());
  // A cached answer wins, including the false that implement stores after a failed rotation.
  if (known != m_attempt_table->end()) return known->second.m_eligible;
  auto compute = [&] {
    if ((!atom->is_lcell_comb() && !atom->is_ff()) || vesk_is_arith_lcell(atom)) return false;
    if (m_fanout_limit > 0)
      for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        if (oterm->has_fanout_greater_than(m_fanout_limit)) return false;
    if (refused(atom, OP_DUPLICATE)) return false;
    if (!m_allow_vimo_on_input)
      for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (source && in_routing_fabric(source->get_my_node())) return false;
      }
    // An atom whose outputs reach no in-fabric load is eligible without counting routes.
    bool feeds_fabric = false;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
      for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
        feeds_fabric = feeds_fabric || in_routing_fabric(load->get_my_node());
    if (!feeds_fabric) return true;
    if (!m_allow_vimo_on_output) return false;
    if (m_fanout_limit <= 0) return true;
    // The input ports met along the routing of each output, one per run of
    // records naming the same input.
    const CDB_RE_ROUTING* routing = VESK_AMU::Get()->m_routing;
    // Consecutive records naming the same input count once. Records naming inputs p, p, q, p count
    // 3, and the last input seen restarts with each output.
    int count = 0;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
      const int index = routing ? routing->get_source_index(oterm) : -1;
      if (index < 0) continue;
      const CDB_ATOM_ITERM* last = nullptr;
      for (const int record : routing->path_to_source(index)) {
        if (routing->get_symbol(record).get_namespace() != INPUT_PORT_NAMESPACE) continue;
        const CDB_ATOM_ITERM* iterm = routing->get_input_port_iterm(record);
        if (iterm == last) continue;
        last = iterm;
        ++count;
      }
    }
    return count <= m_fanout_limit;
  };
  const bool eligible = compute();
  (*m_attempt_table)[atom->get_id()] = {eligible, 0};
  return eligible;
}

VCM_IMPLEMENT_ARGS VESK_PR_ALM_ROT_SOLN::build_implement_args(const VESK_ALM_GROUP& group) const {
  VCM_IMPLEMENT_ARGS args;
  for (const auto* list : {&group.m_comb_atoms, &group.m_registers, &group.m_vimo_registers})
    for (const VESK_ALM_SLOT& slot : *list) vesk_add_atom_delay_budgets(slot.m_atom, m_fanout_limit, m_engine->m_wns_map, args);
  return args;
}

// m_oterm and m_iterm must be set before any stage is begun or tried.
int VESK_PR_ALM_ROT_SOLN::local_slack() const {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  return std::min(tdb->get_oterm_worst_slack(m_oterm), tdb->get_iterm_worst_slack(m_iterm));
}

VESK_PR_ALM_ROT_SOLN::STAGE VESK_PR_ALM_ROT_SOLN::begin_stage(const VESK_ALM_GROUP& group) const {
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // No VCM changes may be pending. Changes are committed before the checkpoint, slack and baseline
  // map are captured, so restore returns to committed timing.
  if (tdb->has_vcm_pending_changes())
    MSG_INTERNAL_ERROR::report("!m_tdb_api->has_vcm_pending_changes()", "VESK", __FILE__, __LINE__);
  tdb->commit_changes();
  return {VESK_AMU::Get()->m_vcm->get_checkpoint_id(), *m_wns_map, local_slack(), build_implement_args(group)};
}

std::pair<int, bool> VESK_PR_ALM_ROT_SOLN::try_placement(const STAGE& stage) const {
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  VCM_IMPLEMENT_ARGS args = stage.args;
  const VCM_RESULT result = VESK_AMU::Get()->implement_vcm_changes(&args);
  const int status = result.status;
  if (status != VCM_STATUS_SUCCESS) return {status, false};
  VESK_WNS_MAP now;
  tdb->get_wns_map(now);
  const int slack = local_slack();
  // Local slack must rise strictly: -50 to -50 is refused, -50 to -40 passes.
  if (slack <= stage.local_slack) {
    vesk_print_message(int(m_msg_level), "Local WNS did not improve: %d --> %d", stage.local_slack, slack);
    return {status, false};
  }
  const int before = vesk_get_wns_cost(stage.baseline), after = vesk_get_wns_cost(now);
  if (after < before) {
    vesk_print_message(int(m_msg_level), "Setup degraded: %d --> %d", before, after);
    return {status, false};
  }
  const VESK_FLOP_MAP* flops = tdb->get_changed_flops(false);
  // With no changed registers, hold counts as 0 and passes.
  const int hold = flops ? tdb->get_worst_hold_slack_of_flops(*flops, true, 0) : 0;
  if (hold < 0) {
    vesk_print_message(int(m_msg_level), "Hold failed: %d", hold);
    return {status, false};
  }
  return {status, true};
}

void VESK_PR_ALM_ROT_SOLN::restore(const STAGE& stage) const {
  VESK_AMU::Get()->return_to_vcm_checkpoint(stage.checkpoint);
  VESK_DESIGN::Get()->m_tdb_api->reset_changed_flops();
}

// DEV_ILLEGAL_GLOBAL_ID unplaces the atom. A refused place changes nothing.
bool VESK_PR_ALM_ROT_SOLN::place(CDB_ATOM_NODE* atom, unsigned gid, bool vimo) const {
  // A site another atom still holds (one outside the moved ALEs) is no place.
  const CDB_ATOM_NODE* holder = gid == DEV_ILLEGAL_GLOBAL_ID ? nullptr : m_place_db->get_atom(gid);
  if (holder && holder != atom) return false;
  VESK_AMU::Get()->set_gid(atom, gid, vimo);
  return true;
}

unsigned VESK_PR_ALM_ROT_SOLN::slot_gid(int x, int y, const LAB::LAB_SUBLOCATION_INFO& own,
                                        const LAB::LAB_SUBLOCATION_INFO& anchor) const {
  LAB::LAB_SUBLOCATION_INFO record = own;
  // The atom keeps its offset from the anchor. Anchor z 10 at position 2 and own position 4 give z
  // 12.
  record.z = anchor.z - anchor.position + own.position;
  return VESK_AMU::Get()->sublocation_gid(x, y, record);
}

bool VESK_PR_ALM_ROT_SOLN::vimo_slot_gid(int x, int y, int ale, const LAB::LAB_SUBLOCATION_INFO& own,
                                         unsigned& gid) const {
  // Keyed by the ALE index, the half and the type; a missing entry means the target ALE has no
  // slot for this register.
  const auto it = m_vimo_slots.find({ale, own.half, own.type});
  if (it == m_vimo_slots.end()) return false;
  LAB::LAB_SUBLOCATION_INFO record = own;
  record.z = it->second;
  gid = VESK_AMU::Get()->sublocation_gid(x, y, record);
  return true;
}

std::pair<bool, int> VESK_PR_ALM_ROT_SOLN::move_to_empty_slots(const VESK_ALM_GROUP& group) {
  // Size 1 is a lone register or comb atom; in-routing registers are in no other way here.
  if (group.size() == 1) {
    CDB_ATOM_NODE* atom = group.m_registers.empty() ? group.m_comb_atoms.front().m_atom : group.m_registers.front().m_atom;
    const unsigned home = atom->get_location_index();
    const auto [x, y] = m_place_db->get_xy_from_gid(home);
    const STAGE stage = begin_stage(group);
    // The atom is unplaced before the search so that its own site is not held by it; its home is
    // skipped below.
    place(atom, DEV_ILLEGAL_GLOBAL_ID, false);
    std::vector<std::pair<unsigned, int>> free =
        VESK_AMU::Get()->find_all_locations_at_xy(atom, {static_cast<unsigned>(x), static_cast<unsigned>(y)});
    if (free.empty()) {
      restore(stage);
      return {false, m_attempts};
    }
    // Locations are tried in ascending order of their second value.
    std::sort(free.begin(), free.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    vesk_print_message(int(m_msg_level), "Attempting to move %u into %u empty slots, attempting up to %d locations",
                       unsigned(atom->get_id()), unsigned(free.size()), m_attempts);
    int tries = 0;
    for (const auto& [gid, order] : free) {
      if (gid == home) continue;
      if (tries >= m_attempts) break;
      // A try that failed its checks stays: the next relocates from there.
      place(atom, gid, false);
      ++tries;
      const auto [status, ok] = try_placement(stage);
      if (ok) return {true, m_attempts - tries};
      // Restore returns to the checkpoint, taken while the atom was still at home, so it is
      // unplaced again to match the state the loop started from.
      if (status != VCM_STATUS_SUCCESS) {
        restore(stage);
        place(atom, DEV_ILLEGAL_GLOBAL_ID, false);
      }
    }
    restore(stage);
    return {false, m_attempts - tries};
  }
  // A group moves into an empty half-ALE, or a whole ALE when it holds an
  // in-routing register or spans both halves.
  const VESK_ALM_SLOT& anchor = group.m_comb_atoms.empty() ? group.m_registers.front() : group.m_comb_atoms.front();
  const int half = anchor.m_info.half, ale = anchor.m_info.index;
  // A group with in-routing registers, or with atoms in both halves, needs a whole empty ALE;
  // otherwise one empty half suffices.
  bool whole = !group.m_vimo_registers.empty();
  for (const auto* list : {&group.m_comb_atoms, &group.m_registers})
    for (const VESK_ALM_SLOT& slot : *list) whole = whole || slot.m_info.half != half;
  const auto [x, y] = m_place_db->get_xy_from_gid(anchor.m_atom->get_location_index());
  const STAGE stage = begin_stage(group);
  std::vector<LAB::LAB_SUBLOCATION_INFO> candidates;
  std::vector<bool> whole_empty;
  // last starts at the group's own half-ALE, so its first entries are skipped and later runs of
  // consecutive entries naming the same half-ALE yield one candidate.
  std::pair<int, int> last{half, ale};
  for (const auto& [z, info] : m_sublocations) {
    const std::pair<int, int> here{info.half, info.index};
    // Unplaced positions are skipped. A whole move takes only entries in the anchor's half, so
    // each ALE is reached once.
    if (info.position == -1 || here == last || here == std::make_pair(half, ale) || (whole && info.half != half))
      continue;
    last = here;
    const unsigned gid = VESK_AMU::Get()->sublocation_gid(x, y, info);
    if (gid == DEV_ILLEGAL_GLOBAL_ID) continue;
    // An empty slot has no atom to ask for its ALE: the ALE is looked at through its slots.
    auto empty_ale = [&](bool whole_ale) {
      for (const auto& [z2, other] : m_sublocations) {
        if (other.index != info.index || other.position == -1 || (!whole_ale && other.half != info.half)) continue;
        const unsigned g = VESK_AMU::Get()->sublocation_gid(x, y, other);
        if (g != DEV_ILLEGAL_GLOBAL_ID && m_place_db->get_atom(g)) return false;
      }
      return true;
    };
    if (!empty_ale(whole)) continue;
    candidates.push_back(info);
    // whole_empty records whether the other half is empty too; for a whole move it is true
    // already.
    whole_empty.push_back(whole || empty_ale(true));
  }
  if (!whole) {
    std::vector<LAB::LAB_SUBLOCATION_INFO> ordered;
    // Candidates whose whole ALE is empty go first, and z order holds within each pass.
    for (int pass = 1; pass >= 0; --pass)
      for (size_t k = 0; k < candidates.size(); ++k)
        if (whole_empty[k] == bool(pass)) ordered.push_back(candidates[k]);
    candidates = ordered;
  }
  vesk_print_message(int(m_msg_level), "Attempting to move %u nodes into %u empty slots, attempting up to %d locations",
                     unsigned(group.size()), unsigned(candidates.size()), m_attempts);
  int tries = 0;
  for (const LAB::LAB_SUBLOCATION_INFO& target : candidates) {
    if (tries >= m_attempts) break;
    // A candidate without a slot-table entry for an in-routing register of
    // the group cannot take the group: skipped, no try counted.
    std::vector<unsigned> vimo_gids;
    for (const VESK_ALM_SLOT& slot : group.m_vimo_registers) {
      unsigned gid = DEV_ILLEGAL_GLOBAL_ID;
      if (!vimo_slot_gid(x, y, target.index, slot.m_info, gid)) break;
      vimo_gids.push_back(gid);
    }
    if (vimo_gids.size() != group.m_vimo_registers.size()) continue;
    // Every member is unplaced before any is placed, so place refuses no target still held by the
    // group.
    for (const VESK_ALM_SLOT* slot : group.slots()) place(slot->m_atom, DEV_ILLEGAL_GLOBAL_ID, false);
    bool placed = true;
    for (const auto* list : {&group.m_registers, &group.m_comb_atoms})
      for (const VESK_ALM_SLOT& slot : *list) {
        LAB::LAB_SUBLOCATION_INFO shifted = target;
        // Outside a whole move all atoms share the anchor's half, so the shift applies exactly
        // when the target lies in the other half.
        if (!whole && slot.m_info.half != target.half) shifted.z += slot.m_info.half == 0 ? 3 : -3;
        // Once a place fails, the later ones are skipped and the stage is restored; no try is
        // counted.
        placed = placed && place(slot.m_atom, slot_gid(x, y, slot.m_info, shifted), false);
      }
    for (size_t k = 0; k < vimo_gids.size(); ++k)
      placed = placed && place(group.m_vimo_registers[k].m_atom, vimo_gids[k], true);
    if (!placed) {
      restore(stage);
      continue;
    }
    const auto [status, ok] = try_placement(stage);
    // The remaining budget also counts this successful try.
    if (ok) return {true, m_attempts - tries - 1};
    // ALE- or LAB-illegal results use no attempt. A success status whose checks failed keeps its
    // placement, and the next candidate moves the group from there.
    if (status != VCM_STATUS_ALE_ILLEGAL && status != VCM_STATUS_LAB_ILLEGAL) ++tries;
    if (status != VCM_STATUS_SUCCESS) restore(stage);
  }
  restore(stage);
  return {false, m_attempts - tries};
}

bool VESK_PR_ALM_ROT_SOLN::single_swap(const VESK_ALM_GROUP& group, int left) {
  CDB_ATOM_NODE* atom = group.m_registers.empty() ? group.m_comb_atoms.front().m_atom : group.m_registers.front().m_atom;
  const unsigned home = atom->get_location_index();
  const auto xy = m_place_db->get_xy_from_gid(home);
  const STAGE stage = begin_stage(group);
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  std::vector<std::pair<int, CDB_ATOM_NODE*>> partners;
  for (CDB_ATOM_NODE* other : m_place_db->get_atoms_at(xy)) {
    // Partners sit at the same location, are not in-routing registers, and match the atom's
    // register or comb kind.
    if (other == atom || design->is_vimo_reg(other) || other->is_ff() != atom->is_ff()) continue;
    // Only partners forming a one-atom group and passing the eligibility test qualify; the test
    // caches its answer for each.
    if (vesk_collect_alm_group(other, m_place_db, m_sublocations).size() > 1 || !is_eligible(other)) continue;
    partners.emplace_back(atom_key(other, stage.baseline), other);
  }
  // Partners with the most to give (atom_key) come first, and ties keep location order.
  std::stable_sort(partners.begin(), partners.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  vesk_print_message(int(m_msg_level), "Attempting to swap %u into %u locations, attempting up to %d locations",
                     unsigned(atom->get_id()), unsigned(partners.size()), left);
  int tries = 0;
  for (const auto& [key, partner] : partners) {
    if (tries >= left) break;
    const unsigned there = partner->get_location_index();
    // The atom leaves first so place does not refuse its home to the partner. It then takes the
    // site the partner just left.
    place(atom, DEV_ILLEGAL_GLOBAL_ID, false);
    place(partner, home, false);
    place(atom, there, false);
    const auto [status, ok] = try_placement(stage);
    if (ok) return true;
    if (status != VCM_STATUS_ALE_ILLEGAL && status != VCM_STATUS_LAB_ILLEGAL) ++tries;
    restore(stage);
  }
  return false;
}

bool VESK_PR_ALM_ROT_SOLN::group_swap(const VESK_ALM_GROUP& group, int left) {
  CDB_ATOM_NODE* driver = m_oterm->get_my_node();
  VESK_ALM_GROUP own;
  // An ALE with an atom the sub-location table does not know cannot be swapped.
  if (!vesk_collect_ale_contents(driver, m_place_db, m_sublocations, own)) return false;
  const auto xy = m_place_db->get_xy_from_gid(driver->get_location_index());
  const STAGE stage = begin_stage(group);
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  std::vector<CDB_ATOM_NODE*> pool;
  // The ALE's own atoms stay out of the pool unless is_vimo_reg reports them. Below, vimo-marked
  // and fixed registers never seed a candidate.
  for (CDB_ATOM_NODE* atom : m_place_db->get_atoms_at(xy))
    if (!own.contains(atom) || design->is_vimo_reg(atom)) pool.push_back(atom);
  std::vector<VESK_ALM_SWAP_CANDIDATE> candidates;
  while (!pool.empty()) {
    CDB_ATOM_NODE* atom = pool.front();
    pool.erase(pool.begin());
    if (CUT_ATOM_UTIL::is_vimo_marked_reg(atom) || vesk_is_fixed_register(atom)) continue;
    VESK_ALM_SWAP_CANDIDATE candidate{{}, INT_MAX};
    const bool known = vesk_collect_ale_contents(atom, m_place_db, m_sublocations, candidate.m_contents);
    // The candidate's members leave the pool even when its contents are incomplete, so each ALE is
    // collected once.
    for (const auto* list : {&candidate.m_contents.m_registers, &candidate.m_contents.m_comb_atoms})
      for (const VESK_ALM_SLOT& slot : *list) pool.erase(std::remove(pool.begin(), pool.end(), slot.m_atom), pool.end());
    if (!known) continue;
    bool eligible = true;
    for (const VESK_ALM_SLOT* slot : candidate.m_contents.slots()) {
      eligible = eligible && is_eligible(slot->m_atom);
      // An ALE gives only as much as its tightest atom: keys 30 and -5 make -5.
      candidate.m_key = std::min(candidate.m_key, atom_key(slot->m_atom, stage.baseline));
    }
    if (eligible) candidates.push_back(std::move(candidate));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const VESK_ALM_SWAP_CANDIDATE& a, const VESK_ALM_SWAP_CANDIDATE& b) { return a.m_key > b.m_key; });
  vesk_print_message(int(m_msg_level), "Attempting to swap %u nodes into %u locations, attempting up to %d locations",
                     unsigned(own.size()), unsigned(candidates.size()), left);
  const auto [x, y] = xy;
  auto anchor = [](const VESK_ALM_GROUP& g) -> const VESK_ALM_SLOT& {
    return g.m_registers.empty() ? g.m_comb_atoms.front() : g.m_registers.front();
  };
  // One side's atoms into the other side's ALE; false when the slot table
  // has no place for one of its in-routing registers.
  auto move_into = [&](const VESK_ALM_GROUP& from, const VESK_ALM_SLOT& to) {
    for (const auto* list : {&from.m_registers, &from.m_comb_atoms})
      for (const VESK_ALM_SLOT& slot : *list)
        if (!place(slot.m_atom, slot_gid(x, y, slot.m_info, to.m_info), false)) return false;
    for (const VESK_ALM_SLOT& slot : from.m_vimo_registers) {
      unsigned gid = DEV_ILLEGAL_GLOBAL_ID;
      if (!vimo_slot_gid(x, y, to.m_info.index, slot.m_info, gid) || !place(slot.m_atom, gid, true)) return false;
    }
    return true;
  };
  int tries = 0;
  for (const VESK_ALM_SWAP_CANDIDATE& candidate : candidates) {
    if (tries >= left) break;
    // The anchors are copied before any atom moves: a register when there is one, else the first
    // comb atom.
    const VESK_ALM_SLOT own_anchor = anchor(own), other_anchor = anchor(candidate.m_contents);
    // Both sides are unplaced before either moves in, so place finds no target site held by the
    // other side.
    for (const VESK_ALM_SLOT* slot : own.slots()) place(slot->m_atom, DEV_ILLEGAL_GLOBAL_ID, false);
    for (const VESK_ALM_SLOT* slot : candidate.m_contents.slots()) place(slot->m_atom, DEV_ILLEGAL_GLOBAL_ID, false);
    if (!move_into(own, other_anchor) || !move_into(candidate.m_contents, own_anchor)) {
      restore(stage);
      continue;
    }
    const auto [status, ok] = try_placement(stage);
    if (ok) return true;
    if (status != VCM_STATUS_ALE_ILLEGAL && status != VCM_STATUS_LAB_ILLEGAL) ++tries;
    restore(stage);
  }
  return false;
}

bool VESK_PR_ALM_ROT_SOLN::swap_locations(const VESK_ALM_GROUP& group, int left) {
  // Nothing is tried once the empty-slot search has used up the attempts.
  if (left < 1) return false;
  return group.size() == 1 ? single_swap(group, left) : group_swap(group, left);
}

bool VESK_PR_ALM_ROT_SOLN::implement() {
  CDB_ATOM_NODE* driver = m_oterm->get_my_node();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design->is_vimo_reg(driver)) return false;
  VESK_AMU* amu = VESK_AMU::Get();
  m_sublocations = amu->m_vcm->get_lab_sublocation_info();
  m_vimo_slots = amu->m_vcm->get_lab_subloc_to_lab_vimo_z();
  const VESK_ALM_GROUP group = vesk_collect_alm_group(driver, m_place_db, m_sublocations);
  // An empty group means the driver had no sub-location entry.
  if (group.size() == 0) return false;
  for (const VESK_ALM_SLOT* slot : group.slots())
    if (!is_eligible(slot->m_atom)) return false;
  VESK_TDB_API* tdb = design->m_tdb_api.get();
  bool result = false;
  {
    // Changed registers are reset before and after the rotation, so the hold check in
    // try_placement sees only this rotation's changes.
    VESK_FLOP_TRACKING_SCOPE tracking(tdb);
    tdb->reset_changed_flops();
    const auto [moved, left] = move_to_empty_slots(group);
    // Swaps get only the attempts the empty-slot search left.
    result = moved || swap_locations(group, left);
    tdb->reset_changed_flops();
  }
  VESK_ALM_ROT_ATTEMPT& attempt = (*m_attempt_table)[driver->get_id()];
  // A failed driver is cached as ineligible, so later eligibility checks that reach the cache
  // refuse it; the message reports the tries before this one.
  if (!result) {
    attempt.m_eligible = false;
    vesk_print_message(int(m_msg_level),
                       "Post-Route ALM Rotation unsuccesful on Atom: %d , has been tried %d times previously. Will not "
                       "try anymore",
                       int(driver->get_id()), attempt.m_tries);
  }
  // The try is counted for success and failure alike.
  ++attempt.m_tries;
  return result;
}
