/*
 * Carries out the register moves that the reschedule solutions apply after routing.
 * reschedule_backward builds a hop tree from the critical driver, finds the slot above a register
 * and merges every compatible register below it there. When no slot lies between, it hands off to
 * reschedule_backward_to_alm_ff, which walks the routing leaves of the driver's port instead. The
 * free helpers duplicate, place, rewire and delete registers through the change manager, and the
 * forward moves share them. Checks run before edits, so a refusal leaves the netlist alone; a late
 * placement failure restores a checkpoint instead.
 */
#include "irtm/vesk_vimo_scheduling.h"

#include <optional>
#include <string>

#include "a2c/a2c.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cga/cga.h"
#include "design/vesk_node_kind.h"
#include "dev/dev_family.h"
#include "dev/dygr_place_info.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_reschedulable.h"
#include "place/place_db.h"
#include "redb/cdb_re_routing.h"
#include "apply/vesk_apply_post_route.h"
#include "zsym/zsym.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm_types.h"

namespace {
// Cached settings, one per direction, unset until first read.
std::optional<bool> s_backward_to_alm_ff;
std::optional<bool> s_forward_to_alm_ff;

bool read_to_alm_ff(std::optional<bool>& value) {
  // Both read the same key, on by default only for the MORROWDALE family; the result is kept until
  // vesk_reset_reschedule_to_alm_ff clears it.
  if (!value) value = cfg_is_on("vesk_enable_reschedule_to_alm_ff", VESK_DESIGN::Get()->get_family() == DEV_FAMILY_MORROWDALE);
  return *value;
}

// A register's input terminal and the atom behind its source lie in `netlist`.
bool in_netlist(const CDB_ATOM_ITERM* t, const CDB_ATOM_NETLIST* netlist) {
  const CDB_ATOM_OTERM* source = t->get_source(CDB_TRAVERSE::FLATTEN);
  return t->get_my_node()->get_parent_netlist() == netlist && source &&
         source->get_my_node()->get_parent_netlist() == netlist;
}

// Every load of the register's Q sits on an atom that may change and lies in
// `netlist`; they go to `loads`.
bool collect_movable_loads(const CDB_ATOM_NODE* reg, const CDB_ATOM_NETLIST* netlist,
                           std::vector<CDB_ATOM_ITERM*>& loads) {
  // All or nothing: a load that may not change, or that lies outside netlist, refuses the whole
  // move even though earlier loads were already appended, so callers give up on false.
  for (CDB_ATOM_ITERM* load : reg->get_output_term_by_type(DB_REG_OUT)->fanout(CDB_TRAVERSE::LOCAL)) {
    if (!vesk_reschedule_may_modify(load->get_my_node(), true) || !in_netlist(load, netlist)) return false;
    loads.push_back(load);
  }
  return true;
}

}  // namespace

void vesk_delete_unloaded_register(CDB_ATOM_NODE* reg) {
  // Checks the FLATTEN fanout of Q before deleting; any load left is reported as an internal
  // error.
  if (reg->get_output_term_by_type(DB_REG_OUT)->has_fanout(CDB_TRAVERSE::FLATTEN))
    MSG_INTERNAL_ERROR::report("!q->has_fanout(CDB_TRAVERSE::FLATTEN)", "VESK", __FILE__, __LINE__);
  VESK_AMU::Get()->delete_atom(reg);
}

bool vesk_backward_to_alm_ff_enabled() { return read_to_alm_ff(s_backward_to_alm_ff); }
bool vesk_forward_to_alm_ff_enabled() { return read_to_alm_ff(s_forward_to_alm_ff); }

void vesk_reset_reschedule_to_alm_ff() {
  // The next enabled query reads the setting again.
  s_backward_to_alm_ff.reset();
  s_forward_to_alm_ff.reset();
}

