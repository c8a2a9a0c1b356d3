/*
 * Owns the process-wide timing netlist and keeps it in step with the atom netlist. A single
 * TDC_ACCESSORIES, held in a global, builds the timing netlist from clock specs and registers it
 * with the analyser. It also subscribes to LUT pin rotation and mask edits so the builder patches
 * the affected cells. Atom changes recorded by the global taint manager are applied by
 * prepare_full_update or refresh_clock_settings, each marking the taint resolved afterwards.
 * Register compatibility queries go from register outputs to their keepers and compare clock edges
 * and analysed clock sets.
 */
#include "tdc/tdc_accessories.h"

#include <algorithm>
#include <map>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_notifier.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "host_test/host_test.h"
#include "msg/msg.h"
#include "route/route_install.h"
#include "pti/pti_clock_delay.h"
#include "pti/pti_dem_misc.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "tdc/tdc_taint.h"

namespace {
std::unique_ptr<TDC_ACCESSORIES> g_accessories;
TDC_ATOM_NETLIST_TAINT_MANAGER g_taint;
// Test resets drop the accessories, the taint and the analyser's netlist pointer together, so no
// netlist carries over between tests.
const host_test::RESET_HOOK g_reset_tdc_accessories([] {
  g_accessories.reset();
  g_taint.clear_tainted_atom_ids();
  sta_set_current_netlist(nullptr);
});

const TDB_NODE* keeper_of_output(const TDB_NODE* q) {
  if (!q) return nullptr;
  // The first fan-in edge whose source is a keeper decides; an output fed only by non-keepers
  // yields null.
  for (const TDB_EDGE* e : q->fanin_edges())
    if (e->get_src_node()->is_keeper()) return e->get_src_node();
  return nullptr;
}
}  // namespace

TDC_ACCESSORIES* tdc_get_accessories() { return g_accessories.get(); }
TDC_ATOM_NETLIST_TAINT_MANAGER* tdc_get_atom_netlist_taint_manager() { return &g_taint; }

TDB_NETLIST* tdc_create_timing_netlist(CDB_ATOM_NETLIST* netlist, int family,
                                       const std::vector<TDC_CLOCK_SPEC>& clocks, int num_corners) {
  // Resetting first destroys the old accessories, whose destructor clears the rotation observer,
  // before the new constructor installs its own; a direct assignment would run that destructor
  // afterwards and remove the new observer.
  g_accessories.reset();
  g_accessories = std::make_unique<TDC_ACCESSORIES>(netlist, family, clocks, num_corners);
  g_taint.clear_tainted_atom_ids();
  sta_set_current_netlist(g_accessories->get_tdb_netlist());
  // The analyser must point at the new netlist before the full update runs on it.
  sta_full_update_timing(false);
  return g_accessories->get_tdb_netlist();
}

std::vector<TDC_CLOCK_SPEC> tdc_clock_specs(const HOST_DESIGN& design) {
  std::vector<TDC_CLOCK_SPEC> clocks;
  for (const HOST_CLOCK& clock : design.clocks()) {
    clocks.emplace_back(clock.name, clock.source, clock.period_ps);
    clocks.back().rise = clock.rise_ps;
    clocks.back().fall = clock.fall_ps;
  }
  std::map<const CDB_ATOM_NODE*, const HOST_IO_TIMING*> stated;
  // Keyed by pad, so a later I/O timing entry for the same pad replaces an earlier one.
  for (const HOST_IO_TIMING& timing : design.io_timing()) stated[timing.pad] = &timing;
  for (const CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_io_pad()) continue;
    auto it = stated.find(atom);
    if (it == stated.end()) {
      // A pad with no stated timing is timed against the clock at 0 ps only when the design has
      // exactly one clock; otherwise it is left out.
      if (clocks.size() == 1) clocks.front().io.push_back({atom, 0});
      continue;
    }
    // A stated pad joins every clock whose name matches its entry's clock, and none if no name
    // matches.
    for (TDC_CLOCK_SPEC& clock : clocks)
      if (clock.name == it->second->clock) clock.io.push_back({atom, it->second->delay_ps});
  }
  return clocks;
}

