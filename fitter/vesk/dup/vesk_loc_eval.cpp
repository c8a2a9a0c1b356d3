// The evaluator's connection lists, its candidate locations and the record
// of the locations that beat the present worst margin.
#include "dup/vesk_loc_eval.h"

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "dup/vesk_cluster_gen.h"
#include "dup/vesk_loc_scan.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "util/vesk_message.h"

namespace {
// Filled by vesk_read_loc_eval_options; each evaluator copies hf_cutoff, hf_limit and
// max_edge_eval when constructed, so a later read affects only later evaluators. The struct
// defaults equal the configuration defaults.
VESK_LOC_EVAL_OPTIONS g_loc_eval_options;

VESK_TDB_API* tdb() { return VESK_DESIGN::Get()->m_tdb_api.get(); }

// The atom's LAB and ALE as the estimate sees them: -1 outside a LAB or in
// an excluded one.
void lab_position(const CDB_ATOM_NODE* atom, int32_t& lab, int32_t& ale) {
  // Both start at -1 so each early return means no LAB.
  lab = ale = -1;
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  if (!labs) return;
  int a = -1;
  const int l = labs->lab_of_atom(atom, &a);
  if (l == -1 || labs->is_lab_excluded(l)) return;
  lab = l;
  ale = a;
}

void sort_by_margin(std::vector<VESK_LOC_EVAL_EDGE>& edges) {
  // Stable, so equal margins keep collection order; the front is the most critical connection.
  std::stable_sort(edges.begin(), edges.end(),
                   [](const VESK_LOC_EVAL_EDGE& a, const VESK_LOC_EVAL_EDGE& b) { return a.margin < b.margin; });
}

// Rounds half up for non-negative values: 3.5 gives 4, 3.49 gives 3.
int round_coordinate(float value) { return static_cast<int>(value + 0.5f); }

// Drivers whose timing fan-out is larger than this refresh timing once
// before the first margin of their sinks is read.
int fanout_fix() {
  // Read from configuration on the first call only.
  static const int fix = cfg_get_int_value("vesk_loc_eval_fanout_fix", 100);
  return fix;
}
}  // namespace

void vesk_read_loc_eval_options() {
  g_loc_eval_options.hf_allow_cnt = cfg_get_int_value("vesk_loc_eval_hf_allow_cnt", 4);
  g_loc_eval_options.hf_cutoff = cfg_get_int_value("vesk_loc_eval_hf_cutoff", 400);
  g_loc_eval_options.hf_limit = cfg_get_int_value("vesk_loc_eval_hf_limit", 40);
  g_loc_eval_options.max_edge_eval = cfg_get_int_value("vesk_loc_eval_max_edge_eval", 0);
  g_loc_eval_options.cluster_gen_max_distance = cfg_get_int_value("vesk_cluster_gen_max_distance", 50);
  g_loc_eval_options.cluster_gen_use_convex_hull = cfg_is_on("vesk_cluster_gen_use_convex_hull", false);
}

const VESK_LOC_EVAL_OPTIONS& vesk_loc_eval_options() { return g_loc_eval_options; }

VESK_LOC_EVAL::VESK_LOC_EVAL(CDB_ATOM_OTERM* oterm, const VESK_WNS_MAP* wns_map, bool move_only, bool log)
    : m_wns_map(wns_map),
      m_oterm(oterm),
      m_atom(oterm->get_my_node()),
      m_hf_cutoff(g_loc_eval_options.hf_cutoff),
      m_hf_limit(g_loc_eval_options.hf_limit),
      m_max_edge_eval(g_loc_eval_options.max_edge_eval),
      m_move_only(move_only),
      m_log(log) {
  // Order matters: delays and detour need both lists, and the high-fanout decision needs the worst
  // margin set by set_delays_and_detour.
  collect_fanin();
  collect_fanout();
  set_delays_and_detour();
  switch_high_fanout_mode();
}

int VESK_LOC_EVAL::estimate(const SPOT& from, const SPOT& to, CDB_ATOM_ITERM* sink, bool new_copy) {
  ++m_estimate_count;
  const VESK_ANNO* anno = tdb()->m_anno.get();
  // Without an annotator every estimate is 0.
  if (!anno) return 0;
  VESK_DELAY_HINT hint;
  hint.x1 = from.x;
  hint.y1 = from.y;
  hint.x2 = to.x;
  hint.y2 = to.y;
  hint.src_lab = from.lab;
  hint.src_ale = from.ale;
  hint.sink_lab = to.lab;
  hint.sink_ale = to.ale;
  hint.iterm = sink;
  hint.no_lut_check = new_copy;
  VESK_EDGE_DELAY delays;
  const int single = anno->estimate_connection_delay(hint, delays);
  const TDB_NODE* node = anno->use_curr_anno() ? tdb()->get_iterm_node(sink) : nullptr;
  // When current annotation is off or the sink has no timing node, the estimator's single value is
  // used.
  if (!node) return single;
  const VESK_EDGE_DELAY delta = anno->get_delta(node);
  // Otherwise rise and fall, each with the node's delta, are averaged with integer division; e.g.
  // rise 100 + 10 and fall 80 + 6 give 98.
  return (delays.max_rise + delta.max_rise + delays.max_fall + delta.max_fall) / 2;
}

