/*
 * Holds one process-wide retiming utility, made by irtm_create_util and removed by
 * irtm_delete_util. It answers questions about in-routing register slots, measures delays from the
 * timing netlist and decides which atoms a move may take. load_corners must run before anything
 * that reaches max_corner_delay, because that method asserts the corner list is non-empty.
 * collect_delays then fills the per-kind TCO table and the LUT minimum delay, which get_slot_tco
 * and lut_min_delay read back. fanout_leaves_netlist caches its answer per atom id for the
 * utility's life. The free helpers at the end turn changed-register maps into atom lists and visit
 * the keeper nodes of their timing cells.
 */
#include "irtm/vesk_irtm_util.h"

#include <algorithm>
#include <boost/range/size.hpp>

#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_block_ports.h"
#include "cdb/cdb_lutmask.h"
#include "cut/cut_lcell_util.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "dev/dsym_dev_element.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_lab_layout.h"
#include "dev/vimo_util.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_types.h"
#include "pti/pti_delay_model.h"
#include "sta/sta.h"
#include "tdb/tdb_cell.h"
#include "tdb/tdb_corner.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "zsym/zsym.h"

namespace {

// The single instance: null before irtm_create_util and after irtm_delete_util, and that is what
// util() returns outside a run.
IRTM_UTIL* g_util = nullptr;

// Missing slot kinds are timed as this.
constexpr int MISSING_TCO = 400;
// The LUT minimum delay when no 6-input LUT can be measured.
constexpr int NO_LUT_DELAY = 50;
// The data-enable input of a LUT-RAM, served by the LAB's enable slot.
constexpr int LUTRAM_ENABLE_PORT = 42;

// Declared noreturn, so element_name goes on to the symbol lookup only for kinds that pass
// valid_element.
[[noreturn]] void invalid_element(int kind) {
  MSG_INTERNAL_ERROR::report(vesk_format("Invalid element %d", kind).c_str(), "VESK", __FILE__, __LINE__);
}

// Zero and any value at or past the generic element enumerator are rejected before being cast to a
// device element enum.
bool valid_element(int kind) { return kind != 0 && kind < int(dsym_get_generic_dev_element_enum()); }

std::string element_name(int kind) {
  if (!valid_element(kind)) invalid_element(kind);
  return dsym_enum_to_symbol(static_cast<DEV_ELEMENT_ENUM>(kind)).cname();
}

// The modification rules of a retiming change.
bool may_modify(CDB_ATOM_NODE* atom, bool refuse_bypass_flag) {
  VESK_MOD_CHECK request;
  request.op = AMM_OP_LUT_REWRITE;
  request.check_bypassed = refuse_bypass_flag;
  request.strict_timing_dont_touch = true;
  return !VESK_DESIGN::Get()->cannot_modify_node(atom, request);
}

// True for an input with no source and for one whose driver sits in the same parent netlist; the
// three move predicates refuse an atom fed across a netlist boundary.
bool driver_in_netlist(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_NETLIST* netlist) {
  const CDB_ATOM_OTERM* source = iterm->get_source();
  return !source || source->get_my_node()->get_parent_netlist() == netlist;
}

}  // namespace

IRTM_UTIL* util() { return g_util; }

bool irtm_create_util(FITCC_ENV* env) {
  // A second create while one exists returns false and keeps the existing utility, ignoring the
  // env passed.
  if (g_util) return false;
  g_util = new IRTM_UTIL(env);
  return true;
}

void irtm_delete_util() {
  delete g_util;
  // Reset so a later irtm_create_util can succeed and util() reports no run.
  g_util = nullptr;
}

// Captures the current device and its die's place and route info once; the tdb API pointer is
// taken from the design and is not deleted here.
IRTM_UTIL::IRTM_UTIL(FITCC_ENV* env)
    : m_vimo(std::make_unique<VIMO::UTIL>(DMGR_UTILITY::get_current_device())),
      m_env(env),
      m_device(DMGR_UTILITY::get_current_device()),
      m_place_info(m_device->get_die_info()->get_place_info()),
      m_route_info(m_device->get_die_info()->get_route_info()),
      m_tdb_api(VESK_DESIGN::Get()->m_tdb_api.get()) {}

