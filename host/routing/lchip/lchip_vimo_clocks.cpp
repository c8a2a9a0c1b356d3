// Clock routing of in-routing registers and the row clocks with their delay
// settings: edits of the clock part of the routing records.
#include <fmt/format.h>

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/clk_block_db.h"
#include "dev/dev_device.h"
#include "lchip/lchip_vimo_manager.h"
#include "redb/cdb_re_routing.h"
#include "route/route_netlist.h"
#include "tdc/tdc_taint.h"

namespace {

// True for sum and carry outputs only; global_record passes it to get_source_index together with
// the driver.
bool is_arith_output(const CDB_ATOM_OTERM* oterm) {
  return oterm->get_port_type() == DB_SUM_OUT || oterm->get_port_type() == DB_CARRY_OUT;
}

}  // namespace

int lchip_rowclock_delay_ps(int setting) {
  // Setting 4 of the four-value devices is ours: past the third, as far again.
  static const int table[] = {0, 100, 200, 500, 800};
  // Settings outside 1..4 give 0, so setting 0 and any unknown setting add no delay; e.g. setting
  // 3 reads table[3], 500 ps. The device limit is applied by assign_rowclock_to_delay, not here.
  return setting > 0 && setting < 5 ? table[setting] : 0;
}

// assign_rowclock_to_delay uses this as the highest accepted setting.
int lchip_max_rowclock_setting(const DEV_DEVICE& device) { return device.has_trait(DEV_DEVICE_TRAIT_4SKEW) ? 4 : 3; }

// Scans only the direct children through first_child and next_sibling; sink records fail
// is_element, and the first match wins.
int LCHIP_VIMO_MANAGER::child_element(int record, unsigned gid) const {
  for (int c = m_routing->get_record(record).first_child; c >= 0; c = m_routing->get_record(c).next_sibling)
    if (m_routing->is_element(c) && unsigned(m_routing->get_id(c)) == gid) return c;
  return -1;
}

int LCHIP_VIMO_MANAGER::global_record(const CDB_ATOM_OTERM* clock) const {
  // A null clock, or a driver with no routing entry, gives -1, which route_clock reports as a
  // missing global clock and rules as LCHIP_VIMO_UNROUTED_CLOCK.
  const int entry = clock ? m_routing->get_source_index(clock, is_arith_output(clock)) : -1;
  if (entry < 0) return -1;
  const DYGR_ROUTE_INFO& routes = *m_device->get_die_info()->get_route_info();
  // The global clock hangs under the driver's output element.
  for (int out = m_routing->get_record(entry).first_child; out >= 0; out = m_routing->get_record(out).next_sibling)
    for (int k = 0; k < DYGR_GLOBAL_CLOCKS && m_routing->is_element(out); ++k) {
      // Each output element under the entry is tried against every global clock gid in turn; the
      // is_element test in the inner condition skips sink children.
      const int global = child_element(out, routes.get_global_clock(k));
      if (global >= 0) return global;
    }
  return -1;
}

// A linear scan over every record, run once per candidate row clock or LAB clock line; a record
// counts only while it has a parent.
bool LCHIP_VIMO_MANAGER::element_in_use(unsigned gid) const {
  // Unlinked records keep their id but lose their parent.
  for (int r = 0; r < m_routing->size(); ++r)
    if (m_routing->is_element(r) && unsigned(m_routing->get_id(r)) == gid && m_routing->get_record(r).parent >= 0)
      return true;
  return false;
}

int LCHIP_VIMO_MANAGER::add_element(int parent, unsigned gid) {
  const int record = m_routing->add_element(parent, gid);
  // The undo drops the newest record, so the journal's steps must run in reverse order for each to
  // remove the record it added.
  journal([this] { m_routing->drop_newest_record(); });
  return record;
}

void LCHIP_VIMO_MANAGER::add_sink(int parent, const CDB_ATOM_ITERM* sink) {
  m_routing->add_sink(parent, sink);
  journal([this] { m_routing->drop_newest_record(); });
}

// Climbs toward the root, stopping at the root, at a non-element parent, or at a parent that still
// has children after the unlink.
void LCHIP_VIMO_MANAGER::unlink_branch(int record) {
  while (record >= 0) {
    const int parent = m_routing->get_record(record).parent;
    const CDB_RE_ROUTING::LINK link = m_routing->unlink_record(record);
    // Each unlink journals its own relink with the link it returned.
    journal([this, record, link] { m_routing->relink_record(record, link); });
    record = parent;
    if (record < 0 || !m_routing->is_element(record) || m_routing->get_record(record).first_child >= 0) break;
  }
}