VESK_VIMO_SCHEDULING::VESK_VIMO_SCHEDULING(int msg_level)
    : m_tree(&VESK_DESIGN::Get()->m_tdb_api->m_tdb_netlist->get_re_hop_manager()), m_msg_level(msg_level) {}

bool vesk_slot_takes_register(const CDB_ATOM_NODE* reg, unsigned gid) {
  // A register with no clock term, or with an undriven clock, is refused; otherwise can_place_vimo
  // judges the clock source and its inversion at gid.
  const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
  CDB_ATOM_OTERM* source = clock ? clock->get_source() : nullptr;
  return source && VESK_AMU::Get()->can_place_vimo(gid, source, clock->is_inverted());
}

void vesk_move_load(CDB_ATOM_ITERM* load, CDB_ATOM_OTERM* q, bool keep_inversion) {
  VESK_AMU* amu = VESK_AMU::Get();
  // The connection returned by the disconnect is reused, so only source and dest are reset, and
  // the inversion is cleared only when keep_inversion is false.
  VCM_CONNECTION connection = amu->diconnect_iterm_vcm(load);
  connection.set_source(q);
  connection.set_dest(load);
  if (!keep_inversion) connection.set_inverted(false);
  amu->connect_iterm_vcm(connection);
}

CDB_ATOM_OTERM* vesk_create_vimo_register_at(CDB_ATOM_NODE* model, unsigned gid) {
  VESK_AMU* amu = VESK_AMU::Get();
  // The copy is placed at gid on the model's clock; gid must be an in-routing slot and the fresh
  // copy must drive nothing, else an internal error is reported.
  CDB_ATOM_NODE* copy = amu->duplicate_register(model, "vesk_ir", true);
  if (!vesk_is_vimo_gid(gid))
    MSG_INTERNAL_ERROR::report("VESK_DESIGN::Get()->is_vimo_gid(re_gid)", "VESK", __FILE__, __LINE__);
  amu->set_gid(copy, gid, true);
  CDB_ATOM_OTERM* q = copy->get_output_term_by_type(DB_REG_OUT);
  if (q->has_fanout()) MSG_INTERNAL_ERROR::report("!ff_q->has_fanout()", "VESK", __FILE__, __LINE__);
  const CDB_ATOM_ITERM* clock = model->get_input_term_by_type(DB_CLOCK);
  amu->place_vimo_register_vcm(gid, clock->get_source(), clock->is_inverted());
  return q;
}

CDB_ATOM_OTERM* vesk_dup_ff_with_same_input(CDB_ATOM_NODE* reg, bool dont_care) {
  VESK_AMU* amu = VESK_AMU::Get();
  // Built on reg's clock term; power-up is set low with the given don't-care flag, and data comes
  // from reg's data source with reg's inversion. No location is set here.
  CDB_ATOM_NODE* copy =
      amu->create_register(reg, reg->get_input_term_by_type(DB_CLOCK), nullptr, nullptr, nullptr, "vesk_ir");
  CDB_ATOM_OTERM* q = copy->get_output_term_by_type(DB_REG_OUT);
  if (q->has_fanout()) MSG_INTERNAL_ERROR::report("!ff_q->has_fanout()", "VESK", __FILE__, __LINE__);
  amu->set_power_up_vcm(copy, false, dont_care);
  const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_DATA_IN);
  VCM_CONNECTION connection(data->get_source(), nullptr);
  connection.set_dest(copy, DB_DATA_IN, 0);
  connection.set_inverted(data->is_inverted());
  amu->connect_iterm_vcm(connection);
  return q;
}

