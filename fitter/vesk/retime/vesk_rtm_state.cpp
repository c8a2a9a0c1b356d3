/*
 * Implements the retiming transaction and its cost snapshots. A snapshot reads the design's WNS
 * cost, the worst margin of the moving registers (baseline) or of the atoms the move created, and
 * the worst margin at each key output, and holds a change-tree marker outside VCM mode. The state
 * gathers registers per key, takes a baseline in begin and keeps a later snapshot only when it
 * improves on the last kept one. In finalize, success means at least one kept snapshot beyond the
 * baseline. end_move, run by the destructor, rewinds to the last kept marker and updates the
 * owner's counters.
 */
#include "retime/vesk_rtm_state.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "diag/vesk_verilog.h"
#include "ffv/ffv.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "retime/vesk_rtm_flop.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// The node margin starts at this same value, so a key output without a timing node leaves the
// worst node margin unchanged.
constexpr int NOTHING_MEASURED = 0x7fffffff;

bool in_vcm_mode() { return VESK_DESIGN::Get()->m_use_vcm; }

// Skew moves keep atoms among their 64-bit entries.
CDB_ATOM_NODE* as_atom(CDB_ATOM_NODE* atom) { return atom; }
// A skew entry carries the atom pointer in its integer bits.
CDB_ATOM_NODE* as_atom(long long entry) { return reinterpret_cast<CDB_ATOM_NODE*>(static_cast<intptr_t>(entry)); }

bool hints_on(const VESK_RTM_HINTS& hints) { return hints && hints->is_on(); }
}  // namespace

bool vesk_rtm_power_up_dont_care(const CDB_ATOM_NODE* atom) {
  return cut_cga_get_bool_data(atom, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false);
}

// --- orders

