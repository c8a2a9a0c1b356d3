/*
 * Implements the undo, redo, print and destructor of each change record kept by the modification
 * tree. A record takes the state it replaces at construction, or is given both states, and undo
 * and redo reapply the chosen state through the modification context's implementation calls or
 * other design services. Some edits are their own inverse, so undo toggles or swaps, and a second
 * call goes back. The destructor runs when the tree frees the node and makes final whichever state
 * the record ends in, for instance deleting an atom for good. Every print goes out as one level-2
 * message through print_record.
 */
#include "modify/vesk_ctree_records.h"

#include "cdb/cdb_atom_netlist.h"
#include "design/vesk_terminals.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "tdb/tdb_node.h"
#include "pti/pti_dem_misc.h"
#include "util/vesk_message.h"

namespace {

template <typename... ARGS>
void print_record(const char* format, const ARGS&... args) {
  // The text is formatted first and then passed as a %s argument, so percent signs in port names
  // are not read as format directives.
  vesk_print_message(2, "%s", vesk_format(format, args...).c_str());
}

// Messages show -1 for a null atom.
int atom_id(const CDB_ATOM_NODE* atom) { return atom ? static_cast<int>(atom->get_id()) : -1; }

}  // namespace

// --- atom creation and deletion

VESK_CTREE_ATOM_RECORD::~VESK_CTREE_ATOM_RECORD() {
  // Only a record that ends with the atom deleted removes it for good. A creation record
  // (m_undo_deletes 1) that was undone ends with m_is_deleted at 1 and deletes the atom; a
  // deletion record (m_undo_deletes 0) that was undone ends at 0, and the atom lives on.
  if (m_is_deleted != 1) return;
  VESK_AMU* amu = VESK_AMU::Get();
  amu->mark_deleted(m_atom, false);
  amu->delete_atom_now(m_atom);
}

// m_undo_deletes is 1 when undoing deletes the atom, as for a creation, and 0 for a deletion; redo
// sets the opposite.
void VESK_CTREE_ATOM_RECORD::undo() {
  m_is_deleted = m_undo_deletes;
  VESK_AMU::Get()->mark_deleted(m_atom, m_undo_deletes == 1);
}

void VESK_CTREE_ATOM_RECORD::redo() {
  m_is_deleted = m_undo_deletes == 0 ? 1 : 0;
  VESK_AMU::Get()->mark_deleted(m_atom, m_undo_deletes == 0);
}

void VESK_CTREE_ATOM_RECORD::print() const {
  print_record("Atom %d has been %s\n", atom_id(m_atom), m_is_deleted == 1 ? "deleted" : "created");
}

// --- connections

VESK_CTREE_CONNECT_RECORD::VESK_CTREE_CONNECT_RECORD(const VESK_CONNECTION& connection,
                                                     bool annotate, bool was_connect)
    : m_annotate(annotate),
      m_was_connect(was_connect),
      m_connection(connection),
      m_state(was_connect ? CONNECT : DISCONNECT) {
  VESK_CONNECTION& bcnct = m_connection;
  VESK_ASSERT(bcnct.iterm != nullptr);
  // The driver is kept only under recompile place fixup, so the destructor's veto applies only
  // then.
  if (VESK_DESIGN::Get()->m_recompile_place_fixup) m_preserved_driver = bcnct.oterm;
}

VESK_CTREE_CONNECT_RECORD::~VESK_CTREE_CONNECT_RECORD() {
  const CDB_ATOM_NODE* driver = m_preserved_driver ? m_preserved_driver->get_my_node() : nullptr;
  // A connection that ends in force vetoes routing preservation on its driver atom, if that atom
  // is still alive.
  if (driver && driver->is_alive() && m_was_connect && m_state == CONNECT)
    VESK_DESIGN::Get()->veto_atom_routing_preservation(driver);
}

void VESK_CTREE_CONNECT_RECORD::undo() {
  // Undo applies the opposite of what the record first did, and redo applies the same thing again.
  m_state = m_was_connect ? DISCONNECT : CONNECT;
  apply();
}