TDB_NETLIST* tdc_create_timing_netlist(const HOST_DESIGN& design, int num_corners) {
  const std::vector<TDC_CLOCK_SPEC> clocks = tdc_clock_specs(design);
  TDB_NETLIST* tdb =
      tdc_create_timing_netlist(design.netlist(), design.device() ? design.device()->get_family() : 0, clocks, num_corners);
  // A routed design times its routed connections, never their estimates.
  if (design.is_routed()) route_install_timing(design, *tdb);
  return tdb;
}

void tdc_destroy_timing_netlist() {
  // The analyser is detached before the netlist it points at is destroyed.
  sta_set_current_netlist(nullptr);
  g_accessories.reset();
}

struct TDC_ACCESSORIES::WATCH {
  boost::signals2::scoped_connection m_lutmask;
};

TDC_ACCESSORIES::TDC_ACCESSORIES(CDB_ATOM_NETLIST* netlist, int family,
                                 const std::vector<TDC_CLOCK_SPEC>& clocks, int num_corners)
    : m_netlist(netlist),
      m_tdb(std::make_unique<TDB_NETLIST>(num_corners)),
      m_builder(*m_tdb, family),
      m_watch(std::make_unique<WATCH>()) {
  // Building uses m_tdb and m_builder, which the initialiser list has already created in
  // declaration order.
  m_builder.build_all(*netlist, clocks);
  // A LUT input moved to another pin changes its connection and cell arcs.
  PTI_DEM_MISC::set_rotation_observer([](const CDB_ATOM_ITERM* iterm) {
    // The observer looks up the global on each call rather than capturing this, so a rotation
    // while no accessories exist does nothing.
    if (TDC_ACCESSORIES* accessories = tdc_get_accessories()) accessories->builder().refresh_lut_input(iterm);
  });
  // A new mask may change which transitions a LUT's arcs pass.
  m_watch->m_lutmask = CDB_ATOM_NODE::get_notifier().m_lutmask_changed.connect([this](const CDB_ATOM_NODE& atom) {
    // Only atoms whose netlist root is this accessories' netlist are refreshed; the scoped
    // connection in m_watch disconnects when the accessories are destroyed.
    if (atom.get_parent_netlist() && atom.get_parent_netlist()->get_root() == m_netlist) m_builder.refresh_lut_senses(&atom);
  });
}

TDC_ACCESSORIES::~TDC_ACCESSORIES() { PTI_DEM_MISC::set_rotation_observer(nullptr); }

void TDC_ACCESSORIES::prepare_full_update() {
  for (unsigned id : g_taint.tainted_atom_ids()) {
    CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id);
    // Tainted atoms still alive are rebuilt, and dead or missing ones are removed by id; rebuilt
    // atoms then have a cell, so the last pass skips them.
    if (atom && atom->is_alive()) m_builder.rebuild_atom(atom);
    else m_builder.remove_atom(id);
  }
  // Removes cells whose atom is gone even though it was never tainted.
  for (int id : m_tdb->get_cell_atom_ids()) {
    const CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(static_cast<unsigned>(id));
    if (!atom || !atom->is_alive()) m_builder.remove_atom(static_cast<unsigned>(id));
  }
  for (CDB_ATOM_NODE* atom : m_netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (!m_tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id()))) m_builder.rebuild_atom(atom);
  // The taint manager records the netlists as matching only after all three passes.
  g_taint.indicate_tdc_reflects_atom_netlist_exactly();
}

