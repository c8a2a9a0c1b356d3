/*
 * Edits the atom netlist, placement, Vimo slots and row clocks on behalf of an incremental change,
 * and keeps the edits undoable. Each edit hands record a closure that restores the state it
 * changes. The Vimo manager writes its own steps into the same undo list, and an unfinished batch
 * is undone when the VCM is destroyed. Each edit also adds what it affected to the pending sets:
 * dirty and forced connections, touched, created, deleted and moved atoms, and source handovers.
 * The router reads these sets later. Per-family LAB tables are cached here, and test hooks can
 * drop entries from them.
 */
#include "vcm/vcm.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>

#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_notifier.h"
#include "cdb/cdb_atom_oterm.h"
#include "cga/cga.h"
#include "cut/cut_block_util.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_lab_layout.h"
#include "dev/dygr_route_info.h"
#include "fitcc/fitcc_env.h"
#include "host_test/host_test.h"
#include "host_test/vcm_hooks.h"
#include "msg/msg.h"
#include "place/place_db.h"
#include "redb/cdb_re_routing.h"
#include "route/route_install.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"

namespace {

// The entries the test hooks drop from the LAB tables.
std::set<int> g_dropped_sublocations;
// Keys are (ALE index, half, slot type), the same fields as the Vimo table key.
std::set<std::tuple<int, int, int>> g_dropped_vimo_slots;
// Registers vcm_restore_lab_tables as a test reset hook, so dropped entries are cleared between
// tests.
const host_test::RESET_HOOK g_reset_tables(host_test::vcm_restore_lab_tables);

// The LAB tables of one family, built on first use and again after the hooks
// change what they drop: callers scan them per register. The hooks only mark
// them stale, so that a caller may drop entries while walking a table.
struct LAB_TABLES {
  // The family the tables were built for; empty marks them stale.
  std::optional<DEV_FAMILY_ENUM> family;
  std::map<int, LAB::LAB_SUBLOCATION_INFO> sublocations;
  ZTL::DENSE_HASH<VCM_LAB_VIMO_KEY, int> vimo_z;
};
LAB_TABLES g_lab_tables;

// The tables are rebuilt only when the family differs or a hook has reset it. The same global
// object is replaced in place, so references from earlier calls see the new contents.
const LAB_TABLES& lab_tables(DEV_FAMILY_ENUM family) {
  if (g_lab_tables.family == family) return g_lab_tables;
  const std::vector<DYGR_LAB_SUBLOCATION> layout = dygr_lab_layout(family);
  std::map<int, LAB::LAB_SUBLOCATION_INFO> sublocations;
  // Sublocations are keyed by z, leaving out every z a hook dropped.
  for (const DYGR_LAB_SUBLOCATION& sub : layout)
    if (!g_dropped_sublocations.count(sub.z))
      sublocations.emplace(sub.z, LAB::LAB_SUBLOCATION_INFO{sub.type, sub.half, sub.z, sub.index, sub.position,
                                                            sub.is_vimo});
  ZTL::DENSE_HASH<VCM_LAB_VIMO_KEY, int> vimo_z;
  // Whether the layout has a slot of `type` for ALE `ale` in half `half`.
  auto serves = [&](int ale, int half, int type) {
    for (const DYGR_LAB_SUBLOCATION& sub : layout)
      if (sub.type == type && sub.index == ale && sub.half == half) return true;
    return false;
  };
  for (const DYGR_LAB_SUBLOCATION& sub : layout) {
    if (sub.type != DYGR_LAB_SLOT_VIMO_SCLR && sub.type != DYGR_LAB_SLOT_VIMO_CEN) continue;
    // For example, if ALE 3 has only a half-0 CEN slot at z 40, both (3, 0, CEN) and (3, 1, CEN)
    // map to 40.
    vimo_z[{sub.index, sub.half, sub.type}] = sub.z;
    // Listed under half 0 when both halves share it.
    if (sub.half == 0 && !serves(sub.index, 1, sub.type)) vimo_z[{sub.index, 1, sub.type}] = sub.z;
  }
  // Drops apply after both listings, so dropping (3, 1, CEN) removes only the shared entry, not
  // the half-0 one.
  for (const auto& [ale, half, type] : g_dropped_vimo_slots) vimo_z.erase({ale, half, type});
  // Setting the family marks the tables fresh until a hook or another family resets them.
  g_lab_tables = {family, std::move(sublocations), std::move(vimo_z)};
  return g_lab_tables;
}

// Example: port type 2, index 0 on atom "a" gives "a.2[0]".
std::string name_of(const CDB_ATOM_ITERM* iterm) {
  return fmt::format("{}.{}[{}]", iterm->get_my_node()->get_name(), int(iterm->get_port_type()),
                     iterm->get_port_index());
}

}  // namespace

