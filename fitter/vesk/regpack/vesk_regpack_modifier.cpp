/*
 * Implements two netlist modifiers for register packing. NETLIST_MODIFIER applies each edit
 * directly through m_amu and moves new atoms to their model's BLE location. VCM_NETLIST_MODIFIER
 * sends the same edits through m_amu->m_vcm and flags pending changes to the timing API after each
 * connect. It also counts the atoms it creates and places registers itself. place_input_ffs and
 * place_output_ffs give each register a box and a margin, and add_to_group sorts it into a group
 * of its own or the shared relaxed group. place_groups then runs place_group on each group, which
 * hands out free locations on rings around the group's box centre.
 */
#include "regpack/vesk_regpack_modifier.h"

#include <algorithm>
#include <climits>

#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_lutmask.h"
#include "cfg/cfg.h"
#include "cut/cut_block_util.h"
#include "design/vesk_terminals.h"
#include "dev/dev_element.h"
#include "dup/vesk_ring_locations.h"
#include "h/vesk_amu.h"
#include "place/place_db.h"
#include "regpack/vesk_regpack_connect.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {

// create_lut accepts only ports from LUT_INPUT_A to LUT_INPUT_F and subtracts LUT_INPUT_A, so port
// 14 becomes mask input 2.
constexpr int LUT_INPUT_A = 12;
constexpr int LUT_INPUT_F = 17;

// The atom must already have a legal global location id; an unplaced atom trips the assert before
// the gid is turned into x and y.
std::pair<int, int> location_of(const CDB_ATOM_NODE* atom) {
  const unsigned gid = atom->get_location_index();
  VESK_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID);
  return PLACE_DB::get()->get_xy_from_gid(gid);
}

// A one-cell box at the atom's location, which unite can then grow.
VESK_REGPACK_BOX box_of(const CDB_ATOM_NODE* atom) {
  const auto [x, y] = location_of(atom);
  return VESK_REGPACK_BOX::at(x, y);
}

// The connection `like` has (its driver or constant, its inversion); none for null.
VCM_CONNECTION vcm_connection_of(const CDB_ATOM_ITERM* like) {
  VCM_CONNECTION connection;
  if (!like) return connection;
  // A VCC or GND input has no source: it becomes a constant connection, and its inversion flag is
  // not carried over.
  if (like->is_vcc_or_gnd()) {
    connection.set_constant(like->is_logical_vcc() ? VCM_CONNECTION::VCC : VCM_CONNECTION::GND);
    return connection;
  }
  connection.set_source(like->get_source(CDB_TRAVERSE::FLATTEN));
  connection.set_inverted(like->is_inverted());
  return connection;
}


}  // namespace

// Example: (2,3,2,3) united with (5,1,5,1) gives (2,1,5,3).
VESK_REGPACK_BOX VESK_REGPACK_BOX::unite(const VESK_REGPACK_BOX& a, const VESK_REGPACK_BOX& b) {
  if (a.is_valid() && b.is_valid())
    return {std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin), std::max(a.xmax, b.xmax), std::max(a.ymax, b.ymax)};
  return a.is_valid() ? a : b;
}

CDB_LUTMASK vesk_regpack_pass_through_mask(int input) {
  // imask is electrically an inverter of the input; its complement passes it.
  CDB_LUTMASK mask = CDB_LUTMASK::imask(6, input);
  mask.invert();
  return mask;
}

bool VCM_ATOM_PARAM_MOD::set_bool_param(CDB_ATOM_NODE* node, int parameter, bool value) {
  // The negated value goes as the fourth argument; the result is true whatever the context does.
  VESK_AMU::Get()->set_bool_parameter(node, parameter, value, !value);
  return true;
}

bool VCM_ATOM_PARAM_MOD::set_enum_param(CDB_ATOM_NODE* node, int parameter, int value) {
  VESK_AMU::Get()->set_enum_parameter(node, parameter, value);
  return true;
}