void TDC_ACCESSORIES::refresh_clock_settings(const std::vector<CDB_ATOM_NODE*>& atoms) {
  // Tainted atoms (moved pins, rerouted clocks) are refreshed whole, in id
  // order as the change manager refreshes.
  std::map<unsigned, CDB_ATOM_NODE*> cells;
  std::vector<const CDB_ATOM_ITERM*> sinks;
  for (unsigned id : g_taint.tainted_atom_ids()) {
    CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id);
    if (!atom || !atom->is_alive()) {
      m_builder.remove_atom(id);
      continue;
    }
    // The map keys by id, so each atom is refreshed once and the cells go to the builder in
    // ascending id order.
    cells.emplace(id, atom);
    // Every input connection of a tainted atom is queued, not only its clock inputs.
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) sinks.push_back(iterm);
  }
  // The others changed their setting only, which shows on the clock arc, on
  // the connection into the clock input, or nowhere.
  for (CDB_ATOM_NODE* atom : atoms) {
    // Null or dead atoms, and atoms already queued as tainted, are skipped.
    if (!atom || !atom->is_alive() || cells.count(atom->get_id())) continue;
    // An atom without a cell yet is given a whole-cell refresh.
    if (!m_tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id()))) {
      cells.emplace(atom->get_id(), atom);
      continue;
    }
    const PTI_CLOCK_CLASS cls = pti_clock_class(atom);
    if (cls == PTI_CLOCK_ARC) {
      // When the arc refresh reports failure, the whole cell is refreshed instead.
      if (!m_builder.refresh_clock_arcs(atom)) cells.emplace(atom->get_id(), atom);
    } else if (cls == PTI_CLOCK_IO_LINE || cls == PTI_CLOCK_ROW) {
      // Only inputs used as a clock are queued; other clock classes need nothing here.
      for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->is_used_as(DB_CLOCK) || iterm->is_used_as(DB_CLK0) || iterm->is_used_as(DB_CLK1))
          sinks.push_back(iterm);
    }
  }
  std::vector<CDB_ATOM_NODE*> ordered;
  for (const auto& [id, atom] : cells) ordered.push_back(atom);
  // One builder call takes both the id-ordered cells and the queued sink connections.
  m_builder.refresh_cells(ordered, sinks);
  g_taint.indicate_tdc_reflects_atom_netlist_exactly();
}

TDC_RTM_UTILITY* TDC_ACCESSORIES::create_rtm_utility() {
  // Created once; later calls return the same utility until delete_rtm_utility.
  if (!m_rtm) m_rtm = std::make_unique<TDC_RTM_UTILITY>(m_tdb.get());
  return m_rtm.get();
}

bool TDC_ACCESSORIES::is_edge_timing_modelled(const TDB_EDGE* edge) const {
  // A null or deleted edge, any SKIP bit set, or an edge kept out of incremental timing counts as
  // not modelled.
  return edge && !edge->is_deleted() && (edge->get_flags() & tdb_edge_flag::SKIP) == 0 && edge->is_for_tdc();
}

bool TDC_ACCESSORIES::node_has_dont_touch_flag(const TDB_NODE* node) const {
  return node && node->has_flag(tdb_node_flag::DONT_TOUCH_A | tdb_node_flag::DONT_TOUCH_B);
}

bool TDC_ACCESSORIES::are_registers_compatible(const TDB_NODE* q1, const TDB_NODE* q2) const {
  const TDB_NODE* k1 = keeper_of_output(q1);
  const TDB_NODE* k2 = keeper_of_output(q2);
  if (!k1 || !k2) return false;
  const TDB_EDGE* c1 = k1->begin_clock_edges();
  const TDB_EDGE* c2 = k2->begin_clock_edges();
  // Only the first clock edge of each keeper is compared, by sense, so a keeper clocked on the
  // rising transition never matches one clocked on the falling transition.
  if (!c1 || !c2 || c1->get_sense() != c2->get_sense()) return false;
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(m_tdb.get());
  // Clock membership comes from the analysis, brought up to date first; e.g. if k1 carries clocks
  // 0 and 1 but k2 only clock 0, the loop returns false at k = 1.
  analysis.incremental_update();
  for (int k = 0; k < analysis.num_clocks(); ++k)
    if (analysis.has_clock(k1->get_id(), k) != analysis.has_clock(k2->get_id(), k)) return false;
  return true;
}

bool TDC_ACCESSORIES::run_tcl_command(const std::string& command) const { return sta_tcl_cmd(command); }

void TDC_ACCESSORIES::report_critical_path(const char* tag, bool all_corners) const {
  sta_report_critical_path(tag, all_corners);
}