int vesk_find_ff_location_near_lut(const CDB_ATOM_NODE* lut, const CDB_ATOM_NODE* reg) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VESK_AMU* amu = VESK_AMU::Get();
  const unsigned lut_gid = lut->get_location_index();
  const DYGR_PLACE_BLOCK* block = design->m_place_info->get_place_block(lut_gid);
  LAB::LAB_SUBLOCATION_INFO own{};
  // The LUT's own sublocation is the target; -1 when its block or sublocation is unknown.
  if (!block || !amu->find_lab_sublocation(block->get_z(), own)) return -1;
  bool fractured = false;
  if (lut->is_lcell_comb())
    if (const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance()) {
      const std::string mode = a2c->get_atom_metadata(lut, ZSYM::use(ZSYM::METADATA_NAMESPACE, "LUT_MODE")).cname();
      // A fractured LUT, judged by its LUT_MODE metadata, also fixes the ALE half; without the A2C
      // interface the LUT counts as not fractured.
      fractured = mode == "FRAC" || mode == "FRACTURED";
    }
  const auto [x, y] = PLACE_DB::get()->get_xy_from_gid(lut_gid);
  for (const auto& [gid, preference] :
       amu->find_all_locations_at_xy(reg, {static_cast<unsigned>(x), static_cast<unsigned>(y)})) {
    const DYGR_PLACE_BLOCK* site = design->m_place_info->get_place_block(gid);
    LAB::LAB_SUBLOCATION_INFO info{};
    if (!site || !amu->find_lab_sublocation(site->get_z(), info)) continue;
    // The first candidate at the LUT's x,y in the returned order wins, and preference is not used.
    // Example: for a fractured LUT at index 2, half 1, a site at index 2, half 0 is skipped and
    // one at index 2, half 1 is taken.
    if (info.index == own.index && (!fractured || info.half == own.half)) return static_cast<int>(gid);
  }
  return -1;
}