IRTM_UTIL::~IRTM_UTIL() {
  // The report lists the LUT minimum and one line per measured slot kind, named by its element
  // kind.
  if (!vesk_debug_msg_enabled(2)) return;
  vesk_print_message(2, "Lut MIN delay: %d", m_lut_min_delay);
  vesk_print_message(2, "Num TCO delay: %zu", m_tco_table.size());
  for (const auto& [kind, delay] : m_tco_table)
    vesk_print_message(2, "    TCO delay %-24s : %-3d", element_name(kind.first).c_str(), delay);
}

// --- locations

bool IRTM_UTIL::is_vimo_gid(unsigned gid) const {
  VESK_ASSERT(m_route_info);
  VESK_ASSERT(m_place_info);
  return m_vimo->is_vimo(gid, m_route_info, m_place_info);
}

bool IRTM_UTIL::is_vimo(const CDB_ATOM_NODE* atom) const { return is_vimo_gid(atom->get_location_index()); }

bool IRTM_UTIL::is_lab_vimo_gid(unsigned gid) const {
  VESK_ASSERT(m_place_info);
  return m_vimo->is_lab_vimo(gid, m_place_info);
}

IRTM_SLOT_KIND IRTM_UTIL::get_slot_kind(unsigned gid) const {
  const int kind = VESK_DESIGN::Get()->get_gid_element_enum(static_cast<int>(gid));
  // Only LAB register slots are split by their LAB-vimo type; every other element kind pairs with
  // the fixed value 3, so all slots of one such kind share a single TCO entry.
  return {static_cast<short>(kind), kind == DEV_ELEMENT_LAB_REG ? m_vimo->get_lab_vimo_type(gid) : 3};
}

std::string IRTM_UTIL::location_text(unsigned gid) const {
  return gid == IRTM_NO_GID ? "?" : VESK_DESIGN::Get()->get_location_name(static_cast<int>(gid));
}

bool IRTM_UTIL::is_lab_control_sink(const CDB_ATOM_ITERM* iterm) {
  const CDB_ATOM_NODE* atom = iterm->get_my_node();
  const int port = iterm->get_port_type();
  // Registers count through their synchronous clear and enable, LUT-RAMs through their
  // asynchronous clear and data-enable port; any other atom or port is not a LAB control sink.
  if (atom->is_ff()) return port == DB_SCLR || port == DB_ENA;
  return atom->is_lutram() && (port == DB_ACLR || port == LUTRAM_ENABLE_PORT);
}

unsigned IRTM_UTIL::get_lab_vimo_gid(const CDB_ATOM_ITERM* iterm) const {
  if (!is_lab_control_sink(iterm)) return IRTM_NO_GID;
  const CDB_ATOM_NODE* atom = iterm->get_my_node();
  const int port = iterm->get_port_type();
  // A register's synchronous clear and a LUT-RAM's asynchronous clear both map to the LAB's clear
  // slot; the enables map to its clock-enable slot.
  const int type = port == DB_SCLR || port == DB_ACLR ? DYGR_LAB_SLOT_VIMO_SCLR : DYGR_LAB_SLOT_VIMO_CEN;
  const VESK_LOCATION loc = vesk_gid_to_location(*m_place_info, m_route_info, atom->get_location_index());
  const VESK_AMU* amu = VESK_AMU::Get();
  LAB::LAB_SUBLOCATION_INFO info{};
  // A z outside the LAB sublocation table has no LAB slot, so IRTM_NO_GID is returned instead of
  // asserting.
  if (!amu->find_lab_sublocation(loc.z, info)) return IRTM_NO_GID;
  const VESK_AMU::SUBLOCATION_RANGE range = amu->lab_z_range(info.index, info.half, type);
  // Each LAB half is expected to own exactly one slot of each type; the gid is built from the
  // atom's x and y and that single z.
  VESK_ASSERT(boost::size(range) == 1);
  return amu->sublocation_gid(loc.x, loc.y, range.front());
}

// --- delay tables

void IRTM_UTIL::load_corners() {
  // A second call keeps the first list, so corners loaded afterwards are not seen.
  if (!m_corner_vec.empty()) return;
  const TDB_CORNER_MANAGER& corners = m_tdb_api->m_tdb_netlist->get_corner_manager();
  m_corner_vec.reserve(size_t(corners.get_num_loaded_corners()));
  for (const auto& [model, corner] : corners.models_and_corners()) m_corner_vec.push_back(corner);
}