namespace VESK_RP {

// The atom keeps its location unless the model reports an eplace location with both coordinates
// non-negative.
void NETLIST_MODIFIER::place_like(const CDB_ATOM_NODE* model, CDB_ATOM_NODE* atom) const {
  int x = -1, y = -1;
  if (model->get_eplace_location(x, y) && x >= 0 && y >= 0) m_amu->set_ble_location(atom, x, y);
}

CDB_ATOM_NODE* NETLIST_MODIFIER::create_register(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* clock,
                                                 const char* name) {
  CDB_ATOM_NODE* reg = m_amu->create_register(model, clock, nullptr, nullptr, nullptr, name);
  place_like(model, reg);
  return reg;
}

CDB_ATOM_ITERM* NETLIST_MODIFIER::create_lut(CDB_ATOM_NODE* model, DB_INPUT_PORT_TYPE port, const char* name) {
  VESK_ASSERT(port >= LUT_INPUT_A && port <= LUT_INPUT_F);
  // The mask passes the chosen input straight through, and the returned term is that input, so the
  // caller can connect a driver to it.
  CDB_ATOM_NODE* lut = m_amu->create_lut(model, name, vesk_regpack_pass_through_mask(port - LUT_INPUT_A), true);
  place_like(model, lut);
  return lut->get_input_term_by_type(port);
}

CDB_ATOM_ITERM* NETLIST_MODIFIER::get_or_create_input_term(CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index) {
  if (CDB_ATOM_ITERM* term = atom->get_input_term_by_type(port, index)) return term;
  // The host attaches it in its ordered slot, or as an unordered fanin input.
  CDB_ATOM_ITERM* term = atom->create_input_term(port, index);
  if (!term) MSG_INTERNAL_ERROR::report("iterm", "VESK", __FILE__, __LINE__);
  term->set_usage_as(port);
  return term;
}

CDB_ATOM_OTERM* NETLIST_MODIFIER::get_or_create_output_term(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, unsigned index) {
  CDB_ATOM_OTERM* term = atom->get_output_term_by_type(port, index);
  // A missing output term is created through the AMM utility; only if that also fails is it an
  // internal error.
  if (!term) term = m_amu->m_amm_util->create_output_term(atom, port, index);
  if (!term) MSG_INTERNAL_ERROR::report("oterm", "VESK", __FILE__, __LINE__);
  return term;
}

void NETLIST_MODIFIER::connect(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) {
  // vesk_regpack_output_connection builds the connection record from the source and sink before
  // the context applies it.
  m_amu->connect_iterm(vesk_regpack_output_connection(source, sink), true);
}

void NETLIST_MODIFIER::disconnect(CDB_ATOM_ITERM* sink) { m_amu->disconnect_iterm(sink, nullptr, false); }

void NETLIST_MODIFIER::change_iterms_source(CDB_ATOM_OTERM* source, const std::vector<CDB_ATOM_ITERM*>& sinks) {
  m_amu->change_iterms_source(sinks, source);
}

void NETLIST_MODIFIER::connect_like(CDB_ATOM_ITERM* like, CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index,
                                    bool invert) {
  // A null `like` gives an empty connection, so only the destination set on the next line is
  // filled in.
  VESK_CONNECTION connection = like ? vesk_regpack_saved_connection(like) : VESK_CONNECTION{};
  vesk_regpack_set_destination(connection, atom, port, index);
  // Inverting toggles the inverted flag and swaps the vcc and gnd fields, so a constant taken from
  // `like` flips value as well.
  if (invert) {
    connection.flags ^= CDB_ATOM_ITERM::FLAG_INVERTED;
    std::swap(connection.vcc, connection.gnd);
  }
  m_amu->connect_iterm(connection, true);
}

// The DSP clock, enable and clear setters forward unchanged to m_mac_util; VCM_NETLIST_MODIFIER
// does not override them.
void NETLIST_MODIFIER::set_input_port_clock(CDB_ATOM_NODE* dsp, int port, int clock, int stage) {
  m_mac_util->set_input_port_clock(dsp, port, clock, stage);
}

void NETLIST_MODIFIER::set_output_port_clock(CDB_ATOM_NODE* dsp, int port, int clock) {
  m_mac_util->set_output_port_clock(dsp, port, clock);
}

void NETLIST_MODIFIER::set_input_port_clock_enable(CDB_ATOM_NODE* dsp, int port, int enable, int stage) {
  m_mac_util->set_input_port_clock_enable(dsp, port, enable, stage);
}

void NETLIST_MODIFIER::set_output_port_clock_enable(CDB_ATOM_NODE* dsp, int port, int enable) {
  m_mac_util->set_output_port_clock_enable(dsp, port, enable);
}

void NETLIST_MODIFIER::set_clear_type(CDB_ATOM_NODE* dsp, int type) { m_mac_util->set_clear_type(dsp, type); }

// --- after routing

void VCM_NETLIST_MODIFIER::mark_pending() const { m_amu->m_tdb_api->set_vcm_pending_changes(true); }

// Counts the new atom in m_created and, unlike the base class, does not call place_like.
CDB_ATOM_NODE* VCM_NETLIST_MODIFIER::create_register(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* clock,
                                                     const char* name) {
  ++m_created;
  return m_amu->create_register(model, clock, nullptr, nullptr, nullptr, name);
}

CDB_ATOM_ITERM* VCM_NETLIST_MODIFIER::create_lut(CDB_ATOM_NODE* model, DB_INPUT_PORT_TYPE port, const char* name) {
  VESK_ASSERT(port >= LUT_INPUT_A && port <= LUT_INPUT_F);
  ++m_created;
  CDB_ATOM_NODE* lut = m_amu->create_lut(model, name, vesk_regpack_pass_through_mask(port - LUT_INPUT_A), true);
  return lut->get_input_term_by_type(port);
}

// No term is created directly. Connecting a GND constant through m_vcm makes the term exist, and
// the lookup that follows depends on that.
CDB_ATOM_ITERM* VCM_NETLIST_MODIFIER::get_or_create_input_term(CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index) {
  if (CDB_ATOM_ITERM* term = atom->get_input_term_by_type(port, index)) return term;
  // A missing data bit reads as 0.
  VCM_CONNECTION tie;
  tie.set_dest(atom, port, index);
  tie.set_constant(VCM_CONNECTION::GND);
  m_amu->m_vcm->connect(tie);
  mark_pending();
  CDB_ATOM_ITERM* term = atom->get_input_term_by_type(port, index);
  if (!term) MSG_INTERNAL_ERROR::report("iterm", "VESK", __FILE__, __LINE__);
  return term;
}

// There is no creation path here, so a missing output term is an internal error.
CDB_ATOM_OTERM* VCM_NETLIST_MODIFIER::get_or_create_output_term(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, unsigned index) {
  CDB_ATOM_OTERM* term = atom->get_output_term_by_type(port, index);
  if (!term) MSG_INTERNAL_ERROR::report("oterm", "VESK", __FILE__, __LINE__);
  return term;
}

void VCM_NETLIST_MODIFIER::connect(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) {
  // mark_pending after each connect tells the timing API that change-manager edits are
  // outstanding.
  m_amu->m_vcm->connect(VCM_CONNECTION(source, sink));
  mark_pending();
}

// Goes through the AMU's change-manager disconnect; unlike connect, no mark_pending is called
// here.
void VCM_NETLIST_MODIFIER::disconnect(CDB_ATOM_ITERM* sink) { m_amu->diconnect_iterm_vcm(sink); }

void VCM_NETLIST_MODIFIER::connect_like(CDB_ATOM_ITERM* like, CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index,
                                        bool invert) {
  // A null `like` yields an empty connection that only gets a destination.
  VCM_CONNECTION connection = vcm_connection_of(like);
  connection.set_dest(atom, port, index);
  // A constant from `like` cannot carry an inversion flag, so it is flipped by value instead.
  if (invert) {
    // A constant is inverted by its value, a driven input by its flag.
    if (connection.get_constant() == VCM_CONNECTION::VCC)
      connection.set_constant(VCM_CONNECTION::GND);
    else if (connection.get_constant() == VCM_CONNECTION::GND)
      connection.set_constant(VCM_CONNECTION::VCC);
    else
      connection.set_inverted(!connection.is_inverted());
  }
  m_amu->m_vcm->connect(connection);
  mark_pending();
}

// A relaxed register widens the shared box: a relaxed box of (3,3,4,4) and a new box of (6,2,6,2)
// give (3,2,6,4).
void VCM_NETLIST_MODIFIER::add_to_group(std::vector<GROUP>& groups, GROUP& relaxed, CDB_ATOM_NODE* reg,
                                        const VESK_REGPACK_BOX& box, bool is_relaxed) {
  if (!is_relaxed) {
    groups.push_back({{reg}, box});
    return;
  }
  relaxed.registers.push_back(reg);
  relaxed.box = VESK_REGPACK_BOX::unite(relaxed.box, box);
}

// Takes the minimum margin of the input's timing node from the WNS map. With no node it returns
// INT_MAX, which counts as relaxed for any threshold. The timing API must have no pending new
// atoms.
int VCM_NETLIST_MODIFIER::margin_of(const CDB_ATOM_ITERM* input) const {
  VESK_TDB_API* tdb = m_amu->m_tdb_api;
  TDB_NODE* node = tdb->get_iterm_node(input);
  if (tdb->has_pending_new_atoms()) MSG_INTERNAL_ERROR::report("m_new_atoms.empty()", "VESK", __FILE__, __LINE__);
  return node ? sta_get_min_margin(*m_wns_map, node, true) : INT_MAX;
}

bool VCM_NETLIST_MODIFIER::place_input_ffs(const std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_ITERM*>>& pairs,
                                           const std::vector<CDB_ATOM_ITERM*>&) {
  // Static, so the threshold is read once on the first call; the default is 200.
  static const int threshold = cfg_get_int_value("vesk_pr_dsp_unpack_input_relaxed_threshold", 200);
  std::vector<GROUP> groups;
  GROUP relaxed;
  for (const auto& [reg, input] : pairs) {
    if (!input) MSG_INTERNAL_ERROR::report("iterm", "VESK", __FILE__, __LINE__);
    const int margin = margin_of(input);
    VESK_REGPACK_BOX box = box_of(input->get_my_node());
    // The engine has put the register in front of the input already: the
    // logic it connects to is the register's driver.
    const CDB_ATOM_OTERM* driver = input->get_source(CDB_TRAVERSE::FLATTEN);
    if (driver && driver->get_my_node() == reg) {
      const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_DATA_IN);
      driver = data ? data->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    }
    // A global input does not stretch the box toward its driver. An input at (10,4) with its
    // driver at (14,4) gives box (10,4,14,4).
    if (!input->is_global() && driver) box = VESK_REGPACK_BOX::unite(box, box_of(driver->get_my_node()));
    // A margin of 250 against the default 200 makes the register relaxed; a margin of exactly 200
    // gives it its own group.
    add_to_group(groups, relaxed, reg, box, margin > threshold);
  }
  return place_groups(std::move(groups), std::move(relaxed), pairs.size());
}

