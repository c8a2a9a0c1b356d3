/*
 * Keeps one step's register records and their candidate queue. collect_flops narrows the design's
 * registers to the manager's domain and makes a record for each valid one; create_flop stores
 * records in m_flops slots, reusing free ones, and in m_atom_flop_map. Each round, refresh_costs
 * re-initialises registers noted as modified, asks the timing API which registers changed,
 * refreshes their costs serially or in parallel, then rebuilds or merges the queue. Expired
 * records stay allocated while a queue node still points at them, and end_tracking frees them all.
 */
#include "retime/vesk_rtm_flop_mgr.h"

#include <algorithm>
#include <memory>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_design.h"
#include "retime/vesk_rtm_domain_cache.h"
#include "retime/vesk_rtm_pins.h"
#include "sta/sta.h"
#include "tdb/tdb_cell.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

// m_free_threshold (config value, default 1000) is how many displaced expired records may pile up
// before collect_garbage frees any.
VESK_RTM_FLOP_MGR::VESK_RTM_FLOP_MGR(const TDC_INCR_WNS_DOMAIN& domain, int msg_level, int min_imbalance,
                                     bool skew_mode)
    : m_tdb_api(VESK_DESIGN::Get()->m_tdb_api.get()),
      m_msg_level(msg_level),
      m_min_imbalance(min_imbalance),
      m_domain(domain),
      m_free_threshold(cfg_get_int_value("vesk_flop_free_threshold", 1000)),
      m_skew_mode(skew_mode) {}

// Slots may be null after collect_garbage; deleting null does nothing.
VESK_RTM_FLOP_MGR::~VESK_RTM_FLOP_MGR() {
  for (VESK_RTM_FLOP* flop : m_flops) delete flop;
  for (VESK_RTM_FLOP* flop : m_expired_flops) delete flop;
}

void VESK_RTM_FLOP_MGR::gather_candidate_registers(std::vector<CDB_ATOM_NODE*>& out) const {
  for (CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::LOCAL)) {
    if (!atom->is_ff()) continue;
    // In skew mode only modifiable registers are candidates; otherwise bypassed registers are left
    // out. Domain filtering happens later, in collect_flops.
    if (m_skew_mode ? !atom->is_modifiable() : vesk_is_bypassed_ff(atom)) continue;
    out.push_back(atom);
  }
}

void VESK_RTM_FLOP_MGR::collect_flops(unsigned percent, unsigned max_size, unsigned min_size) {
  std::vector<CDB_ATOM_NODE*> candidates;
  gather_candidate_registers(candidates);
  // Null marks a register outside the domain. The parallel path reads the process-wide domain
  // cache through in_domain; the serial path asks the timing API for each register.
  if (!m_domain.is_all_domains() && multi_thread()) {
    // Registers made since the cache was built (by other passes between two
    // steps) are cached here, on the calling thread, before the loop reads it.
    VESK_RTM_DOMAIN_CACHE& cache = vesk_rtm_domain_cache();
    if (!cache.m_flop_domain_map.empty()) {
      refresh_domain_index();
      for (CDB_ATOM_NODE* ff : candidates)
        if (!cache.m_flop_domain_map.contains(ff)) cache_flop_domains(ff);
    }
    // Each iteration writes only its own element of candidates.
    parallel_for([&](size_t i) { if (!in_domain(candidates[i])) candidates[i] = nullptr; }, candidates.size());
  } else if (!m_domain.is_all_domains()) {
    for (CDB_ATOM_NODE*& ff : candidates)
      if (!m_tdb_api->atom_has_domain(ff, &m_domain, false)) ff = nullptr;
  }
  for (CDB_ATOM_NODE* ff : candidates)
    if (ff) create_flop(ff);
  vesk_print_rtm_message(1, "Collected %d retime-able flops.", static_cast<int>(m_flops.size()));
  const auto count = static_cast<unsigned>(m_flops.size());
  // Example: 2000 records, percent 10 and max_size 500 give min(500, 200) = 200; with min_size 300
  // that becomes min(2000, 300) = 300, and with only 100 records it is 100.
  m_queue_size = std::min(max_size, static_cast<unsigned>(count * percent * 0.01));
  if (m_queue_size < min_size) m_queue_size = std::min(count, min_size);
  vesk_print_rtm_message(1, "Queue size set to %d.", static_cast<int>(m_queue_size));
}