int IRTM_UTIL::max_corner_delay(const TDB_EDGE* edge) const {
  VESK_ASSERT(!m_corner_vec.empty());
  // Starting at 0 floors the result at 0. For example, corners giving 120, 135 and 128 ps yield
  // 135.
  int delay = 0;
  for (const int corner : m_corner_vec)
    delay = std::max(delay, edge->get_delay(TDB_MAXMIN_MAX, TDB_DELAY_EDGE_BOTH, corner));
  return delay;
}

void IRTM_UTIL::add_slot_tco(CDB_ATOM_NODE* atom) {
  if (!atom->is_ff() || !is_vimo(atom)) return;
  const IRTM_SLOT_KIND kind = get_slot_kind(atom->get_location_index());
  // Inserting a placeholder 0 both tests and reserves the kind, so a kind already in the table is
  // left untouched and the first register with timing decides it.
  if (!m_tco_table.emplace(kind, 0).second) return;
  const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
  const TDB_NODE* node = q ? m_tdb_api->m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr;
  // The clock-to-output arc is taken as the first fan-in edge of the output's timing node.
  const TDB_EDGE* arc = node && !node->fanin_edges_empty() ? *node->begin_fanin() : nullptr;
  // A register without timing leaves its kind to the next of the same kind.
  if (!arc) {
    // Without this erase, the placeholder 0 would later be served by get_slot_tco as a measured
    // delay.
    m_tco_table.erase(kind);
    return;
  }
  m_tco_table[kind] = max_corner_delay(arc);
}

void IRTM_UTIL::collect_delays(CDB_ATOM_NETLIST* netlist) {
  const TDB_NETLIST* tdb = m_tdb_api->m_tdb_netlist;
  // Becomes the first 6-input combinational cell whose output has loads and whose timing node has
  // six fan-in edges; only that one LUT is measured for the whole netlist.
  CDB_ATOM_NODE* lut = nullptr;
  for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (atom->is_ff()) {
      if (is_vimo(atom)) add_slot_tco(atom);
      continue;
    }
    // Once a LUT is chosen, the loop only keeps collecting register TCOs.
    if (lut || !atom->is_lcell_comb() || atom->get_number_of_fanin(false) != 6) continue;
    const CDB_ATOM_OTERM* out = atom->get_output_term_by_type(DB_COMB_OUT);
    const TDB_NODE* node = out && out->has_fanout() ? tdb->get_tdb_node_from_oterm(out) : nullptr;
    if (node && node->fanin_edges_size(tdb) == 6) lut = atom;
  }
  // Reset on every call, so a netlist without a usable LUT gets the default even after an earlier
  // call measured one.
  m_lut_min_delay = NO_LUT_DELAY;
  if (!lut) return;
  // A LUT whose inputs have no timing node measures nothing: the default stays.
  bool measured = false;
  int fastest = 0;
  for (const CDB_ATOM_ITERM* iterm : lut->iterms()) {
    const TDB_NODE* node = m_tdb_api->get_iterm_node(iterm);
    if (!node || !node->has_fanout()) continue;
    // Each input's delay is the worst-corner delay of the first fan-out edge of its timing node,
    // and the minimum over the inputs is kept. For example, inputs timed 80, 65, 90, 70, 75 and 85
    // give 65.
    const int delay = max_corner_delay(*node->begin_fanout());
    // The measured flag seeds the minimum with the first real delay, so the starting 0 never wins.
    fastest = measured ? std::min(fastest, delay) : delay;
    measured = true;
  }
  if (measured) m_lut_min_delay = fastest;
}

int IRTM_UTIL::get_ff_tco(const CDB_ATOM_NODE* atom) const {
  // Precondition: the register has a timing node on its output with at least one fan-in edge; the
  // first fan-in edge is taken as the clock-to-output arc.
  VESK_ASSERT(atom->is_ff());
  const TDB_NODE* node = m_tdb_api->m_tdb_netlist->get_tdb_node_from_oterm(atom->get_output_term_by_type(DB_REG_OUT));
  VESK_ASSERT(node);
  return max_corner_delay(*node->begin_fanin());
}