bool VCM_NETLIST_MODIFIER::place_output_ffs(const std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_OTERM*>>& pairs,
                                            const std::vector<CDB_ATOM_ITERM*>&) {
  static const int threshold = cfg_get_int_value("vesk_pr_dsp_unpack_output_relaxed_threshold", 200);
  std::vector<GROUP> groups;
  GROUP relaxed;
  for (const auto& [reg, output] : pairs) {
    if (!output) MSG_INTERNAL_ERROR::report("oterm", "VESK", __FILE__, __LINE__);
    VESK_REGPACK_BOX box = box_of(output->get_my_node());
    // The engine has put the register behind the output already: the logic
    // it connects to is the register's loads.
    std::vector<CDB_ATOM_ITERM*> loads;
    vesk_collect_fanout_iterms(output, loads);
    // A single load on the register itself means the register already sits behind the output, so
    // its own loads are used instead.
    if (loads.size() == 1 && loads.front()->get_my_node() == reg) {
      loads.clear();
      vesk_collect_fanout_iterms(reg->get_output_term_by_type(DB_REG_OUT), loads);
    }
    // An output register is relaxed only if every load's margin exceeds the threshold. With no
    // loads it stays relaxed, and its box is just the block.
    bool is_relaxed = true;
    for (const CDB_ATOM_ITERM* load : loads) {
      box = VESK_REGPACK_BOX::unite(box, box_of(load->get_my_node()));
      if (margin_of(load) <= threshold) is_relaxed = false;
    }
    add_to_group(groups, relaxed, reg, box, is_relaxed);
  }
  return place_groups(std::move(groups), std::move(relaxed), pairs.size());
}