VESK_RTM_FLOP* VESK_RTM_FLOP_MGR::create_flop(CDB_ATOM_NODE* ff) {
  // The record optimises for skew only in skew mode before skew tracking began. An invalid record
  // is freed by the unique_ptr on return.
  auto made = std::make_unique<VESK_RTM_FLOP>(ff, m_skew_mode && !m_skew_tracking);
  made->init();
  if (!made->m_is_valid) return nullptr;
  if (m_free_slots.empty()) {
    m_flops.push_back(made.get());
  } else {
    const uint32_t index = m_free_slots.back();
    m_free_slots.pop_back();
    // Free slots are listed by build_full_queue from expired or null slots; a displaced record
    // moves to m_expired_flops because a queue node may still point to it.
    VESK_RTM_FLOP*& slot = m_flops.at(index);
    if (VESK_RTM_FLOP* flop_ptr = slot) {
      VESK_ASSERT(VESK_RTM_FLOP::IsExpired(flop_ptr));
      m_expired_flops.push_back(flop_ptr);
    }
    slot = made.get();
  }
  VESK_RTM_FLOP* flop = made.release();
  // Overwrites any expired record the register had, so find_flop sees the new one.
  m_atom_flop_map[ff] = flop;
  return flop;
}

VESK_RTM_FLOP* VESK_RTM_FLOP_MGR::find_flop(const CDB_ATOM_NODE* atom) const {
  // The record found may be expired; callers test IsExpired.
  if (!atom || !atom->is_ff()) return nullptr;
  auto it = m_atom_flop_map.find(atom);
  return it == m_atom_flop_map.end() ? nullptr : it->second;
}

void VESK_RTM_FLOP_MGR::track_changed_flops(bool skew_tracking) {
  // A second call while tracking is on does nothing.
  if (m_tracking) return;
  VESK_RTM_DOMAIN_CACHE& cache = vesk_rtm_domain_cache();
  // Registers made by moves since the last step are cached first, and an empty cache is filled
  // from every candidate register. The domain must then be in the index map, or the assertion
  // fires.
  if (cache.m_enabled && vesk_cache_flop_domain && !m_domain.is_all_domains()) {
    refresh_domain_index();
    for (CDB_ATOM_NODE* ff : cache.m_pending) cache_flop_domains(ff);
    if (cache.m_flop_domain_map.empty()) {
      std::vector<CDB_ATOM_NODE*> candidates;
      gather_candidate_registers(candidates);
      for (CDB_ATOM_NODE* ff : candidates) cache_flop_domains(ff);
    }
    auto index_iter = m_domain_index_map.find({m_domain[0], m_domain[1]});
    VESK_ASSERT(index_iter != m_domain_index_map.end());
    m_domain_index = index_iter->second;
    cache.m_pending.clear();
  }
  m_skew_tracking = skew_tracking;
  // The analyser's tracking is switched on only when it is off.
  if (!m_tdb_api->m_track_changed_flops) m_tdb_api->track_changed_flops(true, false);
  m_tracking = true;
}

// The queue is cleared without release_records because every record it points to is deleted here
// anyway.
void VESK_RTM_FLOP_MGR::end_tracking() {
  if (!m_tracking) return;
  m_skew_tracking = false;
  m_modified_atoms.clear();
  if (m_tdb_api->m_track_changed_flops) m_tdb_api->track_changed_flops(false, false);
  m_atom_flop_map.clear();
  for (VESK_RTM_FLOP* flop : m_flops) delete flop;
  for (VESK_RTM_FLOP* flop : m_expired_flops) delete flop;
  m_flops.clear();
  m_expired_flops.clear();
  m_queue.clear();
  m_queue_suspects.clear();
  m_free_slots.clear();
  m_tracking = false;
}