// False only when the input has no leaf in the routing; nothing is journalled then.
bool LCHIP_VIMO_MANAGER::unroute_clock(const CDB_ATOM_ITERM* sink) {
  const int leaf = m_routing->get_sink_index(sink);
  if (leaf < 0) return false;
  unlink_branch(leaf);
  return true;
}

bool LCHIP_VIMO_MANAGER::route_clock(const CDB_ATOM_ITERM* sink, std::string& why) {
  const CDB_ATOM_OTERM* clock = sink->get_source(CDB_TRAVERSE::FLATTEN);
  const int global = global_record(clock);
  const std::string name = sink->get_my_node()->get_name();
  if (global < 0) {
    why = fmt::format("the clock of atom '{}' has no global clock in the routing", name);
    return false;
  }
  // The input's route site fixes its half-sector region, the candidate row clocks of that region
  // and the gid of the tile's clock tap.
  const ROUTE_SITE site = route_site_of(sink->get_my_node(), *m_device);
  const int region = m_device->get_clock_block_db()->get_half_sector_region_containing_device_coord(site.x, site.y);
  const std::vector<unsigned> rows = CLK::get_row_clocks_of_region(m_device, region);
  const unsigned tap = DYGR_ROUTE_INFO::gid_of_index(
      size_t(m_device->get_die_info()->get_route_info()->get_tile(site.x, site.y)->clock_tap));
  // The tile's tap where the net has it already, on whichever row clock (a
  // skew move may have put it on another): a net's tree holds it once.
  for (unsigned gid : rows) {
    // A row clock the net does not use gives -1, and so does the tap lookup under it.
    const int on_row = child_element(global, gid);
    const int at = on_row >= 0 ? child_element(on_row, tap) : -1;
    if (at < 0) continue;
    add_sink(at, sink);
    return true;
  }
  // Second choice: the first row clock of the region that the net already uses; a tap is then
  // added under it.
  int row = -1;
  for (unsigned gid : rows)
    if (row < 0) row = child_element(global, gid);
  // Last choice: the first region row clock that no net uses, added under the global clock; the
  // row < 0 test stops the loop after one addition.
  for (unsigned gid : rows)
    if (row < 0 && !element_in_use(gid)) row = add_element(global, gid);
  if (row < 0) {
    why = fmt::format("the half-sector region {} of atom '{}' has no spare row clock", region, name);
    return false;
  }
  // Tap, then sink, both journalled, so undo drops the sink before the tap.
  add_sink(add_element(row, tap), sink);
  return true;
}

void LCHIP_VIMO_MANAGER::incremental_unroute_vimo_clock(const CDB_ATOM_NODE* reg) {
  // A register without a clock input is left alone.
  if (const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK)) unroute_clock(clock);
}

void LCHIP_VIMO_MANAGER::incremental_get_clocks_to_be_rerouted(const std::vector<CDB_ATOM_NODE*>& atoms,
                                                               std::vector<CDB_ATOM_OTERM*>& clocks,
                                                               std::vector<CDB_ATOM_ITERM*>& inputs) const {
  for (CDB_ATOM_NODE* atom : atoms) {
    // Only flip-flops on slots count; an input with no flattened driver, or one that already has a
    // leaf in the routing, is skipped.
    CDB_ATOM_ITERM* input = atom->is_ff() && is_slot(atom->get_location_index())
                                ? atom->get_input_term_by_type(DB_CLOCK)
                                : nullptr;
    CDB_ATOM_OTERM* clock = input ? input->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (!clock || m_routing->get_sink_index(input) >= 0) continue;
    inputs.push_back(input);
    // Each driver is listed once, in order of first appearance.
    if (std::find(clocks.begin(), clocks.end(), clock) == clocks.end()) clocks.push_back(clock);
  }
}

// Stops at the first input that fails; inputs routed before it stay routed, their undo steps in
// the journal when one is set.
bool LCHIP_VIMO_MANAGER::incremental_commit_clock_routing(const std::vector<CDB_ATOM_NODE*>& atoms, std::string* why) {
  std::vector<CDB_ATOM_OTERM*> clocks;
  std::vector<CDB_ATOM_ITERM*> inputs;
  incremental_get_clocks_to_be_rerouted(atoms, clocks, inputs);
  std::string reason;
  for (const CDB_ATOM_ITERM* input : inputs)
    if (!route_clock(input, reason)) {
      if (why) *why = reason;
      return false;
    }
  return true;
}