void VESK_CTREE_CONNECT_RECORD::redo() {
  m_state = m_was_connect ? CONNECT : DISCONNECT;
  apply();
}

void VESK_CTREE_CONNECT_RECORD::apply() {
  if (m_state == CONNECT)
    VESK_AMU::Get()->connect_iterm_impl(m_connection, m_annotate, nullptr);
  else
    VESK_AMU::Get()->disconnect_iterm_impl(m_connection.iterm, nullptr);
}

void VESK_CTREE_CONNECT_RECORD::print() const {
  const CDB_ATOM_OTERM* oterm = m_connection.oterm;
  // With no driver terminal, the source is named as the VCC or GND constant, or else as Unknown.
  const std::string driver = oterm ? oterm->get_wysiwyg_port_name()
                             : m_connection.vcc ? "VCC"
                             : m_connection.gnd ? "GND"
                                                : "Unknown";
  print_record("Driver pin %s (ATOM %d) is %s load pin %s (ATOM %d)\n", driver.c_str(),
               oterm ? atom_id(oterm->get_my_node()) : -1,
               m_state == DISCONNECT ? "disconnected from" : "connected to",
               m_connection.iterm->get_wysiwyg_port_name().c_str(),
               atom_id(m_connection.iterm->get_my_node()));
}

// --- LUT masks

void VESK_CTREE_LUTMASK_RECORD::undo() {
  // m_current_mask follows the mask in force, for print.
  m_current_mask = m_old_mask;
  VESK_AMU::Get()->set_lutmask_impl(m_atom, m_old_mask);
  // The host keeps a mask at the width it holds, which the new mask may have
  // widened: the atom gets back the very mask it had.
  if (vesk_get_lutmask(m_atom) == m_old_mask) m_atom->set_lutmask(m_old_lutmask);
}

void VESK_CTREE_LUTMASK_RECORD::redo() {
  m_current_mask = m_new_mask;
  VESK_AMU::Get()->set_lutmask_impl(m_atom, m_new_mask);
}

void VESK_CTREE_LUTMASK_RECORD::print() const {
  print_record("Atom %d has its mask set to %s\n", atom_id(m_atom),
               CDB_LUTMASK::get_string_value(m_current_mask, 6).c_str());
}

// --- duplication and load moves

VESK_CTREE_DUP_OTERM_RECORD::~VESK_CTREE_DUP_OTERM_RECORD() {
  // A copy in force is kept, but its routing may not be preserved; a copy whose loads were moved
  // back to the source is deleted along with its constraints.
  CDB_ATOM_NODE* copy = m_duplicate->get_my_node();
  if (m_in_force) {
    VESK_DESIGN::Get()->veto_routing_preservation(copy);
    return;
  }
  // The copy was given up: it goes for good, with its constraints.
  vesk_remove_atom_constraints(copy);
  VESK_AMU::Get()->delete_atom_now(copy);
}

void VESK_CTREE_DUP_OTERM_RECORD::undo() {
  // Undo moves the loads back to the source and redo moves them to the duplicate; m_in_force tells
  // the destructor which side won.
  VESK_AMU::Get()->move_loads_to_oterm(m_source, m_loads, true);
  m_in_force = false;
}

void VESK_CTREE_DUP_OTERM_RECORD::redo() {
  VESK_AMU::Get()->move_loads_to_oterm(m_duplicate, m_loads, true);
  m_in_force = true;
}

void VESK_CTREE_DUP_OTERM_RECORD::print() const {
  print_record("Dup atom %d -> %d and move %d loads", atom_id(m_source->get_my_node()),
               atom_id(m_duplicate->get_my_node()), static_cast<int>(m_loads.size()));
}

// Undo returns only the recorded loads to the source, while redo moves every load of the source to
// the target again.
void VESK_CTREE_MOVE_ALL_LOADS_RECORD::undo() { VESK_AMU::Get()->move_loads_to_oterm(m_source, m_moved, true); }