void VESK_RTM_FLOP_MGR::collect_garbage() {
  // std::max keeps a negative threshold at 0. Slots nulled below count as expired through
  // IsExpired and are listed as free at the next full build.
  if (m_expired_flops.size() <= static_cast<size_t>(std::max(m_free_threshold, 0))) return;
  // Records still queued are freed once the next merge dropped them.
  auto freeable = [](const VESK_RTM_FLOP* flop) { return flop->m_queue_node == VESK_RTM_FLOP_QUEUE::NONE; };
  for (VESK_RTM_FLOP*& flop : m_flops) {
    if (flop && flop->m_is_expired && freeable(flop)) {
      delete flop;
      flop = nullptr;
    }
  }
  std::erase_if(m_expired_flops, [&](VESK_RTM_FLOP* flop) {
    if (!freeable(flop)) return false;
    delete flop;
    return true;
  });
}

bool VESK_RTM_FLOP_MGR::refresh_costs(const VESK_WNS_MAP& wns, int consumed, bool full, bool force, int crit) {
  collect_garbage();
  if (force && !m_modified_atoms.empty())
    vesk_print_rtm_message(m_msg_level, "Found %u modified atoms", static_cast<unsigned>(m_modified_atoms.size()));
  // Id order, so records are made in the same order from run to run.
  std::vector<CDB_ATOM_NODE*> modified(m_modified_atoms.begin(), m_modified_atoms.end());
  std::sort(modified.begin(), modified.end(), VESK_ATOM_ID_LESS());
  std::vector<VESK_RTM_FLOP*> remade;
  for (CDB_ATOM_NODE* atom : modified) {
    VESK_RTM_FLOP* flop = find_flop(atom);
    if (flop && !VESK_RTM_FLOP::IsExpired(flop)) {
      // A queued record that turns invalid keeps its node for now and is noted as a suspect, so
      // the next merge removes that node.
      flop->init();
      if (!flop->m_is_valid && flop->m_queue_node != VESK_RTM_FLOP_QUEUE::NONE) m_queue_suspects.push_back(flop);
    } else {
      // A register with no record, or only an expired one, gets a new record; it is null when the
      // register is not retimable.
      flop = create_flop(atom);
    }
    if (flop && flop->m_is_valid) remade.push_back(flop);
  }
  m_modified_atoms.clear();
  // Example: with a queue of 20 candidates, consumed 19 takes this branch. Without full,
  // update_costs still merges into the existing queue rather than rebuilding it.
  if (force || full || consumed >= m_queue_length - 1) {
    vesk_print_rtm_message(3, "Refreshing cost for all flops in design.");
    update_costs(wns, full, crit, remade);
  } else if (!update_changed_costs(wns, crit, remade)) {
    // Nothing changed since the last round: the queue and its cursor stay.
    return false;
  }
  // Reports are dropped only once a refresh has read them.
  m_tdb_api->reset_changed_flops();
  return true;
}

// Sets only the flag of the side named. A record can appear in both maps; changed_records removes
// the duplicates.
void VESK_RTM_FLOP_MGR::mark_changed_flops(const VESK_FLOP_MAP* map, std::vector<VESK_RTM_FLOP*>& set,
                                           bool output) const {
  if (!map) return;
  for (const auto& [id, atom] : *map) {
    VESK_RTM_FLOP* flop = find_flop(atom);
    if (!flop || VESK_RTM_FLOP::IsExpired(flop) || !flop->m_is_valid) continue;
    if (output)
      flop->m_refresh_out = 1;
    else
      flop->m_refresh_in = 1;
    set.push_back(flop);
  }
}