int IRTM_UTIL::get_slot_tco(unsigned gid) const {
  const IRTM_SLOT_KIND kind = get_slot_kind(gid);
  if (auto it = m_tco_table.find(kind); it != m_tco_table.end()) return it->second;
  // No register of the kind to measure yet: the device's value of the kind
  // (its slow corner, the largest) stands for it.
  if (const int tco = pti_slot_tco(m_device->get_family(), kind.first, kind.second); tco > 0) return tco;
  // Neither measured nor known to the device model: the kind is logged at debug level 2 and
  // MISSING_TCO is returned.
  const std::string name = element_name(kind.first);
  vesk_print_message(2, "Missing TCO delay %s (%s)", name.c_str(), location_text(gid).c_str());
  return MISSING_TCO;
}

// --- timing

int IRTM_UTIL::wns_cost() const {
  // Batched changes are committed first so the WNS map reflects them; this changes timing state
  // even though the method is const.
  m_tdb_api->commit_changes();
  return vesk_get_wns_cost(sta_get_wns_map());
}

int IRTM_UTIL::get_port_slack(const CDB_ATOM_LOGICAL_PORT& port) const {
  if (port.is_null()) return IRTM_NOT_SET;
  const int space = port.get_port().get_namespace();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Input ports report their input terminal's worst slack, and output ports report their output
  // terminal's worst slack.
  if (space == ZSYM::INPUT_PORT_NAMESPACE)
    return m_tdb_api->get_iterm_worst_slack(design->get_iterm_of_logical_port(port));
  if (space == ZSYM::OUTPUT_PORT_NAMESPACE)
    return m_tdb_api->get_oterm_worst_slack(design->get_oterm_of_logical_port(port));
  return IRTM_NOT_SET;
}

// --- terminal texts

namespace {
template <class TERM>
std::string term_text(const TERM* term, bool path) {
  // A null terminal gives an empty string.
  if (!term) return "";
  const CDB_ATOM_NODE* atom = term->get_my_node();
  std::string text = path ? atom->get_string_hpath() + "|" : std::string();
  // Atoms with index-numbered ports get no port name, so with path false their text is empty.
  if (!cdb_has_index_numbered_ports(atom)) text += term->get_wysiwyg_port_name();
  return text;
}
}  // namespace

std::string IRTM_UTIL::iterm_text(const CDB_ATOM_ITERM* iterm, bool path) { return term_text(iterm, path); }

std::string IRTM_UTIL::oterm_text(const CDB_ATOM_OTERM* oterm, bool path) { return term_text(oterm, path); }

// --- what moves may take

bool IRTM_UTIL::is_retimable_ff(CDB_ATOM_NODE* atom, bool refuse_bypass_flag) const {
  // The structural checks run before the design's modification rules.
  if (!atom || !atom->is_ff() || !atom->is_modifiable() || !may_modify(atom, refuse_bypass_flag)) return false;
  const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
  // A register without loads has nothing to retime across.
  if (!q || !q->has_fanout()) return false;
  const CDB_ATOM_ITERM* clock = nullptr;
  bool has_data = false;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    if (!iterm->is_connected(false)) continue;
    const int type = iterm->get_port_type();
    // Any connected input other than clock, data, enable or synchronous clear refuses the
    // register.
    if (type != DB_CLOCK && type != DB_DATA_IN && type != DB_ENA && type != DB_SCLR) return false;
    if (type == DB_CLOCK) {
      clock = iterm;
      continue;
    }
    // An in-routing register leaves by feeding its loads from its data's
    // driver: an inversion on its data input would be lost.
    if (type == DB_DATA_IN && iterm->is_inverted() && is_vimo(atom)) return false;
    has_data |= type == DB_DATA_IN;
    if (!driver_in_netlist(iterm, atom->get_parent_netlist())) return false;
  }
  // Requires a connected global clock and at least one connected data input.
  if (!clock || !has_data || !clock->is_global()) return false;
  // A register whose single load is a LUT-RAM's data input stays in place.
  if (q->has_fanout_exactly(1)) {
    const CDB_ATOM_ITERM* load = q->get_first_fanout();
    if (load->get_my_node()->is_lutram() && load->get_port_type() == DB_RAM_DATA_IN) return false;
  }
  return true;
}