void VESK_CTREE_MOVE_ALL_LOADS_RECORD::redo() { VESK_AMU::Get()->move_all_loads_impl(m_source, m_target); }

void VESK_CTREE_MOVE_ALL_LOADS_RECORD::print() const {
  print_record("Move loads from atom %d to atom %d", atom_id(m_source->get_my_node()),
               atom_id(m_target->get_my_node()));
}

VESK_CTREE_CHANGE_ITERMS_SRC_RECORD::VESK_CTREE_CHANGE_ITERMS_SRC_RECORD(
    const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* new_oterm)
    : m_iterms(iterms),
      m_old_src_nodes(iterms.size(), nullptr),
      m_new_oterm(new_oterm),
      m_old_oterm(iterms.front()->get_source(CDB_TRAVERSE::LOCAL)),
      m_current_oterm(new_oterm) {
  // The previous driver is read from the first iterm, so all of them are expected to share it;
  // each iterm's timing source is saved for undo.
  for (size_t k = 0; k < iterms.size(); ++k) m_old_src_nodes[k] = VESK_AMU::Get()->timing_source_of(iterms[k]);
  const CDB_ATOM_OTERM* driver = m_old_oterm;
  VESK_ASSERT(!VESK_AMU::is_lonely_oterm(driver, iterms.size()));
}

// Undo hands back the saved timing sources; redo passes none.
void VESK_CTREE_CHANGE_ITERMS_SRC_RECORD::undo() {
  m_current_oterm = m_old_oterm;
  VESK_AMU::Get()->change_iterms_source_direct(m_iterms, m_old_oterm, &m_old_src_nodes);
}

void VESK_CTREE_CHANGE_ITERMS_SRC_RECORD::redo() {
  m_current_oterm = m_new_oterm;
  VESK_AMU::Get()->change_iterms_source_direct(m_iterms, m_new_oterm, nullptr);
}

void VESK_CTREE_CHANGE_ITERMS_SRC_RECORD::print() const {
  // An empty name is printed when there is no current driver.
  print_record("Current driver set to %s for the following iterms:",
               m_current_oterm ? m_current_oterm->get_wysiwyg_port_name().c_str() : "");
  for (const CDB_ATOM_ITERM* iterm : m_iterms) print_record("%s", iterm->get_wysiwyg_port_name().c_str());
}

// --- input deletion

VESK_CTREE_DELETE_ITERM_RECORD::VESK_CTREE_DELETE_ITERM_RECORD(CDB_ATOM_ITERM* iterm)
    : m_iterm(iterm), m_atom(iterm->get_my_node()) {}

// An atom may be dead only once its input is disconnected; the iterm is then not freed.
bool VESK_CTREE_DELETE_ITERM_RECORD::atom_known() const {
  if (m_atom->is_alive()) return true;
  VESK_ASSERT(m_state == DISCONNECT);
  return false;
}

VESK_CTREE_DELETE_ITERM_RECORD::~VESK_CTREE_DELETE_ITERM_RECORD() {
  // The iterm is freed only when it ends disconnected from a live atom.
  if (atom_known() && m_state == DISCONNECT) VESK_AMU::Get()->free_iterm(m_iterm);
}

void VESK_CTREE_DELETE_ITERM_RECORD::print() const {
  if (!m_atom->is_alive()) return;
  print_record("Iterm %s has been %s ATOM %d\n", m_iterm->get_wysiwyg_port_name().c_str(),
               m_state == DISCONNECT ? "disconnected from" : "connected to", atom_id(m_atom));
}

// --- inversion, BLE location, A2C metadata

void VESK_CTREE_INVERT_ITERM_RECORD::undo() { m_inverted = m_iterm->invert(); }

