// The emulation flow's writeback register: one copy per clock sector at
// "Post APL BLE", confined to the sector's clock region; after quench each
// load moves to the copy of the sector it sits in.
#include "qdup/vesk_sdup.h"

#include <unordered_map>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "design/vesk_terminals.h"
#include "dev/clk_block_db.h"
#include "dev/dev_element.h"
#include "dev/dmgr_utility.h"
#include "fitcc/fitcc_design.h"
#include "fmain/fmain_constraint.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "hdb/hdb_derived_option.h"
#include "tdb/tdb_edge.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "util/vesk_message.h"

namespace {

// The same number is used to read the option in is_writeback and to write the assignment on each
// copy, so a later collect_writeback_flops finds the copies again.
constexpr int WRITEBACK_VARIABLE = 647;
constexpr int CLOCK_REGION_SOURCE = 15;
constexpr int POWER_UP_DONT_CARE = 240;

// True only for a flip-flop whose instance carries the option with a true value; a missing option
// reads as not writeback.
bool is_writeback(const CDB_ATOM_NODE* atom) {
  if (!atom->is_ff()) return false;
  auto option = HDB_DERIVED_OPTION<1, 0>::get_single_option(atom->get_instance_name(), WRITEBACK_VARIABLE, true);
  return option && option->get_value();
}

// Integer midpoint, rounded toward zero: xl 10 and xh 15 give x 12, and a region spanning 0..1 in
// both axes gives (0, 0).
std::pair<int, int> centre(const CLK::REGION& r) { return {(r.xl + r.xh) / 2, (r.yl + r.yh) / 2}; }

}  // namespace

VESK_SDUP::VESK_SDUP(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "vesk_sdup") {
  // Without a current device m_clk_db stays null, which collect_writeback_flops and
  // create_sector_copies assert against.
  if (const DEV_DEVICE* device = DMGR_UTILITY::get_current_device())
    m_clk_db = CLK::obtain_block_db(device, false);
}

VESK_SDUP::~VESK_SDUP() = default;

// Each call rebuilds the sector map from the netlist, so a later call finds copies an earlier one
// made; strategy 1 creates copies, strategy 8 checks and rewires, any other only collects.
bool VESK_SDUP::run() {
  if (!cfg_is_on("vesk_emulation_flow", false)) return true;
  collect_writeback_flops();
  if (!m_writeback_flop) return true;
  const int strategy = m_flow ? m_flow->strategy() : 0;
  if (strategy == 1) create_sector_copies();
  // The chain stops at the first false: a missing copy leaves every load on the master, and a
  // failed rewiring prints no report.
  if (strategy == 8 && check_sector_copies() && reconnect_fanout()) report_sectors();
  return true;
}

bool VESK_SDUP::has_copy(int i, int j) const {
  const auto [cx, cy] = centre(m_clk_db->get_dygr_clock_region_for_sector(i, j));
  return cx != 0 || cy != 0;
}

std::pair<int, int> VESK_SDUP::sector_of(const CDB_ATOM_NODE* atom, bool& found) const {
  int x = -1, y = -1;
  // Without an estimated position the result is (-1, -1) and the clock database is not asked.
  found = atom->get_eplace_location(x, y);
  if (!found) return {-1, -1};
  return m_clk_db->get_sector_containing_device_coord(x, y);
}

void VESK_SDUP::collect_writeback_flops() {
  m_sector_flops.clear();
  m_writeback_flop = nullptr;
  VESK_ASSERT(m_clk_db != nullptr);
  for (CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!is_writeback(atom)) continue;
    const CDB_ATOM_OTERM* out = atom->get_output_term_by_type(DB_REG_OUT);
    // A writeback register that drives loads is the master, the last one visited if several do;
    // loadless ones are earlier copies, filed by the sector of their position.
    if (out && out->has_fanout(CDB_TRAVERSE::FLATTEN)) {
      m_writeback_flop = atom;
      continue;
    }
    bool found = false;
    const auto sector = sector_of(atom, found);
    VESK_ASSERT(found);
    // Two copies in one sector: the later one replaces the earlier in the map, and the earlier
    // stays in the netlist.
    m_sector_flops[sector] = atom;
  }
  if (!m_writeback_flop) return;
  bool found = false;
  const auto master_sector = sector_of(m_writeback_flop, found);
  VESK_ASSERT(found);
  auto it = m_sector_flops.find(master_sector);
  // The master serves its own sector, so a copy there is pulled from its lab and deleted; copies
  // are made for the master's sector too, so this happens on the run after creation.
  if (it != m_sector_flops.end() && it->second && it->second != m_writeback_flop) {
    VESK_AMU* amu = VESK_AMU::Get();
    amu->remove_from_lab(it->second);
    amu->delete_atom(it->second);
  }
  m_sector_flops[master_sector] = m_writeback_flop;
}