// --- row clocks

std::pair<int, int> lchip_routed_rowclock(const CDB_RE_ROUTING& routing, const DEV_DEVICE& device,
                                          const CDB_ATOM_ITERM* sink) {
  // Returns the lowest element on the path from the sink's leaf upward that has a non-negative
  // row-clock region; a sink with no leaf starts at -1 and gives (-1, -1).
  for (int r = routing.get_sink_index(sink); r >= 0; r = routing.get_record(r).parent)
    if (routing.is_element(r)) {
      const int region = CLK::get_row_clock_region(&device, unsigned(routing.get_id(r)));
      if (region >= 0) return {routing.get_id(r), region};
    }
  return {-1, -1};
}

std::pair<int, int> LCHIP_VIMO_MANAGER::get_routed_rowclock(const CDB_ATOM_ITERM* sink) const {
  return lchip_routed_rowclock(*m_routing, *m_device, sink);
}

// Every live record with the row clock's id is visited, and the atom of each of its leaves that
// has an input term is tainted.
void LCHIP_VIMO_MANAGER::taint_sinks_of(int rowclock) const {
  TDC_ATOM_NETLIST_TAINT_MANAGER* taint = tdc_get_atom_netlist_taint_manager();
  for (int r = 0; r < m_routing->size(); ++r) {
    if (!m_routing->is_element(r) || m_routing->get_id(r) != rowclock || m_routing->get_record(r).parent < 0) continue;
    std::vector<int> leaves;
    m_routing->get_leaves(r, leaves);
    for (int leaf : leaves)
      if (const CDB_ATOM_ITERM* sink = m_routing->get_leaf_iterm(leaf))
        taint->indicate_that_atom_netlist_is_modified(sink->get_my_node()->get_id());
  }
}

int LCHIP_VIMO_MANAGER::get_rowclock_gid_region_id(int rowclock) const {
  return CLK::get_row_clock_region(m_device, unsigned(rowclock));
}

// Empty when `rowclock` is not a row clock; `rowclock` itself is listed when no net uses it.
std::vector<int> LCHIP_VIMO_MANAGER::get_unused_rowclocks(int rowclock) const {
  std::vector<int> spare;
  const int region = get_rowclock_gid_region_id(rowclock);
  if (region < 0) return spare;
  for (unsigned gid : CLK::get_row_clocks_of_region(m_device, region))
    if (!element_in_use(gid)) spare.push_back(int(gid));
  return spare;
}

// Setting 0 is refused here; unassign_delayed_rowclock is the way back to none. Only the setting
// is journalled, not the taint.
bool LCHIP_VIMO_MANAGER::assign_rowclock_to_delay(int rowclock, int setting) {
  if (get_rowclock_gid_region_id(rowclock) < 0 || setting < 1 || setting > lchip_max_rowclock_setting(*m_device))
    return false;
  const int old = get_rowclock_delay_setting(rowclock);
  m_routing->set_rowclock_setting(rowclock, setting);
  journal([this, rowclock, old] { m_routing->set_rowclock_setting(rowclock, old); });
  taint_sinks_of(rowclock);
  return true;
}

void LCHIP_VIMO_MANAGER::unassign_delayed_rowclock(int rowclock) {
  const int old = get_rowclock_delay_setting(rowclock);
  // A row clock already at 0 gives no journal step and no taint.
  if (!old) return;
  m_routing->set_rowclock_setting(rowclock, 0);
  journal([this, rowclock, old] { m_routing->set_rowclock_setting(rowclock, old); });
  taint_sinks_of(rowclock);
}

int LCHIP_VIMO_MANAGER::get_rowclock_delay_setting(int rowclock) const {
  return m_routing->get_rowclock_setting(rowclock);
}

// -1 when the input is on no row clock, otherwise its row clock's setting, 0 when none is
// assigned.
int LCHIP_VIMO_MANAGER::get_routed_rowclock_delay(const CDB_ATOM_ITERM* sink) const {
  const int rowclock = get_routed_rowclock(sink).first;
  return rowclock == -1 ? -1 : get_rowclock_delay_setting(rowclock);
}