// m_inverted is refreshed from invert() on each undo, so the message follows the last toggle.
void VESK_CTREE_INVERT_ITERM_RECORD::print() const {
  print_record("Inversion bit on iterm %s of ATOM %d has been %s\n",
               m_iterm->get_wysiwyg_port_name().c_str(), atom_id(m_iterm->get_my_node()),
               m_inverted ? "set" : "cleared");
}

VESK_CTREE_BLE_LOCATION_RECORD::VESK_CTREE_BLE_LOCATION_RECORD(CDB_ATOM_NODE* atom, int new_x,
                                                               int new_y, int old_x, int old_y)
    : m_atom(atom), m_x(new_x), m_y(new_y), m_other_x(old_x), m_other_y(old_y) {
  // Mirrors set_ble_location, which makes a record only when both the old and new locations are
  // full.
  VESK_ASSERT(old_x != -1 && old_y != -1 && new_x != -1 && new_y != -1);
}

// After the other location is placed, the pairs swap, so a second call moves back: new (3, 4) and
// old (1, 2) place (1, 2), then the next call places (3, 4); print shows the pair in force.
void VESK_CTREE_BLE_LOCATION_RECORD::undo() {
  vesk_set_eplace_location(VESK_DESIGN::Get(), m_atom, m_other_x, m_other_y, false);
  std::swap(m_x, m_other_x);
  std::swap(m_y, m_other_y);
}

void VESK_CTREE_BLE_LOCATION_RECORD::print() const {
  print_record("Atom %d has location set to [%d, %d].\n", atom_id(m_atom), m_x, m_y);
}

// Swapping is its own inverse: the metadata moves back to the iterm that held it.
void VESK_CTREE_ITERMS_A2C_SWAP::undo() { VESK_AMU::Get()->swap_iterms_a2c_impl(m_first, m_second); }

void VESK_CTREE_ITERMS_A2C_SWAP::print() const {
  print_record("A2C metadata swapped between %s and %s\n", m_first->get_wysiwyg_port_name().c_str(),
               m_second->get_wysiwyg_port_name().c_str());
}

// --- LAB membership, coordinates and location gid

VESK_CTREE_ADD_TO_LAB_RECORD::VESK_CTREE_ADD_TO_LAB_RECORD(CDB_ATOM_NODE* atom, int lab, int ale,
                                                           int frag)
    : m_atom(atom), m_lab(lab), m_ale(ale), m_frag(frag) {
  // The old LAB, ale and frag are read at construction, so the record must be built before the
  // atom moves.
  VESK_AMU::Get()->lab_position(atom, m_old_lab, m_old_ale, m_old_frag);
}

void VESK_CTREE_ADD_TO_LAB_RECORD::undo() {
  VESK_AMU::Get()->add_to_lab_impl(m_atom, m_old_lab, m_old_ale, m_old_frag);
}

void VESK_CTREE_ADD_TO_LAB_RECORD::redo() { VESK_AMU::Get()->add_to_lab_impl(m_atom, m_lab, m_ale, m_frag); }

void VESK_CTREE_ADD_TO_LAB_RECORD::print() const {
  print_record("Add atom %d to lab %d (ale: %d frag: %d)", atom_id(m_atom), m_lab, m_ale, m_frag);
}

VESK_CTREE_SETLOC_RECORD::VESK_CTREE_SETLOC_RECORD(CDB_ATOM_NODE* atom, int lab, float x, float y,
                                                   bool annotate)
    : m_atom(atom),
      m_lab(lab),
      m_x(x),
      m_y(y),
      m_old_x(atom->m_eplace_x),
      m_old_y(atom->m_eplace_y),
      m_annotate(annotate) {
  VESK_AMU::Get()->lab_position(atom, m_old_lab, m_old_ale, m_old_frag);
}

void VESK_CTREE_SETLOC_RECORD::undo() {
  VESK_AMU::Get()->set_location_impl(m_atom, m_old_lab, m_old_ale, m_old_frag, m_old_x, m_old_y, m_annotate);
}