void VESK_SDUP::create_sector_copies() {
  VESK_ASSERT(m_clk_db != nullptr);
  VESK_ASSERT(m_writeback_flop != nullptr);
  const unsigned gid = m_writeback_flop->get_location_index();
  VESK_ASSERT(gid == DEV_ILLEGAL_GLOBAL_ID);
  const int nx = m_clk_db->get_nx(), ny = m_clk_db->get_ny();
  vesk_print_message(2, "Sector sizes: %d, %d", nx, ny);
  CDB_ATOM_ITERM* master_d = m_writeback_flop->get_input_term_by_type(DB_DATA_IN);
  if (!master_d) {
    vesk_print_message(2, "Writeback flop does not have any D pin");
    return;
  }
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_CONNECTION connection;
  // The master's D source, constant ties, flags and timing fanin node are read once and reused for
  // every copy, so each copy's D pin is driven like the master's.
  connection.oterm = master_d->get_source();
  connection.vcc = master_d->is_logical_vcc();
  connection.gnd = master_d->is_logical_gnd();
  connection.flags = static_cast<uint16_t>(master_d->get_flags());
  if (TDB_NODE* node = design->m_tdb_api->get_iterm_node(master_d))
    if (TDB_EDGE* edge = vesk_get_net_fanin_edge(node)) connection.src_node = edge->get_src_node();
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      if (!has_copy(i, j)) continue;
      const CLK::REGION region = m_clk_db->get_dygr_clock_region_for_sector(i, j);
      const auto [cx, cy] = centre(region);
      CDB_ATOM_NODE* new_flop = amu->duplicate_register(
m_writeback_flop, vesk_format("%d_%d_EMULATION_WB_FLOP", i, j), false);
      VESK_ASSERT(new_flop != nullptr);
      vesk_add_string_assignment(new_flop->get_instance_name(), 37, WRITEBACK_VARIABLE, "ON");
      CDB_ATOM_ITERM* d = new_flop->get_input_term_by_type(DB_DATA_IN);
      if (!d) {
        vesk_print_message(2, "Created flop %s has no D-pin", new_flop->get_string_hpath().c_str());
        // A copy without a D pin stays in the netlist but gets no map entry, location or
        // constraint.
        continue;
      }
      connection.reset_destination(d);
      amu->connect_iterm(connection, true);
      amu->set_bool_parameter(new_flop, POWER_UP_DONT_CARE, false, false);
      m_sector_flops[{i, j}] = new_flop;
      amu->set_location(new_flop, -1, static_cast<float>(cx), static_cast<float>(cy), true);
      vesk_print_message(2, "Flop : %s, Sector: (%d, %d)", new_flop->get_string_hpath().c_str(), i, j);
      vesk_print_message(2, "Location: (%d, %d), Bounding box: (xl, yl, xh, yh) (%d, %d, %d, %d)", cx, cy,
                         region.xl, region.yl, region.xh, region.yh);
      // The constraint ends one below the region's xh and yh: a region with x 10..20 becomes
      // 10..19.
      const FMAIN_LOCKED_CONSTRAINT box(region.xl, region.yl, region.xh - 1, region.yh - 1);
      FITCC_DESIGN* fit = design->m_fitcc_design;
      // When the constraint cannot be added alongside the copy's existing ones, those are cleared
      // first; the add then happens either way.
      if (!fit->may_add_atom_location_constraint(new_flop, box, CLOCK_REGION_SOURCE))
        fit->clear_atom_constraints(new_flop);
      fit->add_atom_location_constraint(new_flop, box, CLOCK_REGION_SOURCE);
    }
  }
}