// The hooks only clear the family, so a table a caller is walking keeps its contents until the
// next lab_tables call.
void host_test::vcm_drop_lab_sublocation(int z) {
  g_dropped_sublocations.insert(z);
  g_lab_tables.family.reset();
}

void host_test::vcm_drop_lab_vimo_slot(int ale, int half, int type) {
  g_dropped_vimo_slots.emplace(ale, half, type);
  g_lab_tables.family.reset();
}

void host_test::vcm_restore_lab_tables() {
  g_dropped_sublocations.clear();
  g_dropped_vimo_slots.clear();
  g_lab_tables.family.reset();
}

VCM_CONNECTION::VCM_CONNECTION(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* dest) : m_source(source), m_dest(dest) {
  if (dest) {
    // A constant input is never counted as inverted; without a destination, inversion and constant
    // keep their defaults.
    m_inverted = dest->is_inverted() && !dest->is_vcc_or_gnd();
    m_constant = dest->is_vcc_or_gnd() ? (dest->is_logical_vcc() ? VCC : GND) : NONE;
  }
}

// A connection with no source is not global.
bool VCM_CONNECTION::is_global() const { return m_source && m_source->is_global(); }

VCM::VCM(int, bool, FITCC_ENV& env) : m_design(*HOST_DESIGN::current()), m_env(env) {
  MSG_ASSERT(m_design.routing() != nullptr, "VCM");
  // The incremental router is given delay scales per corner, taken from the timing netlist.
  m_router = std::make_unique<ORVIK::INCREMENTAL_ROUTER>(m_design, ORVIK::corner_scales(tdc_get_accessories()->get_tdb_netlist()));
  m_vimo = std::make_unique<LCHIP_VIMO_MANAGER>(env.get_chip_db_entry());
  m_vimo->initialize(true, false, false, false);
  // Vimo changes are journaled into the pending batch's undo list, so undoing the batch reverts
  // them together with the netlist edits.
  m_vimo->set_journal(&m_pending.undo);
}

VCM::~VCM() {
  // A batch still pending at destruction is undone, not kept.
  if (!m_pending.empty()) undo_batch(m_pending, nullptr);
  close_timing_mark();
}

bool VCM::on_slot(const CDB_ATOM_NODE* atom) const {
  // True only for a register whose gid is a Vimo slot.
  return atom->is_ff() && m_vimo->is_slot(atom->get_location_index());
}

VCM_CLOCK_SKEW_LEGALITY VCM::get_clock_skew_legality() const {
  VCM_CLOCK_SKEW_LEGALITY limits;
  limits.global_clocks = DYGR_GLOBAL_CLOCKS;
  limits.row_clocks_per_region = DYGR_ROW_CLOCKS_PER_REGION;
  // Setting s has its delay at index s, for every setting from 0 up to and including the device
  // maximum.
  for (int setting = 0; setting <= lchip_max_rowclock_setting(*m_design.device()); ++setting)
    limits.rowclock_delay_ps.push_back(lchip_rowclock_delay_ps(setting));
  return limits;
}

bool VCM::setup_router_config(const std::string& name, const std::vector<std::pair<std::string, std::string>>& settings,
                              std::string* message) {
  // No key is accepted. The first setting refuses the whole configuration and sets the message; an
  // empty list succeeds.
  for (const auto& [key, value] : settings) {
    if (message) *message = fmt::format("router configuration '{}': unknown key '{}'", name, key);
    log(fmt::format("setup_router_config {} {}={} refused", name, key, value));
    return false;
  }
  return true;
}

