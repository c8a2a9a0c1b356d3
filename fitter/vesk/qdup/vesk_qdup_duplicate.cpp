// The early duplication pass: one candidate becomes a driver plus copies,
// each placed among the loads of its cluster.
#include <cmath>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_atom_util.h"
#include "design/vesk_terminals.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "qdup/vesk_qdup.h"
#include "util/vesk_message.h"

namespace {

// The spread of the box widened by (x, y); 0 for an empty box.
float net_spread(VESK_QDUP_BBOX box, float x, float y) {
  // The box is a copy, so widening it leaves the caller's box unchanged. An empty box gives 0 even
  // with the point added.
  if (box.count == 0) return 0;
  box.add_point(x, y);
  return box.spread();
}

bool is_async_load(const CDB_ATOM_ITERM* iterm) {
  const int usage = vesk_get_iterm_usage_type(iterm);
  // Usage types 0 and 1 always count as asynchronous. Type 6 counts only when the clear input is
  // not a synchronous clear.
  return usage == 0 || usage == 1 || (usage == 6 && !CUT_ATOM_UTIL::is_clear_iterm_sclear(iterm));
}

}  // namespace

// Without the min-slide option, the result is the mean of the cluster's load locations. Every load
// must have a location and the cluster must not be empty, or the assertions fire.
void VESK_QDUP::get_cluster_location(const std::vector<CDB_ATOM_ITERM*>& cluster, float x0, float y0,
                                     float& x, float& y) const {
  float sum_x = 0, sum_y = 0, cnt = 0;
  for (const CDB_ATOM_ITERM* load : cluster) {
    float lx = 0, ly = 0;
    const bool ok = vesk_qdup_load_location(load, lx, ly);
    VESK_ASSERT(ok);
    sum_x += lx;
    sum_y += ly;
    cnt += 1;
  }
  VESK_ASSERT(cnt > 0.0);
  x = sum_x / cnt;
  y = sum_y / cnt;
  // With the option, the mean is discarded and (x0, y0) is clamped into the cluster's load box.
  // For a box with x from 10 to 20, x0 = 5 gives 10, x0 = 15 stays 15 and x0 = 30 gives 20.
  if (!m_min_slide_bbox) return;
  const VESK_QDUP_BBOX box = vesk_qdup_iterms_bbox(cluster);
  x = x0 < box.min_x ? box.min_x : std::min(box.max_x, x0);
  y = y0 < box.min_y ? box.min_y : std::min(box.max_y, y0);
}

// When keep_first is set, the first cluster is kept whole. Every other cluster is split into sync
// and async parts, empty parts are dropped, and all sync parts come before all async ones. For
// example, [A sync+async, B sync] without keep_first becomes [A sync, B sync, A async].
VESK_QDUP_CLUSTERS VESK_QDUP::separate_async_loads(const VESK_QDUP_CLUSTERS& in, bool keep_first) const {
  VESK_QDUP_CLUSTERS result, sync_parts, async_parts;
  for (size_t i = 0; i < in.size(); ++i) {
    if (i == 0 && keep_first) {
      result.push_back(in[0]);
      continue;
    }
    std::vector<CDB_ATOM_ITERM*> sync, async;
    for (CDB_ATOM_ITERM* load : in[i]) (is_async_load(load) ? async : sync).push_back(load);
    if (!sync.empty()) sync_parts.push_back(std::move(sync));
    if (!async.empty()) async_parts.push_back(std::move(async));
  }
  for (auto& part : sync_parts) result.push_back(std::move(part));
  for (auto& part : async_parts) result.push_back(std::move(part));
  return result;
}