// Every sector that takes a copy must have a non-null map entry; the first gap returns false,
// while a copy without a position is only logged.
bool VESK_SDUP::check_sector_copies() const {
  for (int i = 0; i < m_clk_db->get_nx(); ++i) {
    for (int j = 0; j < m_clk_db->get_ny(); ++j) {
      if (!has_copy(i, j)) continue;
      auto it = m_sector_flops.find({i, j});
      if (it == m_sector_flops.end() || !it->second) {
        vesk_print_message(2, "Missing writeback flop in Sector (%d, %d)", i, j);
        return false;
      }
      int x = -1, y = -1;
      if (it->second->get_eplace_location(x, y))
        vesk_print_message(2, "Sector: (%d, %d), Emulation Flop: %s, Location: (%d,%d)", i, j,
                           it->second->get_string_hpath().c_str(), x, y);
      else
        vesk_print_message(2, "Writeback flop in Sector (%d, %d) has no location", i, j);
    }
  }
  return true;
}

// Loads in the master's sector, without a position, or in a sector without a copy stay; the rest
// are grouped by sector and moved after the fanout walk ends.
bool VESK_SDUP::reconnect_fanout() {
  bool found = false;
  const auto master_sector = sector_of(m_writeback_flop, found);
  if (!found) {
    vesk_print_message(2, "Master writeback flop has no location");
    return false;
  }
  CDB_ATOM_OTERM* out = m_writeback_flop->get_output_term_by_type(DB_REG_OUT);
  vesk_print_message(2, "Fanout for emulation flop: %d", out->count_flatten_fanouts());
  std::map<std::pair<int, int>, std::vector<CDB_ATOM_ITERM*>> moves;
  for (CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::FLATTEN)) {
    const auto sector = sector_of(sink->get_my_node(), found);
    if (!found) {
      vesk_print_message(2, "Location not found for flop %s", sink->get_my_node()->get_string_hpath().c_str());
      continue;
    }
    auto flop = m_sector_flops.find(sector);
    // Loads outside the grid, or in a sector that takes no copy, stay on the master.
    if (sector != master_sector && (flop == m_sector_flops.end() || !flop->second)) {
      vesk_print_message(2, "No writeback flop for the sector (%d, %d) of %s; it stays on the master",
                         sector.first, sector.second, sink->get_my_node()->get_string_hpath().c_str());
      continue;
    }
    if (sector != master_sector) moves[sector].push_back(sink);
  }
  for (const auto& [sector, sinks] : moves) {
    CDB_ATOM_NODE* flop = m_sector_flops[sector];
    VESK_ASSERT(flop != nullptr);
    vesk_print_message(2, "Number of Reconnections in Sector (%d, %d): %zu", sector.first, sector.second,
                       sinks.size());
    // One source change per sector moves all its grouped loads to that sector's copy.
    VESK_AMU::Get()->change_iterms_source(sinks, flop->get_output_term_by_type(DB_REG_OUT));
  }
  return true;
}

// Counts every load of each mapped register, those without a position included, and logs each load
// whose sector differs from its register's or lies in none.
void VESK_SDUP::report_sectors() const {
  bool found = false;
  const auto master_sector = sector_of(m_writeback_flop, found);
  if (!found) {
    vesk_print_message(2, "Master writeback flop has no location");
    return;
  }
  int total = 0;
  for (const auto& [sector, entry] : m_sector_flops) {
    const CDB_ATOM_NODE* flop = sector == master_sector ? m_writeback_flop : entry;
    const CDB_ATOM_OTERM* out = flop->get_output_term_by_type(DB_REG_OUT);
    if (!out) continue;
    for (CDB_ATOM_ITERM* sink : out->fanout(CDB_TRAVERSE::FLATTEN)) {
      ++total;
      int x = -1, y = -1;
      if (!sink->get_my_node()->get_eplace_location(x, y)) {
        vesk_print_message(2, "Location not found for flop %s", sink->get_my_node()->get_string_hpath().c_str());
        continue;
      }
      const CLK::SECTOR* s = m_clk_db->get_clk_sector_containing_device_coord(x, y);
      if (!s || std::pair{s->get_i(), s->get_j()} != sector)
        vesk_print_message(2, "Writeback flop %s and its fanout %s are not in same sector",
                           flop->get_string_hpath().c_str(), sink->get_my_node()->get_string_hpath().c_str());
    }
  }
  vesk_print_message(2, "Total reconnections done : %d", total);
  // After rewiring this is the loads left on the master: its own sector's, those without a
  // position and those no copy took.
  vesk_print_message(2, "Total fanout for original writeback flop : %d", m_writeback_flop->get_number_of_fanout());
}