// Moves the iterm to `source` (null: off its net), with the undo step that
// puts it back where it was in its old source's fanout.
void VCM::set_source(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* source) {
  // The old source, next fanout, constant tie and inversion are read before the change, so the
  // undo step can rebuild them exactly.
  CDB_ATOM_NETLIST* netlist = iterm->get_my_node()->get_parent_netlist();
  CDB_ATOM_OTERM* old = iterm->get_source(CDB_TRAVERSE::LOCAL);
  CDB_ATOM_ITERM* next = iterm->get_next_fanout();
  const bool constant = iterm->is_vcc_or_gnd();
  const bool vcc = iterm->is_logical_vcc();
  const bool inverted = iterm->is_inverted();
  record([netlist, iterm, old, next, constant, vcc, inverted] {
    netlist->disconnect(iterm);
    iterm->clear_constant();
    // Reconnecting before the old next fanout puts the iterm back at its old position in the
    // fanout list.
    if (old) netlist->connect_before(old, iterm, next);
    if (constant) iterm->tie_to_constant(vcc);
    iterm->set_inverted(inverted);
  });
  // This step neither clears a constant tie nor changes inversion; the callers handle those.
  if (source)
    netlist->connect(source, iterm);
  else
    netlist->disconnect(iterm);
  touch_connection(iterm);
}

void VCM::touch_connection(CDB_ATOM_ITERM* iterm) {
  // The connection is marked for rerouting and its atom for rechecking.
  m_pending.dirty.insert(iterm);
  m_pending.touched.insert(iterm->get_my_node());
}

VCM_CONNECTION VCM::disconnect(CDB_ATOM_ITERM* iterm, bool reroute_on_reconnect) {
  // The connection as it stands, constant and inversion included, so connect with it restores the
  // input.
  VCM_CONNECTION old(iterm->get_source(CDB_TRAVERSE::LOCAL), iterm);
  log(fmt::format("disconnect {}", name_of(iterm)));
  set_source(iterm, nullptr);
  if (iterm->is_vcc_or_gnd()) {
    // The constant is cleared after set_source has recorded it, so undo brings the tie back.
    iterm->clear_constant();
    iterm->set_inverted(false);
  }
  // Forced connections are rerouted even if they end up reconnected to the same source.
  if (reroute_on_reconnect) m_pending.forced.insert(iterm);
  return old;
}

CDB_ATOM_ITERM* VCM::connect(const VCM_CONNECTION& c) {
  CDB_ATOM_ITERM* iterm = c.get_dest();
  // A connection without an iterm names its atom and port; the term is looked up there, and made
  // if missing.
  if (!iterm) {
    CDB_ATOM_NODE* atom = c.get_dest_atom();
    MSG_ASSERT(atom != nullptr, "VCM");
    iterm = atom->get_input_term_by_type(c.get_port_type(), c.get_port_index());
    if (!iterm) {
      iterm = atom->create_input_term(c.get_port_type(), c.get_port_index());
      // Undo takes the new term off its atom and keeps it in m_taken_terms, not deleting it.
      record([this, atom, iterm] { m_taken_terms.push_back(atom->take_input_term(iterm)); });
    }
  }
  log(fmt::format("connect {}", name_of(iterm)));
  if (c.has_driver()) {
    set_source(iterm, c.get_source());
    // Inversion is set after set_source has recorded the old value.
    iterm->set_inverted(c.is_inverted());
  } else if (c.get_constant() != VCM_CONNECTION::NONE) {
    connect_to_constant(iterm, c.get_constant() == VCM_CONNECTION::VCC);
  }
  return iterm;
}

void VCM::connect_to_constant(CDB_ATOM_ITERM* iterm, bool vcc) {
  log(fmt::format("connect_to_constant {} {}", name_of(iterm), vcc));
  // Disconnecting first records the old state, so the undo step also clears the tie made next.
  set_source(iterm, nullptr);
  iterm->tie_to_constant(vcc);
}

void VCM::move_port_map_and_routing(CDB_ATOM_OTERM* old_source, CDB_ATOM_OTERM* new_source) {
  log("move_port_map_and_routing");
  // Records the handover for the router, then moves each load.
  m_pending.handovers.emplace_back(old_source, new_source);
  // The fanout is copied first because set_source changes it during the loop.
  std::vector<CDB_ATOM_ITERM*> loads(old_source->fanout(CDB_TRAVERSE::LOCAL).begin(),
                                     old_source->fanout(CDB_TRAVERSE::LOCAL).end());
  for (CDB_ATOM_ITERM* load : loads) set_source(load, new_source);
}