// Redo gives only the LAB, with ale and frag as -1; undo restores the exact old ale and frag,
// along with the old coordinates.
void VESK_CTREE_SETLOC_RECORD::redo() {
  VESK_AMU::Get()->set_location_impl(m_atom, m_lab, -1, -1, m_x, m_y, m_annotate);
}

void VESK_CTREE_SETLOC_RECORD::print() const {
  print_record("Setloc atom %d to [%.1f,%.1f] lab %d %s", atom_id(m_atom), m_x, m_y, m_lab,
               m_annotate ? "(anno)" : "");
}

VESK_CTREE_MOVE_TO_LAB_RECORD::VESK_CTREE_MOVE_TO_LAB_RECORD(CDB_ATOM_NODE* atom, int x, int y,
                                                             int lab, int ale, int frag)
    : m_atom(atom), m_x(x), m_y(y), m_lab(lab), m_ale(ale), m_frag(frag) {
  // The atom must already have an eplace location and a LAB, both read before the move so that
  // undo can return to them.
  const bool ok = atom->get_eplace_location(m_old_x, m_old_y);
  VESK_AMU::Get()->lab_position(atom, m_old_lab, m_old_ale, m_old_frag);
  VESK_ASSERT(ok && (m_old_lab != -1));
}

void VESK_CTREE_MOVE_TO_LAB_RECORD::undo() {
  VESK_AMU::Get()->move_to_lab_impl(m_atom, m_old_x, m_old_y, m_old_lab, m_old_ale, m_old_frag);
}

void VESK_CTREE_MOVE_TO_LAB_RECORD::redo() {
  VESK_AMU::Get()->move_to_lab_impl(m_atom, m_x, m_y, m_lab, m_ale, m_frag);
}

void VESK_CTREE_MOVE_TO_LAB_RECORD::print() const {
  print_record("Atom %d move to lab %d (ale: %d  frag: %d)", atom_id(m_atom), m_lab, m_ale, m_frag);
}

// The old gid is the atom's location index at the time the record is built.
VESK_CTREE_GID_RECORD::VESK_CTREE_GID_RECORD(CDB_ATOM_NODE* atom, bool is_vimo_flop, unsigned new_gid)
    : m_atom(atom), m_is_vimo_flop(is_vimo_flop), m_old_gid(atom->get_location_index()), m_new_gid(new_gid) {}

// The ViMo flag passed at construction goes with both directions.
void VESK_CTREE_GID_RECORD::undo() { VESK_AMU::Get()->set_gid_impl(m_atom, m_old_gid, m_is_vimo_flop); }

void VESK_CTREE_GID_RECORD::redo() { VESK_AMU::Get()->set_gid_impl(m_atom, m_new_gid, m_is_vimo_flop); }

void VESK_CTREE_GID_RECORD::print() const {
  print_record("Atom %d has GID set to %u%s.\n", atom_id(m_atom), m_new_gid,
               m_is_vimo_flop ? "(ViMo Flop)" : "");
}

// --- pin rotation

const char* vesk_lut_pin_name(int port_type) {
  static const char* const names[] = {"DATAA", "DATAB", "DATAC", "DATAD",
                                      "DATAE", "DATAF", "DATAG", "DATAH"};
  // DB_DATAA to DB_DATAH are taken as consecutive values that index the table; anything else
  // prints UNKNOW.
  return port_type >= DB_DATAA && port_type <= DB_DATAH ? names[port_type - DB_DATAA] : "UNKNOW";
}

// The input edges of the iterm's atom are annotated again after each rotation, so timing follows
// the pin in use.
void VESK_CTREE_SET_IPORT_RECORD::undo() {
  PTI_DEM_MISC::save_pin_rotation(m_iterm, m_old_port);
  VESK_AMU::Get()->annotate_input_edges(m_iterm->get_my_node(), m_iterm);
}

void VESK_CTREE_SET_IPORT_RECORD::redo() {
  PTI_DEM_MISC::save_pin_rotation(m_iterm, m_new_port);
  VESK_AMU::Get()->annotate_input_edges(m_iterm->get_my_node(), m_iterm);
}