bool LCHIP_VIMO_MANAGER::move_iterm_to_rowclock(const CDB_ATOM_ITERM* sink, int rowclock,
                                                std::vector<const CDB_ATOM_ITERM*>& moved) {
  const auto [old_row, region] = get_routed_rowclock(sink);
  // A target that is not a row clock has region -1, which never equals the input's region, since a
  // found row clock's region is non-negative.
  if (old_row == -1 || get_rowclock_gid_region_id(rowclock) != region) return false;
  // Already on the target: nothing changes, but the input still goes into `moved`.
  if (old_row == rowclock) {
    moved.push_back(sink);
    return true;
  }
  // The branch that moves: the input's LAB clock line, else its tap, with
  // the inputs hanging on it. When the branch or an element above it also
  // carries more of the net (a LAB clock line below a slot register's tap,
  // the tap's other line), that element would stay on the old row clock and
  // be on the net's tree twice: the move is refused.
  const int leaf = m_routing->get_sink_index(sink);
  // The leaf's parent is the branch; any element child under it means it carries more than inputs,
  // and the move is refused before any edit.
  const int branch = m_routing->get_record(leaf).parent;
  for (int c = m_routing->get_record(branch).first_child; c >= 0; c = m_routing->get_record(c).next_sibling)
    if (m_routing->is_element(c)) return false;
  int row_record = branch;
  // Climbs to the old row clock's record, refusing when an element on the way has more than one
  // child. E.g. for a sink under line L under tap T under row R, T must have L as its only child.
  while (m_routing->get_id(row_record) != old_row) {
    row_record = m_routing->get_record(row_record).parent;
    const int first = m_routing->get_record(row_record).first_child;
    if (m_routing->get_id(row_record) != old_row && m_routing->get_record(first).next_sibling >= 0) return false;
  }
  // The old row clock's parent is the net's global clock, under which the target is found or
  // added.
  const int global = m_routing->get_record(row_record).parent;
  // The path below the row clock, top down: tap, then the line if any.
  std::vector<unsigned> path;
  // E.g. for branch L under tap T under R, path becomes {T, L}; for a branch that is the tap
  // itself, {T}.
  for (int r = branch; r != row_record; r = m_routing->get_record(r).parent)
    path.insert(path.begin(), unsigned(m_routing->get_id(r)));
  // The given input comes first, then the branch's other children, all sinks since element
  // children were refused; `moved` keeps this order.
  std::vector<int> leaves = {leaf};
  for (int c = m_routing->get_record(branch).first_child; c >= 0; c = m_routing->get_record(c).next_sibling)
    if (c != leaf) leaves.push_back(c);
  // The new branch first, so that the net's global clock stays linked.
  int at = child_element(global, unsigned(rowclock));
  // Reusing existing children keeps one copy of the target row clock and of each path element
  // under the global clock.
  if (at < 0) at = add_element(global, unsigned(rowclock));
  for (unsigned gid : path) {
    const int next = child_element(at, gid);
    at = next >= 0 ? next : add_element(at, gid);
  }
  std::vector<const CDB_ATOM_ITERM*> group;
  for (int l : leaves)
    if (const CDB_ATOM_ITERM* input = m_routing->get_leaf_iterm(l)) {
      // As the old branch empties, the last unlink can prune the old line, tap and row clock.
      unlink_branch(l);
      add_sink(at, input);
      group.push_back(input);
    }
  moved.insert(moved.end(), group.begin(), group.end());
  TDC_ATOM_NETLIST_TAINT_MANAGER* taint = tdc_get_atom_netlist_taint_manager();
  for (const CDB_ATOM_ITERM* input : group) taint->indicate_that_atom_netlist_is_modified(input->get_my_node()->get_id());
  return true;
}

// Counts the tile's LAB clock lines, the LCHIP_LAB_CLOCK_LINES consecutive gids from
// first_clock_line, that no live record uses; a missing tile or one without clock lines gives 0.
int LCHIP_VIMO_MANAGER::get_num_unused_labclks(int x, int y) const {
  const DYGR_ROUTE_TILE* tile = m_device->get_die_info()->get_route_info()->get_tile(x, y);
  if (!tile || tile->first_clock_line < 0) return 0;
  int unused = LCHIP_LAB_CLOCK_LINES;
  for (int k = 0; k < LCHIP_LAB_CLOCK_LINES; ++k)
    if (element_in_use(DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_clock_line + k)))) --unused;
  return unused;
}