bool IRTM_UTIL::is_plain_lut(CDB_ATOM_NODE* atom) const {
  if (!atom || !atom->is_lcell_comb() || !may_modify(atom, false)) return false;
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    if (!oterm->has_fanout()) continue;
    // A cell driving a carry, sum or shared output is part of an arithmetic chain and is not
    // plain.
    if (oterm->is_used_as(DB_CARRY_OUT) || oterm->is_used_as(DB_SUM_OUT) || oterm->is_used_as(DB_SHARE_OUT))
      return false;
    if (fanout_leaves_netlist(oterm)) return false;
  }
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    if (!iterm->is_connected(false)) continue;
    if (iterm->get_port_type() == DB_CARRY_IN || iterm->get_port_type() == DB_SHARE_IN) return false;
    if (!driver_in_netlist(iterm, atom->get_parent_netlist())) return false;
  }
  // The mask is read as a 6-input function; a LUT that is constant 0 or constant 1 is refused.
  const CDB_LUTMASK mask(6, CUT_LCELL_UTIL::get_lutmask(atom));
  return !mask.is_const_0() && !mask.is_const_1();
}

bool IRTM_UTIL::is_adder_lut(CDB_ATOM_NODE* atom) const {
  if (!atom || !atom->is_lcell_comb() || !may_modify(atom, false)) return false;
  bool arithmetic = false;
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    if (!oterm->has_fanout()) continue;
    // An adder cell may drive only carry and sum; a used combinational or shared output refuses
    // it.
    if (oterm->is_used_as(DB_COMB_OUT) || oterm->is_used_as(DB_SHARE_OUT)) return false;
    if (oterm->is_used_as(DB_SUM_OUT) && fanout_leaves_netlist(oterm)) return false;
    arithmetic |= oterm->is_used_as(DB_CARRY_OUT) || oterm->is_used_as(DB_SUM_OUT);
  }
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    if (!iterm->is_connected(false)) continue;
    const int type = iterm->get_port_type();
    // Inputs E through H and the shared input must be unconnected. Only carry-in and inputs A
    // through D count as arithmetic inputs; a cell with neither arithmetic outputs nor such inputs
    // returns false.
    if ((type >= DB_DATAE && type <= DB_DATAH) || type == DB_SHARE_IN) return false;
    if (!driver_in_netlist(iterm, atom->get_parent_netlist())) return false;
    arithmetic |= type == DB_CARRY_IN || (type >= DB_DATAA && type <= DB_DATAD);
  }
  return arithmetic;
}

bool IRTM_UTIL::fanout_leaves_netlist(const CDB_ATOM_OTERM* oterm) const {
  const CDB_ATOM_NODE* atom = oterm->get_my_node();
  // The cache is keyed by atom id, not by terminal, so the first output asked about decides the
  // answer for every output of that atom.
  if (auto it = m_leaves_netlist.find(atom->get_id()); it != m_leaves_netlist.end()) return it->second;
  bool leaves = false;
  for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    leaves |= load->get_my_node()->get_parent_netlist() != atom->get_parent_netlist();
  m_leaves_netlist[atom->get_id()] = leaves;
  return leaves;
}

std::vector<CDB_ATOM_NODE*> irtm_flop_atoms(const VESK_FLOP_MAP* flops) {
  std::vector<CDB_ATOM_NODE*> atoms;
  // A null map yields an empty list; null entries are dropped, so the list can be shorter than the
  // map.
  if (flops)
    for (const auto& [id, atom] : *flops)
      if (atom) atoms.push_back(atom);
  return atoms;
}

void irtm_for_each_keeper(const TDB_NETLIST* tdb, const std::vector<CDB_ATOM_NODE*>& registers,
                          const std::function<void(TDB_NODE*)>& visit) {
  for (const CDB_ATOM_NODE* atom : registers) {
    // Registers without a timing cell are skipped, as are keeper ids that the netlist does not
    // resolve to a node.
    const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id()));
    if (!cell) continue;
    for (const int keeper_id : cell->keeper_range())
      if (TDB_NODE* keeper = tdb->get_node(keeper_id)) visit(keeper);
  }
}

bool irtm_is_keeper_kind(const TDB_NODE* node) {
  return node->has_flag(tdb_node_flag::REG_KEEPER | tdb_node_flag::MEM_KEEPER);
}