AMM_ATOM_MOD_UTILITY& VCM::atom_util() {
  // Created on first use.
  if (!m_atom_util) m_atom_util = std::make_unique<AMM_ATOM_MOD_UTILITY>(m_design.netlist(), m_env);
  return *m_atom_util;
}

CDB_ATOM_NODE* VCM::create_atom(CDB_ATOM_BASIC_TYPE type, int out_port, const CDB_ATOM_NODE* model, const char* name,
                                int physical_implementation) {
  CDB_ATOM_NODE* atom = atom_util().create_atom(type, static_cast<DB_OUTPUT_PORT_TYPE>(out_port), model, name);
  atom->set_physical_implementation(physical_implementation);
  log(fmt::format("create_atom {}", atom->get_name()));
  // Undo deletes the new atom.
  record([atom] { atom->get_parent_netlist()->delete_atom_now(atom); });
  m_pending.created.insert(atom);
  m_pending.touched.insert(atom);
  return atom;
}

CDB_ATOM_NODE* VCM::duplicate_atom(CDB_ATOM_NODE* atom, const char*, int physical_implementation) {
  // Returns null for a missing or dead atom, or when the copy fails.
  if (!atom || !atom->is_alive()) return nullptr;
  CDB_ATOM_NODE* copy = nullptr;
  if (!atom_util().duplicate_atom(atom, copy) || !copy) return nullptr;
  copy->set_physical_implementation(physical_implementation);
  copy->set_bit(CDB_ATOM_BITS_VIMO_MARKED, false);  // unplaced: on no slot
  log(fmt::format("duplicate_atom {} -> {}", atom->get_name(), copy->get_name()));
  record([copy] { copy->get_parent_netlist()->delete_atom_now(copy); });
  m_pending.created.insert(copy);
  m_pending.touched.insert(copy);
  // Every input of the copy needs routing.
  for (CDB_ATOM_ITERM* iterm : copy->iterms()) m_pending.dirty.insert(iterm);
  return copy;
}

void VCM::delete_atom(CDB_ATOM_NODE* atom) {
  log(fmt::format("delete_atom {}", atom->get_name()));
  // Its inputs and its loads come off their nets one by one (each with its
  // undo step); the atom itself comes back before they are reconnected.
  for (CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_source(CDB_TRAVERSE::LOCAL)) set_source(iterm, nullptr);
  for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
    std::vector<CDB_ATOM_ITERM*> loads(oterm->fanout(CDB_TRAVERSE::LOCAL).begin(),
                                       oterm->fanout(CDB_TRAVERSE::LOCAL).end());
    for (CDB_ATOM_ITERM* load : loads) set_source(load, nullptr);
  }
  // Deleted after its connections are gone; the undo step, recorded afterwards, is the one that
  // brings the atom back.
  atom->get_parent_netlist()->delete_atom_now(atom);
  record([atom] { atom->get_parent_netlist()->restore_node(atom); });
  // The location is still readable after deletion, so the Vimo slot the register held is freed.
  if (on_slot(atom)) m_vimo->unplace(atom->get_location_index());
  m_pending.deleted.insert(atom);
}

bool VCM::slot_fits(const CDB_ATOM_NODE* atom, unsigned gid) const {
  // Only a register fits a slot, and only a slot that is still free.
  if (!atom->is_ff() || m_vimo->is_placed(gid)) return false;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_port_type() != DB_DATA_IN && iterm->get_port_type() != DB_CLOCK &&
        (iterm->get_source(CDB_TRAVERSE::LOCAL) || iterm->is_vcc_or_gnd()))
      return false;
  return true;
}