void VESK_RTM_FLOP_MGR::changed_records(const std::vector<VESK_RTM_FLOP*>& remade,
                                        std::vector<VESK_RTM_FLOP*>& refreshed) {
  // Registers in the changed map have their inputs refreshed, those in the traced map their
  // outputs.
  const VESK_FLOP_MAP* traced = m_tdb_api->trace_affected_flops(m_skew_mode, false);
  const VESK_FLOP_MAP* changed = m_tdb_api->get_changed_flops(m_skew_mode);
  mark_changed_flops(changed, refreshed, false);
  mark_changed_flops(traced, refreshed, true);
  // Records made or re-initialised since the last round have no cost for
  // their present pins yet.
  for (VESK_RTM_FLOP* flop : remade) {
    if (VESK_RTM_FLOP::IsExpired(flop) || !flop->m_is_valid) continue;
    flop->m_refresh_in = 1;
    flop->m_refresh_out = 1;
    refreshed.push_back(flop);
  }
  // Id order gives a fixed order for the refresh and the merge; since duplicates are then
  // adjacent, std::unique drops a record listed twice.
  std::sort(refreshed.begin(), refreshed.end(), [](const VESK_RTM_FLOP* a, const VESK_RTM_FLOP* b) {
    return a->m_atom->get_id() < b->m_atom->get_id();
  });
  refreshed.erase(std::unique(refreshed.begin(), refreshed.end()), refreshed.end());
}

bool VESK_RTM_FLOP_MGR::update_changed_costs(const VESK_WNS_MAP& wns, int crit,
                                             const std::vector<VESK_RTM_FLOP*>& remade) {
  std::vector<VESK_RTM_FLOP*> refreshed;
  changed_records(remade, refreshed);
  // Nothing to refresh: the queue, its cursor and the analyser's reports stay as they were.
  if (refreshed.empty()) return false;
  refresh_records(refreshed, wns, false);
  merge_into_queue(refreshed, crit);
  return true;
}

void VESK_RTM_FLOP_MGR::update_costs(const VESK_WNS_MAP& wns, bool full, int crit,
                                     const std::vector<VESK_RTM_FLOP*>& remade) {
  std::vector<VESK_RTM_FLOP*> refreshed;
  if (full) {
    // Pending netlist changes are committed and timing updated before every slot is refreshed;
    // refresh_records skips null slots.
    m_tdb_api->commit_changes();
    sta_increm_update_timing();
    refreshed = m_flops;
  } else {
    changed_records(remade, refreshed);
  }
  refresh_records(refreshed, wns, full);
  if (full)
    build_full_queue(crit);
  else
    merge_into_queue(refreshed, crit);
}

void VESK_RTM_FLOP_MGR::refresh_records(std::vector<VESK_RTM_FLOP*>& refreshed, const VESK_WNS_MAP& wns, bool full) {
  if (!full) {
    // Only the timing nodes of the sides that changed are brought up to date.
    const TDB_NETLIST* tdb = m_tdb_api->m_tdb_netlist;
    // Collects the output's timing node for a record marked on its output side, and the cell's
    // timed input nodes for one marked on its input side.
    std::vector<TDB_NODE*> nodes;
    for (const VESK_RTM_FLOP* flop : refreshed) {
      if (flop->m_refresh_out)
        if (TDB_NODE* node = tdb->get_tdb_node_from_oterm(flop->m_output)) nodes.push_back(node);
      if (!flop->m_refresh_in) continue;
      const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(flop->m_atom->get_id());
      // A record marked for its inputs must have a timing cell.
      VESK_ASSERT(cell != nullptr);
      vesk_rtm_for_each_timed_input(tdb, cell, [&](TDB_NODE* node, int) { nodes.push_back(node); });
    }
    // The full path skips this step because update_costs already ran a whole incremental timing
    // update.
    sta_nodes_update_slack(nodes);
  }
  // A round's few records cost less than waking the workers for them.
  constexpr size_t k_parallel_refresh_min = 256;
  // Null slots from a full refresh are skipped.
  auto refresh = [&](size_t i) { if (refreshed[i]) refreshed[i]->refresh_cost(wns, full); };
  if (refreshed.size() < k_parallel_refresh_min)
    for (size_t i = 0; i < refreshed.size(); ++i) refresh(i);
  else
    parallel_for(refresh, refreshed.size());
}