void VESK_LOC_EVAL::collect_fanin() {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  for (CDB_ATOM_ITERM* iterm : m_atom->iterms()) {
    // Only used inputs on a path to the evaluated output are kept.
    if (iterm->get_usages().empty() || !m_atom->iterm_feeds_oterm(iterm, m_oterm)) continue;
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    VESK_LOC_EVAL_EDGE edge;
    if (!source || !source->get_my_node() || !design->get_oterm_location(source, edge.x, edge.y)) continue;
    TDB_NODE* node = tdb()->get_iterm_node(iterm);
    if (!node) continue;
    edge.margin = sta_get_min_margin(*m_wns_map, node, true);
    // 0x7fffffff means no margin; such connections cannot be scored and are dropped, here and in
    // collect_fanout.
    if (edge.margin == 0x7fffffff) continue;
    edge.iterm = iterm;
    lab_position(source->get_my_node(), edge.lab, edge.ale);
    m_fanin.push_back(edge);
  }
  sort_by_margin(m_fanin);
}

void VESK_LOC_EVAL::collect_fanout() {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  bool fix_decided = false;
  for (CDB_ATOM_ITERM* sink : m_oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
    const int global = sink->get_global_type();
    // The first sink of a global type ends the walk, so sinks after it in fanout order are not
    // collected.
    if (global != CDB_ATOM_ITERM_GLOBAL_NONE && global != CDB_ATOM_ITERM_GLOBAL_LOCAL) break;
    VESK_LOC_EVAL_EDGE edge;
    if (!sink->get_my_node() || !design->get_iterm_location(sink, edge.x, edge.y)) continue;
    TDB_NODE* node = tdb()->get_iterm_node(sink);
    if (!node) continue;
    if (!fix_decided) {
      if (const TDB_EDGE* net = vesk_get_net_fanin_edge(node)) {
        fix_decided = true;
        const TDB_NODE* driver = net->get_src_node();
        // Decided once, at the first sink reached through a net edge: when the driver's timing
        // fan-out exceeds fanout_fix(), pending changes are committed and a WNS map is computed
        // and discarded before any margin of these sinks is read.
        if (fanout_fix() > 0 && driver->fanout_edges().size() > fanout_fix()) {
          VESK_WNS_MAP discarded;
          tdb()->commit_changes();
          tdb()->get_wns_map(discarded);
        }
      }
    }
    edge.margin = sta_get_min_margin(*m_wns_map, node, true);
    if (edge.margin == 0x7fffffff) continue;
    edge.iterm = sink;
    lab_position(sink->get_my_node(), edge.lab, edge.ale);
    m_fanout.push_back(edge);
  }
  sort_by_margin(m_fanout);
}

void VESK_LOC_EVAL::set_delays_and_detour() {
  lab_position(m_atom, m_here.lab, m_here.ale);
  // Without a location the present delays cannot be estimated: no model.
  if (!VESK_DESIGN::Get()->get_oterm_location(m_oterm, m_here.x, m_here.y)) {
    // Clearing both lists leaves the worst margins at 0x7fffffff and the detour at 0.
    m_here.x = m_here.y = -1;
    m_fanin.clear();
    m_fanout.clear();
  }
  // Delays at the present placement: fan-in from its source to here, fan-out from here to its
  // sink.
  for (VESK_LOC_EVAL_EDGE& edge : m_fanin) edge.delay = estimate(far_end(edge), m_here, edge.iterm, false);
  for (VESK_LOC_EVAL_EDGE& edge : m_fanout) edge.delay = estimate(m_here, far_end(edge), edge.iterm, false);
  for (const VESK_LOC_EVAL_EDGE& edge : m_fanin) m_worst_fanin_margin = std::min(m_worst_fanin_margin, edge.margin);
  m_worst_margin = m_worst_fanin_margin;
  for (const VESK_LOC_EVAL_EDGE& edge : m_fanout) m_worst_margin = std::min(m_worst_margin, edge.margin);
  // Best margins start at the present worst, so only improving locations become new bests.
  m_best_dup_margin = m_best_move_margin = m_worst_margin;
  if (m_fanin.empty() || m_fanout.empty()) return;
  const VESK_LOC_EVAL_EDGE& f = m_fanin.front();
  const VESK_LOC_EVAL_EDGE& s = m_fanout.front();
  const SPOT source{f.x, f.y, -1, -1};
  const SPOT sink{s.x, s.y, -1, -1};
  const SPOT here{m_here.x, m_here.y, -1, -1};
  // Compares the direct connection from the most critical source to the most critical sink with
  // the path through here; e.g. direct 300, here to sink 250 and source to here 200 give -150.
  m_detour = estimate(source, sink, s.iterm, false) - estimate(here, sink, s.iterm, false) -
             estimate(far_end(f), m_here, f.iterm, false);
}