void VESK_CTREE_SET_IPORT_RECORD::print() const {
  print_record("iterm: %s,  org_pt: %s,  new_pt: %s", m_iterm->get_wysiwyg_port_name().c_str(),
               vesk_lut_pin_name(m_old_port), vesk_lut_pin_name(m_new_port));
}

// --- annotation, SLM data, parameters

void VESK_CTREE_ANNO_RECORD::undo() {
  // m_on_undo picks the one direction that annotates; the other direction does nothing.
  if (m_on_undo) VESK_AMU::Get()->annotate_atom_edges(m_atom, m_in, m_out);
}

void VESK_CTREE_ANNO_RECORD::redo() {
  if (!m_on_undo) VESK_AMU::Get()->annotate_atom_edges(m_atom, m_in, m_out);
}

void VESK_CTREE_ANNO_RECORD::print() const {
  print_record("Annotate atom %d (in=%d out=%d undo=%d)", atom_id(m_atom), m_in ? 1 : 0, m_out ? 1 : 0,
               m_on_undo ? 1 : 0);
}

void VESK_CTREE_SET_ANNO_DELTA_RECORD::undo() {
  VESK_ANNO* anno = VESK_AMU::Get()->m_tdb_api->m_anno.get();
  // Undo writes the old delta back only when an annotation exists and uses the current one; redo
  // always goes through set_anno_delta.
  if (anno && anno->use_curr_anno()) anno->set_delta(m_node, m_old);
}

void VESK_CTREE_SET_ANNO_DELTA_RECORD::redo() { VESK_AMU::Get()->m_tdb_api->set_anno_delta(m_node, m_d1, m_d2); }

void VESK_CTREE_SET_ANNO_DELTA_RECORD::print() const {
  print_record("Set anno delta [%d,%d] -> [%d,%d] %s", m_old.max_rise, m_old.min_rise, m_d1, m_d2,
               m_node->get_string_name().c_str());
}

// Undo puts back the SLM data saved in the record; redo removes it again.
void VESK_CTREE_DELETE_SLM_DATA_RECORD::undo() { VESK_DESIGN::Get()->m_lab_mgr->restore_slm_data(m_atom, m_data); }

void VESK_CTREE_DELETE_SLM_DATA_RECORD::redo() { VESK_DESIGN::Get()->m_lab_mgr->remove_slm_data(m_atom); }

void VESK_CTREE_DELETE_SLM_DATA_RECORD::print() const {
  print_record("Delete SLM data from atom %d", atom_id(m_atom));
}

void VESK_CTREE_SET_BOOL_DATA_RECORD::undo() { VESK_AMU::Get()->apply_bool_parameter(m_atom, m_id, m_old_value); }

// Redo writes the negation of the old value, so the record covers only a flip, which print shows
// as well.
void VESK_CTREE_SET_BOOL_DATA_RECORD::redo() { VESK_AMU::Get()->apply_bool_parameter(m_atom, m_id, !m_old_value); }

void VESK_CTREE_SET_BOOL_DATA_RECORD::print() const {
  print_record("Parameter %d for atom %d changed from %d to %d.\n", m_id, atom_id(m_atom), m_old_value ? 1 : 0,
               m_old_value ? 0 : 1);
}

// Unlike the boolean record, both the old and the new values are stored, and undo and redo apply
// them as they are.
void VESK_CTREE_SET_ENUM_DATA_RECORD::undo() { VESK_AMU::Get()->apply_enum_parameter(m_atom, m_id, m_old_value); }

void VESK_CTREE_SET_ENUM_DATA_RECORD::redo() { VESK_AMU::Get()->apply_enum_parameter(m_atom, m_id, m_new_value); }

void VESK_CTREE_SET_ENUM_DATA_RECORD::print() const {
  print_record("Defparam %d.%d changed from %d to %d.\n", atom_id(m_atom), m_id, m_old_value, m_new_value);
}