bool VESK_RTM_KEY_LESS::operator()(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const {
  const unsigned ia = a->get_my_node()->get_id(), ib = b->get_my_node()->get_id();
  if (ia != ib) return ia < ib;
  if (a->get_port_type() != b->get_port_type()) return a->get_port_type() < b->get_port_type();
  return a->get_port_index() < b->get_port_index();
}

bool VESK_RTM_FLOP_ID_LESS::operator()(const VESK_RTM_FLOP* a, const VESK_RTM_FLOP* b) const {
  return a->m_atom->get_id() < b->m_atom->get_id();
}

// --- snapshots

template <class T>
VESK_RTM_STATE_COST::VESK_RTM_STATE_COST(const VESK_RTM_STATE<T>& state, bool baseline) {
  // The baseline walks m_unique_flops, so build_unique_flops must have run first.
  VESK_ASSERT(state.m_unique_flops_built);
  // Under VCM no marker is taken, so the destructor has nothing to free and end_move skips the
  // rewind.
  if (!in_vcm_mode()) m_marker = VESK_AMU::Get()->ctree()->get_marker();
  VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_WNS_MAP design_map;
  api->get_wns_map(design_map);
  m_wns_cost = vesk_get_wns_cost(design_map);
  const VESK_WNS_MAP& map = state.m_owner->m_wns_map;
  if (baseline) {
    for (const VESK_RTM_FLOP* flop : state.m_unique_flops) m_atom_margin = std::min(m_atom_margin, flop->min_margin());
  } else {
    for (const T& entry : state.m_created_atoms) {
      CDB_ATOM_NODE* atom = as_atom(entry);
      if (!VESK_AMU::Get()->is_deleted_node(atom)) m_atom_margin = std::min(m_atom_margin, api->get_atom_margin(atom, map));
    }
  }
  for (const auto& [key, flops] : state.m_rtm_flops) {
    TDB_NODE* node = api->m_tdb_netlist->get_tdb_node_from_oterm(key);
    // Each key's output node contributes its minimum margin against the owner's map, not the fresh
    // design map.
    m_node_margin = std::min(m_node_margin, node ? sta_get_min_margin(map, node, true) : NOTHING_MEASURED);
  }
}

VESK_RTM_STATE_COST::~VESK_RTM_STATE_COST() {
  if (m_marker) VESK_AMU::Get()->ctree()->free_marker(m_marker);
}

// With equal WNS cost, atom margins 5 and 5, and node margins 3 against 2, the snapshot improves.
// An atom margin of 4 against 5 refuses it. A WNS cost of 11 against 10 wins whatever the margins.
bool VESK_RTM_STATE_COST::improves_on(const VESK_RTM_STATE_COST& last) const {
  if (m_wns_cost != last.m_wns_cost) return m_wns_cost > last.m_wns_cost;
  return m_atom_margin >= last.m_atom_margin && m_node_margin >= last.m_node_margin;
}

template <class T>
std::shared_ptr<VESK_RTM_STATE_COST> vesk_make_rtm_state_cost(const VESK_RTM_STATE<T>& state, bool baseline) {
  return std::make_shared<VESK_RTM_STATE_COST>(state, baseline);
}

// --- the transaction

template <class T>
VESK_RTM_STATE<T>::VESK_RTM_STATE(VESK_RETIME_BASE<T>* owner, bool forward, T subject, int subject_id)
    : m_node(subject), m_owner(owner), m_forward(forward), m_node_id(subject_id) {}

template <class T>
void VESK_RTM_STATE<T>::add_flop(CDB_ATOM_OTERM* key, VESK_RTM_FLOP* flop) {
  VESK_ASSERT(!m_finalized && !m_uniquified && !m_unique_flops_built);
  // An expired register makes the key's list exist empty. The assert requires the key to be new,
  // so this may happen only once and before any live register of that key.
  if (VESK_RTM_FLOP::IsExpired(flop)) {
    const auto iter = m_rtm_flops.emplace(key, std::vector<VESK_RTM_FLOP*>());
    VESK_ASSERT(iter.second);
    return;
  }
  m_rtm_flops[key].push_back(flop);
  // The domain comes from the first live register added, and only when the ccycle report is on.
  if (m_domain_id == -1 && VESK_DESIGN::Get()->m_ccycle_report) m_domain_id = flop->get_domain_id();
}

template <class T>
void VESK_RTM_STATE<T>::uniquify() {
  VESK_ASSERT(!m_uniquified);
  for (auto& [key, flops] : m_rtm_flops) {
    std::vector<VESK_RTM_FLOP*> kept;
    for (VESK_RTM_FLOP* flop : flops)
      if (std::find(kept.begin(), kept.end(), flop) == kept.end()) kept.push_back(flop);
    flops = std::move(kept);
  }
  m_uniquified = true;
}

template <class T>
std::vector<VESK_RTM_FLOP*>& VESK_RTM_STATE<T>::get_flops(CDB_ATOM_OTERM* key) {
  auto iter = m_rtm_flops.find(key);
  VESK_ASSERT(iter != m_rtm_flops.end());
  return iter->second;
}

template <class T>
void VESK_RTM_STATE<T>::build_unique_flops() {
  if (m_unique_flops_built) return;
  for (const auto& [key, flops] : m_rtm_flops) m_unique_flops.insert(flops.begin(), flops.end());
  m_unique_flops_built = true;
  // std::all_of over an empty set gives true, so a move with no registers counts as all
  // don't-care.
  m_all_dont_care = std::all_of(m_unique_flops.begin(), m_unique_flops.end(),
                                [](const VESK_RTM_FLOP* flop) { return vesk_rtm_power_up_dont_care(flop->m_atom); });
}

template <class T>
void VESK_RTM_STATE<T>::begin(bool dump_verilog, const VESK_RTM_HINTS& hints) {
  build_unique_flops();
  if (hints_on(hints)) hints->clear_pending_info();
  // begin runs once, before any snapshot, so the baseline is always front().
  VESK_ASSERT(!m_finalized && m_saved_costs.empty());
  m_saved_costs.push_back(vesk_make_rtm_state_cost(*this, true));
  if (!dump_verilog) return;
  std::vector<CDB_ATOM_NODE*> atoms;
  if (CDB_ATOM_OTERM* clk = vesk_rtm_dump_region(m_rtm_flops, m_forward, atoms)) {
    VESK_ASSERT(m_vl == nullptr && clk != nullptr);
    m_vl = std::make_unique<VESK_VERILOG>(atoms, 2, "place", "retime", clk);
    m_vl->write("golden", "rtm_orig", &vesk_get_rtm_log_channel());
  }
}

template <class T>
bool VESK_RTM_STATE<T>::save_cost(bool* wns_changed) {
  VESK_ASSERT(!m_finalized);
  std::shared_ptr<VESK_RTM_STATE_COST> cost = vesk_make_rtm_state_cost(*this, m_saved_costs.empty());
  // With no kept snapshot, this one is the baseline, reports no WNS change and is always kept.
  if (wns_changed) *wns_changed = !m_saved_costs.empty() && cost->m_wns_cost != m_saved_costs.back()->m_wns_cost;
  // A refused snapshot is dropped here, and its marker is freed with it.
  if (!m_saved_costs.empty() && !cost->improves_on(*m_saved_costs.back())) return false;
  m_saved_costs.push_back(std::move(cost));
  return true;
}

template <class T>
bool VESK_RTM_STATE<T>::would_improve() {
  VESK_ASSERT(!m_saved_costs.empty());
  // The trial snapshot is destroyed on return, freeing its marker, so nothing is added to the kept
  // list.
  const VESK_RTM_STATE_COST cost(*this, false);
  return cost.improves_on(*m_saved_costs.back());
}

template <class T>
int VESK_RTM_STATE<T>::first_flop_margin() const {
  VESK_ASSERT(!m_saved_costs.empty());
  return m_saved_costs.front()->m_atom_margin;
}

template <class T>
void VESK_RTM_STATE<T>::add_created_atom(T atom) {
  VESK_ASSERT(!m_finalized && !m_saved_costs.empty());
  m_created_atoms.push_back(atom);
}

template <class T>
void VESK_RTM_STATE<T>::add_recorded_iterm(CDB_ATOM_ITERM* iterm) {
  VESK_ASSERT(!m_finalized);
  m_recorded_iterms.push_back(iterm);
}

template <class T>
void VESK_RTM_STATE<T>::add_clear_dont_care(CDB_ATOM_NODE* atom) {
  VESK_ASSERT(m_unique_flops_built);
  if (!m_all_dont_care) m_clear_dont_care_atoms.insert(atom);
}

template <class T>
void VESK_RTM_STATE<T>::finalize(const VESK_RTM_HINTS& hints) {
  VESK_ASSERT(!m_finalized);
  m_operation_succeeded = m_saved_costs.size() >= 2;
  if (m_operation_succeeded) {
    const VESK_RTM_STATE_COST& first = *m_saved_costs.front();
    // A changed WNS cost resets the owner's run of non-critical accepts. Equal cost with a nonzero
    // baseline node margin extends the run. Equal cost with a zero baseline node margin resets it.
    if (m_saved_costs.back()->m_wns_cost != first.m_wns_cost) {
      m_owner->m_num_non_crit_accepts = 0;
      m_fmax_improved = true;
    } else if (first.m_node_margin != 0) {
      ++m_owner->m_num_non_crit_accepts;
    } else {
      m_owner->m_num_non_crit_accepts = 0;
    }
    if (hints_on(hints)) {
      hints->validate_pending_rtm_luts();
      for (const auto& [key, flops] : m_rtm_flops) hints->validate_hint_with_key(key);
      hints->validate_pending_hint_inversions();
      hints->commit_demux_ffs();
    }
  }
  m_finalized = true;
}

template <class T>
VESK_RTM_STATE<T>::~VESK_RTM_STATE() {
  end_move();
}

template <class T>
void VESK_RTM_STATE<T>::end_move() {
  CGA_INTERFACE* cga = cga_current_interface();
  // The power-up flags are written only for a kept move.
  if (m_operation_succeeded) {
    VESK_ASSERT(!m_operation_succeeded || m_finalized);
    VESK_ASSERT(m_unique_flops_built);
    // Written directly: the markers that could undo these atoms are going.
    if (m_all_dont_care) {
      for (const T& entry : m_created_atoms) cga->set_bool_data(as_atom(entry), CGA_BOOL_DATA_POWER_UP_DONT_CARE, true);
    } else {
      for (CDB_ATOM_NODE* atom : m_clear_dont_care_atoms) cga->set_bool_data(atom, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false);
    }
  } else {
    // On failure the records are built if needed, and each moving register's modified mark is
    // cleared.
    build_unique_flops();
    for (VESK_RTM_FLOP* flop : m_unique_flops) flop->m_is_modified = 0;
  }
  if (!m_finalized) m_owner->mark_failed_move(m_node, m_forward);
  if (!m_saved_costs.empty()) {
    // The netlist returns to the last kept snapshot's marker. After a failed finalize, this is the
    // baseline's.
    if (!in_vcm_mode()) VESK_AMU::Get()->ctree()->goto_marker(m_saved_costs.back()->m_marker);
    if (m_operation_succeeded) {
      m_owner->record_retimed_lut(m_node, m_forward);
    } else if (m_owner->m_cost_check) {
      VESK_WNS_MAP design_map;
      VESK_DESIGN::Get()->m_tdb_api->get_wns_map(design_map);
      if (!vesk_compare_wns_maps(m_owner->m_wns_map, design_map, nullptr))
        MSG_INTERNAL_ERROR::report("WNS Cost Mismatch", "VESK", __FILE__, __LINE__);
    }
  }
  if (m_vl) {
    if (m_operation_succeeded)
      m_vl->write("improved", "rtm_retimed", &vesk_get_rtm_log_channel());
    else
      m_vl->remove_files();
    m_vl.reset();
  }
  if constexpr (std::is_same_v<T, CDB_ATOM_NODE*>) {
    if (m_operation_succeeded && m_forward && m_all_dont_care && m_domain_id != -1)
      VESK_DESIGN::Get()->update_ccycle_count(m_node, m_domain_id, 0, true);
  }
  ++m_owner->m_num_tried;
  if (m_operation_succeeded) {
    ++m_owner->m_num_succeeded;
    if (m_fmax_improved) ++m_owner->m_num_fmax_moves;
  }
  // Clearing the snapshots frees their markers.
  m_saved_costs.clear();
}

template VESK_RTM_STATE_COST::VESK_RTM_STATE_COST(const VESK_RTM_STATE<CDB_ATOM_NODE*>&, bool);
template VESK_RTM_STATE_COST::VESK_RTM_STATE_COST(const VESK_RTM_STATE<long long>&, bool);
template std::shared_ptr<VESK_RTM_STATE_COST> vesk_make_rtm_state_cost(const VESK_RTM_STATE<CDB_ATOM_NODE*>&, bool);
template std::shared_ptr<VESK_RTM_STATE_COST> vesk_make_rtm_state_cost(const VESK_RTM_STATE<long long>&, bool);
template class VESK_RTM_STATE<CDB_ATOM_NODE*>;
template class VESK_RTM_STATE<long long>;