bool VESK_VIMO_SCHEDULING::reschedule_backward(CDB_ATOM_ITERM* sink) {
  if (!vesk_is_reschedulable_ff_input(sink)) return false;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* reg = sink->get_my_node();
  bool high = false;
  // The return value is kept as the don't-care flag, and high as the level.
  const bool dont_care = vesk_get_power_up(reg, high);
  const bool vimo = design->is_vimo_reg(reg);
  if (!vimo) {
    // The move keeps only a low or don't-care power-up: one that powers up
    // high is refused, with nothing changed.
    if (!dont_care && high) return false;
    const int family = design->get_family();
    // On MORROWDALE an ALM register must be don't care; elsewhere only VARNEL goes on. Example: a
    // low, not don't-care register moves on VARNEL but not on MORROWDALE.
    if (family == DEV_FAMILY_MORROWDALE ? !dont_care : family != DEV_FAMILY_VARNEL) return false;
  }
  CDB_ATOM_OTERM* crit = sink->get_source(CDB_TRAVERSE::LOCAL);
  if (!crit) return false;
  m_tree.build(crit);
  // slot is the hop just above the sink: -1 when there is none, and the root when no in-routing
  // slot separates the sink from the driver.
  const int slot = m_tree.get_parent(m_tree.get_hop(sink));
  if (slot == -1) return false;
  if (slot == m_tree.get_root()) return reschedule_backward_to_alm_ff(sink);
  const CDB_ATOM_NETLIST* netlist = crit->get_my_node()->get_parent_netlist();
  const CDB_ATOM_NETLIST* reg_netlist = reg->get_parent_netlist();
  std::vector<int> leaves;
  m_tree.collect_leaves(slot, leaves);
  std::vector<CDB_ATOM_ITERM*> bypassed;  // data inputs of the ALM registers taken
  std::vector<CDB_ATOM_ITERM*> loads;     // of the in-routing ones taken
  std::vector<CDB_ATOM_NODE*> taken;      // in-routing ones deleted, ALM ones bypassed
  for (const int leaf : leaves) {
    CDB_ATOM_ITERM* t = m_tree.get_iterm(leaf);
    CDB_ATOM_NODE* other = t->get_my_node();
    if (!in_netlist(t, netlist)) return false;
    // The one register at the slot reads the data as the sink does.
    if (t->is_inverted() != sink->is_inverted()) return false;
    if (t->get_source(CDB_TRAVERSE::LOCAL) != crit)
      MSG_INTERNAL_ERROR::report("merge_iterm->get_source(CDB_TRAVERSE::LOCAL) == crit_oterm", "VESK", __FILE__,
                                 __LINE__);
    // Other leaves must be reschedulable registers on reg's clock source with reg's power-up; the
    // sink itself was checked on entry.
    if (t != sink && (!vesk_is_reschedulable_ff_input(t) || !vesk_same_port_source(reg, other, DB_CLOCK) ||
                      !vesk_same_power_up(reg, other)))
      return false;
    // ALM registers, the sink among them when reg is one, are bypassed and their data inputs fed
    // from q; in-routing ones other than the sink hand their loads to q and are deleted, while an
    // in-routing sink is moved itself.
    if (!design->is_vimo_reg(other)) {
      if (!in_netlist(t, reg_netlist)) return false;
      bypassed.push_back(t);
      taken.push_back(other);
    } else if (t != sink) {
      if (!collect_movable_loads(other, reg_netlist, loads)) return false;
      taken.push_back(other);
    }
  }
  const unsigned gid = m_tree.get_gid(slot);
  // Last check before any edit, so a refusal here still leaves the netlist as it was.
  if (!vesk_slot_takes_register(reg, gid)) return false;
  CDB_ATOM_OTERM* q = nullptr;
  if (vimo) {
    amu->set_gid(reg, gid, true);
    q = reg->get_output_term_by_type(DB_REG_OUT);
  } else {
    // An ALM sink stays in place; a new in-routing register at gid takes crit with the sink's
    // inversion and reg's power-up.
    q = vesk_create_vimo_register_at(reg, gid);
    VCM_CONNECTION connection(crit, nullptr);
    connection.set_dest(q->get_my_node(), DB_DATA_IN, 0);
    connection.set_inverted(sink->is_inverted());
    amu->connect_iterm_vcm(connection);
    amu->set_power_up_vcm(q->get_my_node(), high, dont_care);
  }
  // A bypassed register passes on what the slot register holds, its
  // inversion included.
  for (CDB_ATOM_ITERM* input : bypassed) vesk_move_load(input, q, false);
  for (CDB_ATOM_ITERM* load : loads) vesk_move_load(load, q);
  // Deletion follows the load moves, so the no-fanout check in vesk_delete_unloaded_register
  // holds.
  for (CDB_ATOM_NODE* other : taken) {
    if (design->is_vimo_reg(other))
      vesk_delete_unloaded_register(other);
    else
      amu->set_bool_parameter(other, CGA_BOOL_DATA_FF_BYPASS, true, false);
  }
  vesk_print_message(m_msg_level, "Reschedule backward -- %s (%d) to %s, %d loads, %d registers taken",
                     reg->get_string_hpath().c_str(), static_cast<int>(reg->get_id()),
                     design->get_location_name(static_cast<int>(gid)).c_str(), static_cast<int>(loads.size()),
                     static_cast<int>(taken.size()));
  return true;
}