void VESK_LOC_EVAL::switch_high_fanout_mode() {
  // High-fanout mode needs both settings positive and at least hf_limit fan-out connections.
  if (m_hf_limit < 1 || m_hf_cutoff < 1 || static_cast<int>(m_fanout.size()) < m_hf_limit) return;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  // During a recompile fixup each atom's evaluations are counted in a sparse attribute created on
  // first use; with hf_allow_cnt 4 the first four stay in full mode and the fifth onward switch. A
  // value of -1 turns the counting off.
  if (design->m_recompile_place_fixup && g_loc_eval_options.hf_allow_cnt != -1) {
    if (!design->m_hf_cnt_attr)
      design->m_hf_cnt_attr = std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("vesk_hf_cnt", design->m_amu);
    int count = 0;
    design->m_hf_cnt_attr->get(m_atom, count);
    design->m_hf_cnt_attr->set(m_atom, ++count);
    if (count <= g_loc_eval_options.hf_allow_cnt) return;
  }
  // E.g. worst margin -200 and cutoff 400 give a limit of 200.
  m_hf_margin_limit = m_worst_margin + m_hf_cutoff;
  m_hf_active = true;
}

size_t VESK_LOC_EVAL::fanout_walk_size() const {
  if (!m_hf_active) return m_fanout.size();
  size_t n = 0;
  while (n < m_fanout.size() && m_fanout[n].margin <= m_hf_margin_limit) ++n;
  if (m_max_edge_eval > 0) n = std::min(n, static_cast<size_t>(m_max_edge_eval));
  return n;
}

void VESK_LOC_EVAL::evaluate_locations(CDB_ATOM_ITERM* critical_sink, const std::vector<CDB_ATOM_ITERM*>* dup_sinks,
                                       int mode, const std::set<int>* excluded_labs) {
  // Candidates accumulate in m_best, so each evaluator is run once.
  VESK_ASSERT(m_best.empty());
  VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!design->is_atom_modifiable(m_atom, true, true, true)) return;
  // A move-only evaluator stays move-only whatever the mode; mode 1 asks for duplicates only and
  // mode 2 forces moves only.
  if (m_move_only) {
    m_dup_only = false;
  } else if (mode == 1) {
    m_dup_only = true;
  } else if (mode == 2) {
    m_move_only = true;
    m_dup_only = false;
  }
  if (mode == 0 || mode == 1) {
    // A duplicate needs fewer sinks to take over than the fan-out holds, counted by number;
    // otherwise evaluation falls back to moves only. Matching sinks are flagged to_copy.
    if (!dup_sinks || dup_sinks->empty() || dup_sinks->size() >= m_fanout.size()) {
      m_move_only = true;
      m_dup_only = false;
    } else {
      for (VESK_LOC_EVAL_EDGE& edge : m_fanout)
        if (std::find(dup_sinks->begin(), dup_sinks->end(), edge.iterm) != dup_sinks->end()) edge.to_copy = true;
    }
  }
  // A duplicates-only request that fell back to moves records nothing.
  if (mode == 1 && !m_dup_only) return;

  // An atom in a LAB tries the generator's LAB clusters with rounded coordinates and no ALE; any
  // other atom scans positions from critical_sink, keeping LAB locations with non-negative
  // coordinates.
  if (design->m_lab_mgr && design->m_lab_mgr->lab_of_atom(m_atom) != -1) {
    VESK_CLUSTER_GEN clusters(m_atom, nullptr);
    while (const VESK_CLUSTER_CANDIDATE* cluster = clusters.next())
      if (!excluded_labs || !excluded_labs->count(cluster->lab))
        score_location(round_coordinate(cluster->x), round_coordinate(cluster->y), cluster->lab, -1);
    return;
  }
  VESK_LOC_SCAN scan(m_atom, m_oterm, critical_sink);
  int x = -1, y = -1;
  while (scan.next(x, y))
    if (x >= 0 && y >= 0 && design->is_lab_location(x, y)) score_location(x, y, -1, -1);
}

void VESK_LOC_EVAL::score_location(int x, int y, int lab, int ale) {
  int move = 0x7fffffff, dup = 0x7fffffff;
  if (!predict(x, y, lab, ale, move, dup)) return;
  // A move is recorded only when it beats the present worst margin, which VESK_LOC_EVAL_NONE never
  // does.
  if (!m_dup_only && move > m_worst_margin) {
    if (move > m_best_move_margin) {
      m_best_move_margin = move;
      if (m_log) vesk_print_message(2, "NEW BEST MOVE [%d,%d] cl: %d  margin: %+d", x, y, lab, move);
    }
    // order is the record's index in m_best at insertion.
    m_best.push_back({0, lab, move, x, y, static_cast<int32_t>(m_best.size())});
  }
  // A duplicate must beat the present worst and, unless duplicating only, also the move at the
  // same location.
  if (!m_move_only && dup > m_worst_margin && (m_dup_only || dup > move)) {
    if (dup > m_best_dup_margin) {
      m_best_dup_margin = dup;
      if (m_log) vesk_print_message(2, "NEW BEST DUP [%d,%d] cl: %d  margin: %+d", x, y, lab, dup);
    }
    m_best.push_back({1, lab, dup, x, y, static_cast<int32_t>(m_best.size())});
  }
}