bool VCM::site_fits(const CDB_ATOM_NODE* atom, unsigned gid) const {
  const DYGR_PLACE_INFO& place = *m_design.device()->get_die_info()->get_place_info();
  const DYGR_PLACE_BLOCK* block = gid < place.get_num_place_blocks() ? place.get_place_block(gid) : nullptr;
  if (!block) return false;
  // A site held in the placement database by another atom is taken.
  if (PLACE_DB* db = PLACE_DB::get())
    if (db->get_atom(gid) && db->get_atom(gid) != atom) return false;
  if (const DYGR_LAB_SUBLOCATION* sub = place.get_lab_sublocation(gid)) {
    // LAB sublocations marked as Vimo are never placement sites here.
    if (sub->is_vimo) return false;  // LAB-level slots and the carry slot
    return atom->is_lcell_comb() ? sub->type == DYGR_LAB_SLOT_LUT : atom->is_ff() && sub->type == DYGR_LAB_SLOT_FF;
  }
  const DEV_ELEMENT_ENUM kind = block->get_element_enum();
  // Kinds other than LUT, register, pad, DSP and RAM fit no site.
  return atom->is_io_pad() ? kind == DEV_ELEMENT_IO_PAD
         : atom->is_mac()  ? kind == DEV_ELEMENT_DSP
         : atom->is_ram()  ? kind == DEV_ELEMENT_RAM
                           : false;
}

bool VCM::set_location(CDB_ATOM_NODE* atom, unsigned gid) {
  // The illegal gid means unplace, which always succeeds.
  if (gid == DEV_ILLEGAL_GLOBAL_ID) {
    unplace(atom);
    return true;
  }
  if (!(m_vimo->is_slot(gid) ? slot_fits(atom, gid) : site_fits(atom, gid))) {
    log(fmt::format("set_location {} {} refused", atom->get_name(), gid));
    return false;
  }
  const DYGR_DIE_INFO* die = m_design.device()->get_die_info();
  const DYGR_PLACE_BLOCK* block = die->get_place_info()->get_place_block(gid);
  // A gid with no place block (a Vimo slot) takes its kind and coordinates from the routing
  // element of that gid.
  const DYGR_ROUTE_ELEMENT* element = block ? nullptr : die->get_route_info()->get_route_element(gid);
  PLACE_DB* db = PLACE_DB::get();
  log(fmt::format("set_location {} {}", atom->get_name(), gid));
  // The old location is recorded before anything changes.
  record_place(atom);
  // The old slot is freed before the atom leaves it.
  if (on_slot(atom)) m_vimo->unplace(atom->get_location_index());
  const DEV_ELEMENT_ENUM kind = block ? block->get_element_enum() : element->get_element_enum();
  if (db) db->place_atom(atom, gid, kind, false);
  atom->set_location(gid, kind);
  atom->set_eplace_location(static_cast<float>(block ? block->get_x() : element->get_x()),
                            static_cast<float>(block ? block->get_y() : element->get_y()));
  // A register on a slot carries the Vimo mark while it sits there.
  const bool slot = on_slot(atom);
  atom->set_bit(CDB_ATOM_BITS_VIMO_MARKED, slot);
  if (slot) {
    const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
    // The slot is given the clock's flattened source and inversion, or none if the register has no
    // clock input.
    m_vimo->place(gid, clock ? clock->get_source(CDB_TRAVERSE::FLATTEN) : nullptr, clock && clock->is_inverted(),
                  false);
  }
  m_pending.moved.insert(atom);
  m_pending.touched.insert(atom);
  // Both the atom's inputs and every load it drives need rerouting after a move.
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) m_pending.dirty.insert(iterm);
  for (CDB_ATOM_OTERM* oterm : atom->oterms())
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) m_pending.dirty.insert(load);
  return true;
}

void VCM::record_place(CDB_ATOM_NODE* atom) {
  PLACE_DB* db = PLACE_DB::get();
  const unsigned old = atom->get_location_index();
  const int old_element = atom->get_location_element();
  const float ex = atom->m_eplace_x, ey = atom->m_eplace_y;
  const bool marked = atom->test_bit(CDB_ATOM_BITS_VIMO_MARKED);
  // Undo restores the database entry, location, coordinates and Vimo mark together.
  record([atom, db, old, old_element, ex, ey, marked] {
    if (db) db->place_atom(atom, old, old_element, false);
    atom->set_location(old, old_element);
    atom->set_eplace_location(ex, ey);
    atom->set_bit(CDB_ATOM_BITS_VIMO_MARKED, marked);
  });
}