bool VESK_QDUP::duplicate_candidate(VESK_QDUP_CANDIDATE& candidate, int threshold) {
  VESK_QDUP_CLUSTERS clusters;
  if (!partition_fanout(candidate, clusters, static_cast<uint32_t>(threshold))) return false;
  CDB_ATOM_OTERM* oterm = candidate.oterm;
  CDB_ATOM_NODE* driver = oterm->get_my_node();
  const float x0 = driver->m_eplace_x;
  const float y0 = driver->m_eplace_y;
  bool ok = x0 >= 0 && y0 >= 0;
  VESK_ASSERT(ok);
  // Counted before the split, so any index at or past this count comes from the split and is
  // logged as a hidden copy. Three clusters split into five make copies 3 and 4 hidden.
  const size_t num_clusters = clusters.size();
  if (m_separate_async && (candidate.flags & VESK_QDUP_FLAG_ASYNC))
    clusters = separate_async_loads(clusters, candidate.has_filtered_iterms);
  // instances and kept run in parallel: entry k is the atom placed among the loads of cluster k,
  // starting with the driver and cluster 0.
  std::vector<CDB_ATOM_NODE*> instances{driver};
  std::vector<const std::vector<CDB_ATOM_ITERM*>*> kept{&clusters[0]};
  if (candidate.has_filtered_iterms) {
    CDB_ATOM_OTERM* parent_oterm = oterm;
    VESK_ASSERT(m_candidate_manager.get_parent_of_oterm(parent_oterm) == parent_oterm);
    VESK_QDUP_CANDIDATE_STATUS* status = m_candidate_manager.find(oterm);
    // The driver serves no ordinary cluster; lowered once, however often it comes back.
    if (status && !status->m_parent_has_filtered_iterms) {
      status->m_parent_has_filtered_iterms = true;
      if (status->m_num_user_dups > 0) --status->m_num_user_dups;
    }
  }
  bool result = true;
  // With a single cluster nothing is moved or copied and true is returned, which iterate counts as
  // progress.
  if (clusters.size() > 1) {
    result = false;
    VESK_AMU* amu = VESK_AMU::Get();
    float x = 0, y = 0;
    get_cluster_location(clusters[0], x0, y0, x, y);
    amu->set_location(driver, -1, x, y, true);
    for (size_t i = 1; i < clusters.size(); ++i) {
      get_cluster_location(clusters[i], x0, y0, x, y);
      // A cluster whose location lies within m_cluster_dist, in Manhattan distance, of the driver
      // or any copy placed so far gets no copy. With m_cluster_dist 5, an atom at (10,10) and a
      // location at (12,11) are 3 apart, so the cluster is skipped. A value of 0 or less turns the
      // check off.
      bool too_close = false;
      for (const CDB_ATOM_NODE* atom : instances) {
        ok = atom->m_eplace_x >= 0 && atom->m_eplace_y >= 0;
        VESK_ASSERT(ok);
        if (m_cluster_dist > 0 &&
            std::fabs(atom->m_eplace_x - x) + std::fabs(atom->m_eplace_y - y) < m_cluster_dist)
          too_close = true;
      }
      if (too_close) continue;
      CDB_ATOM_OTERM* new_oterm = amu->dup_oterm(oterm, clusters[i]);
      CDB_ATOM_NODE* copy = new_oterm ? new_oterm->get_my_node() : nullptr;
      // A failed copy skips its cluster without ending the loop.
      if (!copy) continue;
      amu->set_location(copy, -1, x, y, true);
      instances.push_back(copy);
      kept.push_back(&clusters[i]);
      if (!m_candidate_manager.log_duplication(oterm, new_oterm, i >= num_clusters))
        MSG_INTERNAL_ERROR::report("m_candidate_manager.log_duplication(oterm, new_oterm, i >= num_clusters)",
                                   "VESK", __FILE__, __LINE__);
      result = true;
      ++m_iteration_duplicates;
    }
    // When no cluster got a copy, the driver goes back to its original location and the candidate
    // fails.
    if (!result) {
      amu->set_location(driver, -1, x0, y0, true);
      return false;
    }
  }
  VESK_DESIGN* design = VESK_DESIGN::Get();
  vesk_print_message(2, "---");
  vesk_print_message(2, "Orig Driver: %s", design->get_oterm_name(oterm).c_str());
  // sink_bbox spans the loads only, while net_bbox also takes in the driver's original location.
  vesk_print_message(2, "Orig Loads: %d  sink_bbox: %.0f  net_bbox: %.0f  driver_loc: [%.0f,%.0f]",
                     candidate.bbox.count, candidate.bbox.spread(), net_spread(candidate.bbox, x0, y0),
                     x0, y0);
  for (size_t k = 0; k < instances.size(); ++k) {
    const CDB_ATOM_NODE* atom = instances[k];
    ok = atom->m_eplace_x >= 0 && atom->m_eplace_y >= 0;
    VESK_ASSERT(ok);
    const VESK_QDUP_BBOX box = vesk_qdup_iterms_bbox(*kept[k]);
    vesk_print_message(2, "cvec[%u]  Loads: %-5d  sink_bbox: %-5.0f  net_bbox: %-5.0f  driver_loc: [%.0f,%.0f]",
                       static_cast<unsigned>(k), static_cast<int>(kept[k]->size()), box.spread(),
                       net_spread(box, atom->m_eplace_x, atom->m_eplace_y), atom->m_eplace_x,
                       atom->m_eplace_y);
    if (!m_verbose) continue;
    for (const CDB_ATOM_ITERM* load : *kept[k]) {
      float lx = 0, ly = 0;
      // Loads without a location are printed at [0,0].
      if (!vesk_qdup_load_location(load, lx, ly)) lx = ly = 0;
      vesk_print_message(2, "\tloc [%.0f,%.0f] - fanout node %s", lx, ly,
                         load->get_my_node()->get_string_hpath().c_str());
    }
  }
  return result;
}