bool VCM_NETLIST_MODIFIER::place_groups(std::vector<GROUP> groups, GROUP relaxed, size_t count) const {
  // The relaxed group goes last, so registers in their own groups take locations first; an empty
  // relaxed group places nothing.
  groups.push_back(std::move(relaxed));
  int unplaced = 0;
  for (const GROUP& group : groups) unplaced += place_group(group);
  if (unplaced == 0) return true;
  // count is the number of pairs passed in, not the number of groups.
  vesk_print_message(2, "Failed to place %d of %zu FFs", unplaced, count);
  return false;
}

int VCM_NETLIST_MODIFIER::place_group(const GROUP& group) const {
  // Search radius defaults to 3 and is read once, on the first call.
  static const int radius = cfg_get_int_value("vesk_pr_dsp_unpack_max_search_dist", 3);
  if (group.registers.empty()) return 0;
  if (!group.box.is_valid()) MSG_INTERNAL_ERROR::report("bbox.is_valid()", "VESK", __FILE__, __LINE__);
  // The centre uses integer division: box (10,4,13,4) gives (11,4).
  const int cx = (group.box.xmin + group.box.xmax) / 2;
  const int cy = (group.box.ymin + group.box.ymax) / 2;
  // Ring positions around the centre are computed with the first register as the reference atom
  // for the whole group.
  const std::vector<std::pair<int, int>> positions =
      vesk_collect_ring_locations(cx, cy, radius, group.registers.front());
  size_t next = 0;
  std::vector<std::pair<unsigned, int>> free;
  for (size_t i = 0; i < group.registers.size(); ++i) {
    // Free slots are fetched one position at a time, only when the list is empty, so one position
    // can serve several registers before `next` moves on.
    while (free.empty() && next < positions.size()) {
      free = m_amu->m_vcm->find_all_locations_at_xy(group.registers[i], positions[next].first, positions[next].second);
      ++next;
    }
    // Once positions run out, this register and all later ones count as unplaced: 5 registers
    // failing at i = 3 return 2.
    if (free.empty()) return static_cast<int>(group.registers.size() - i);
    // Takes the last free slot's gid and pops it, so the next register gets the slot before it.
    m_amu->set_gid(group.registers[i], free.back().first, false);
    free.pop_back();
  }
  return 0;
}

}  // namespace VESK_RP