void VCM::unplace(CDB_ATOM_NODE* atom) {
  log(fmt::format("set_location {} unplaced", atom->get_name()));
  // An atom already unplaced is logged but records no undo step and changes nothing.
  if (atom->get_location_index() == DEV_ILLEGAL_GLOBAL_ID) return;
  record_place(atom);
  if (on_slot(atom)) m_vimo->unplace(atom->get_location_index());
  if (PLACE_DB* db = PLACE_DB::get()) db->place_atom(atom, DEV_ILLEGAL_GLOBAL_ID, -1, false);
  atom->clear_location();
  // Negative coordinates mark the atom as having none, so a later placement falls back to the
  // centroid of its connections.
  atom->set_eplace_location(-1.0f, -1.0f);
  atom->set_bit(CDB_ATOM_BITS_VIMO_MARKED, false);
  m_pending.moved.insert(atom);
  m_pending.touched.insert(atom);
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) m_pending.dirty.insert(iterm);
  for (CDB_ATOM_OTERM* oterm : atom->oterms())
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) m_pending.dirty.insert(load);
}

void VCM::set_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask) {
  log(fmt::format("set_lutmask {}", atom->get_name()));
  const CDB_LUTMASK old = atom->get_lutmask();
  record([atom, old] { atom->set_lutmask(old); });
  atom->set_lutmask(mask);
  m_pending.touched.insert(atom);
}

void VCM::set_atom_parameter(CDB_ATOM_NODE* atom, int id, int64_t value) {
  log(fmt::format("set_atom_parameter {} {} {}", atom->get_name(), id, value));
  const CDB_ATOM_PARAMETERS old = atom->get_parameters();
  // Undo restores the whole parameter set and notifies with the same id.
  record([atom, old, id] {
    atom->get_parameters() = old;
    CDB_ATOM_NODE::get_notifier().m_parameter_changed(*atom, id);
  });
  // A DSP setting keeps the kind the block reads it under; other data are
  // kept where the atom-data interface reads them (bypass, clock delay, ...).
  const int mac_kind = atom->is_mac() ? cut_mac_param_kind(id) : -1;
  // DSP settings with a known MAC kind are stored under that kind; every other id uses the
  // atom-data kind.
  atom->get_parameters().set(static_cast<CDB_PARAMETER_KIND>(mac_kind >= 0 ? mac_kind : cga_datum_kind(id)), id, value);
  CDB_ATOM_NODE::get_notifier().m_parameter_changed(*atom, id);
  m_pending.touched.insert(atom);
}

void VCM::set_powers_up(CDB_ATOM_NODE* reg, bool high) {
  log(fmt::format("set_powers_up {} {}", reg->get_name(), high));
  const bool old = reg->get_power_up_high();
  record([reg, old] { reg->set_power_up_high(old); });
  reg->set_power_up_high(high);
  m_pending.touched.insert(reg);
}

void VCM::reroute(CDB_ATOM_ITERM* iterm, bool) {
  log(fmt::format("reroute {}", name_of(iterm)));
  m_pending.dirty.insert(iterm);
  // Forced, so the router reroutes the connection even if nothing about it changed.
  m_pending.forced.insert(iterm);
}

void VCM::touch_rowclock(int rowclock) {
  const CDB_RE_ROUTING& routing = *m_design.routing();
  for (int r = 0; r < routing.size(); ++r) {
    // Only entries that are this row clock's element and have a parent are followed.
    if (!routing.is_element(r) || routing.get_id(r) != rowclock || routing.get_record(r).parent < 0) continue;
    std::vector<int> leaves;
    routing.get_leaves(r, leaves);
    for (int leaf : leaves)
      if (const CDB_ATOM_ITERM* sink = routing.get_leaf_iterm(leaf)) m_pending.touched.insert(sink->get_my_node());
  }
}

bool VCM::assign_rowclock_to_delay(int rowclock, int setting) {
  log(fmt::format("assign_rowclock_to_delay {} {}", rowclock, setting));
  if (!m_vimo->assign_rowclock_to_delay(rowclock, setting)) return false;
  // Sinks are touched only when the assignment succeeded.
  touch_rowclock(rowclock);
  return true;
}

void VCM::unassign_delayed_rowclock(int rowclock) {
  log(fmt::format("unassign_delayed_rowclock {}", rowclock));
  m_vimo->unassign_delayed_rowclock(rowclock);
  touch_rowclock(rowclock);
}