bool VESK_VIMO_SCHEDULING::reschedule_backward_to_alm_ff(CDB_ATOM_ITERM* sink) {
  if (!vesk_backward_to_alm_ff_enabled()) return false;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* reg = sink->get_my_node();
  CDB_ATOM_OTERM* crit = sink->get_source(CDB_TRAVERSE::LOCAL);
  if (!crit) return false;
  CDB_ATOM_NODE* driver = crit->get_my_node();
  if (!driver->is_ff() && !driver->is_lcell_comb()) return false;
  if (driver->is_ff() && (!vesk_is_bypassed_ff(driver) || !vesk_same_port_source(driver, reg, DB_CLOCK))) return false;
  const CDB_RE_ROUTING* routing = amu->m_routing;
  // The routing entry of crit's port; -1 when it has none, and also when there is no routing.
  const int entry = routing ? routing->source_has_port(crit, CDB_ATOM_LOGICAL_PORT(crit)) : -1;
  if (entry == -1) return false;
  std::vector<int> leaves;
  routing->get_leaves(entry, leaves);
  const bool morrowdale = design->get_family() == DEV_FAMILY_MORROWDALE;
  std::vector<CDB_ATOM_ITERM*> loads;
  std::vector<CDB_ATOM_NODE*> taken;
  bool all_dont_care = true;
  const CDB_ATOM_ITERM* previous = nullptr;
  // The register that takes the merged ones' loads reads the data without
  // an inversion (a driving register) or as the sink does (a copy of it).
  const bool inverted = !driver->is_ff() && sink->is_inverted();
  for (const int leaf : leaves) {
    // Only input-port leaves are registers to merge; a terminal reached by consecutive leaves is
    // handled once.
    if (routing->get_symbol(leaf).get_namespace() != ZSYM::INPUT_PORT_NAMESPACE) continue;
    CDB_ATOM_ITERM* t = routing->get_input_port_iterm(leaf);
    if (!t || t == previous) continue;
    previous = t;
    CDB_ATOM_NODE* other = t->get_my_node();
    if (static_cast<int>(other->get_location_index()) >= -1) return false;  // not on a routing element
    if (!vesk_is_reschedulable_ff_input(t) || !vesk_same_port_source(reg, other, DB_CLOCK) ||
        !vesk_same_power_up(reg, other) || t->is_inverted() != inverted)
      return false;
    bool high = false;
    const bool dont_care = vesk_get_power_up(other, high);
    // Each merged register must be don't care on MORROWDALE and may not power up high elsewhere;
    // all_dont_care then sets the copy's power-up for a LUT driver.
    if (!dont_care && (morrowdale || high)) return false;
    if (!collect_movable_loads(other, other->get_parent_netlist(), loads)) return false;
    taken.push_back(other);
    all_dont_care = all_dont_care && dont_care;
  }
  if (taken.empty()) return false;
  VESK_DISCONNECT_FLAG_SCOPE flag(driver->is_lcell_comb());
  // Pending changes already present when the checkpoint is taken are reported as an internal
  // error.
  if (design->m_tdb_api->has_vcm_pending_changes())
    MSG_INTERNAL_ERROR::report("!m_tdb_api->has_vcm_pending_changes()", "VESK", __FILE__, __LINE__);
  const uint64_t checkpoint = amu->get_vcm_checkpoint();
  CDB_ATOM_OTERM* q = crit;
  // A bypassed register driver is switched back on, and its own Q, crit, takes the loads; a LUT
  // driver gets a new register copied from reg and fed like it.
  if (driver->is_ff())
    amu->set_bool_parameter(driver, CGA_BOOL_DATA_FF_BYPASS, false, false);
  else
    q = vesk_dup_ff_with_same_input(reg, all_dont_care);
  for (CDB_ATOM_ITERM* load : loads) vesk_move_load(load, q);
  for (CDB_ATOM_NODE* other : taken) vesk_delete_unloaded_register(other);
  // Placement is tried only after the edits; with no free location in the LUT's ALM, the
  // checkpoint is restored, undoing the copy, load moves and deletions.
  if (driver->is_lcell_comb()) {
    const int gid = vesk_find_ff_location_near_lut(driver, q->get_my_node());
    if (gid == -1) {
      amu->restore_vcm_checkpoint(checkpoint);
      return false;
    }
    amu->set_gid(q->get_my_node(), static_cast<unsigned>(gid), false);
  }
  vesk_print_message(m_msg_level, "Reschedule backward to ALM register -- %s (%d), %d registers merged",
                     driver->get_string_hpath().c_str(), static_cast<int>(driver->get_id()),
                     static_cast<int>(taken.size()));
  return true;
}