bool VCM::move_iterm_to_rowclock(CDB_ATOM_ITERM* sink, int rowclock, std::vector<const CDB_ATOM_ITERM*>& moved) {
  log(fmt::format("move_iterm_to_rowclock {} {}", name_of(sink), rowclock));
  const size_t first = moved.size();
  if (!m_vimo->move_iterm_to_rowclock(sink, rowclock, moved)) return false;
  // Only the entries appended by this call are touched; earlier contents of `moved` are left
  // alone.
  for (size_t k = first; k < moved.size(); ++k) m_pending.touched.insert(moved[k]->get_my_node());
  return true;
}

bool VCM::get_current_delays_for_connection(CDB_ATOM_ITERM* sink, VCM_BUDGET_TABLE& table) const {
  const CDB_RE_ROUTING* routing = m_design.routing();
  // False for a sink the routing does not hold.
  if (!routing || routing->get_sink_index(sink) < 0) return false;
  // Segments from the route source, through the registers on in-routing
  // slots whose nets carry the route on, to the sink.
  // A register met again closes a ring of registers on slots: no source.
  std::vector<ORVIK::DELAY_BUDGET> segments;
  std::set<const CDB_ATOM_NODE*> passed;
  for (const CDB_ATOM_ITERM* at = sink; at;) {
    const CDB_ATOM_OTERM* source = at->get_source(CDB_TRAVERSE::FLATTEN);
    if (!source || routing->get_sink_index(at) < 0 || !passed.insert(at->get_my_node()).second) return false;
    // Each earlier segment is inserted at the front, so the row runs from the route source to the
    // sink. Example: a sink driven by register R on an alias slot, with R's data fed by LUT L,
    // gives [L to R.data, R to sink].
    segments.insert(segments.begin(), m_router->path_delays(source, m_router->path_of(at), at));
    const int entry = routing->get_source_index(source);
    // The walk continues through the data input of a register whose source entry is an alias;
    // otherwise it stops.
    at = entry >= 0 && routing->is_alias(entry) ? source->get_my_node()->get_input_term_by_type(DB_DATA_IN) : nullptr;
  }
  // The table is written only on success; a failed walk leaves it unchanged.
  std::vector<ORVIK::DELAY_BUDGET>& row = table[sink];
  row.insert(row.end(), segments.begin(), segments.end());
  return true;
}

int VCM::find_location_at_xy(const CDB_ATOM_NODE* atom, std::pair<int, int> xy, int* distance) const {
  const DYGR_PLACE_INFO& place = *m_design.device()->get_die_info()->get_place_info();
  int best = -1, best_distance = 0;
  for (unsigned gid = 0; gid < place.get_num_place_blocks(); ++gid) {
    if (!site_fits(atom, gid)) continue;
    const DYGR_PLACE_BLOCK* block = place.get_place_block(gid);
    const int d = std::abs(block->get_x() - xy.first) + std::abs(block->get_y() - xy.second);
    // The strict comparison keeps the lower gid on equal distance; without any fitting site this
    // returns -1 with distance 0.
    if (best < 0 || d < best_distance) best = int(gid), best_distance = d;
  }
  if (distance) *distance = best_distance;
  return best;
}

std::vector<std::pair<unsigned, int>> VCM::find_all_locations_at_xy(const CDB_ATOM_NODE* atom, int x, int y) const {
  const DYGR_PLACE_INFO& place = *m_design.device()->get_die_info()->get_place_info();
  std::vector<std::pair<unsigned, int>> sites;
  for (unsigned gid = 0; gid < place.get_num_place_blocks(); ++gid) {
    const DYGR_PLACE_BLOCK* block = place.get_place_block(gid);
    if (block->get_x() == x && block->get_y() == y && site_fits(atom, gid)) sites.emplace_back(gid, block->get_z());
  }
  // Sites are sorted by z; the stable sort keeps gid order among equal z.
  std::stable_sort(sites.begin(), sites.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return sites;
}

const std::map<int, LAB::LAB_SUBLOCATION_INFO>& VCM::get_lab_sublocation_info() const {
  // The cached table for the device family, rebuilt here if stale.
  return lab_tables(m_design.device()->get_family()).sublocations;
}

const ZTL::DENSE_HASH<VCM_LAB_VIMO_KEY, int>& VCM::get_lab_subloc_to_lab_vimo_z() const {
  return lab_tables(m_design.device()->get_family()).vimo_z;
}
