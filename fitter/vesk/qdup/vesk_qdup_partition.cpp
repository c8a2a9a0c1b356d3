// The early duplication pass: splitting a driver's loads into location
// clusters, by k-way clustering or by a grid of I/O columns or quadrants.
#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dygr_die_info.h"
#include "design/vesk_walks.h"
#include "h/vesk_design.h"
#include "qdup/vesk_qdup.h"
#include "util/vesk_message.h"

namespace {

// Returns the literal text "true" or "false", used for the flags in group_fanout's verbose line.
const char* bool_text(bool value) { return value ? "true" : "false"; }

// The band of `value` among the ascending cuts: the first whose cut is not
// below it, else the last band.
size_t band_of(float value, const std::vector<float>& cuts) {
  // Returns the index of the first cut not below value, or cuts.size() when every cut is below it,
  // so n cuts give n+1 bands; with cuts {10, 20}, 10 lands in band 0, 15 in band 1 and 25 in band
  // 2.
  for (size_t i = 0; i < cuts.size(); ++i)
    if (!(cuts[i] < value)) return i;
  return cuts.size();
}

// Each cut is printed rounded to a whole number and followed by a space, for the verbose grid
// message.
std::string cuts_text(const std::vector<float>& cuts) {
  std::string text;
  for (float cut : cuts) text += vesk_format("%.0f ", cut);
  return text;
}

}  // namespace

// Appends each group's clusters from group_fanout to clusters; the result is true only when there
// is at least one group and every group split successfully, and clusters appended by an earlier
// group stay even when a later group fails.
bool VESK_QDUP::partition_fanout(VESK_QDUP_CANDIDATE& candidate, VESK_QDUP_CLUSTERS& clusters,
                                 uint32_t threshold) {
  CDB_ATOM_OTERM* oterm = candidate.oterm;
  VESK_ASSERT(oterm != nullptr);
  const uint32_t user_constraint = m_candidate_manager.get_user_dup_constraint(oterm);
  const std::string name = VESK_DESIGN::Get()->get_oterm_name(oterm);
  if (m_verbose) vesk_print_message(2, "QDUP: Partitioning iterm fanout of driver %s...", name.c_str());
  std::vector<FANOUT_GROUP> groups = group_fanout(candidate, user_constraint, threshold);
  bool result = !groups.empty();
  for (const FANOUT_GROUP& group : groups) {
    const uint32_t k = group.clusters;
    if (m_verbose)
      vesk_print_message(2, "QDUP: \tCreating %u clusters for %lu iterms...", k,
                         static_cast<unsigned long>(group.iterms.size()));
    bool ok = false;
    // A one-cluster group, such as the filtered loads, goes in whole; an empty group, or a cluster
    // count of 0, leaves ok false.
    if (k == 1) {
      ok = !group.iterms.empty();
      if (ok) clusters.push_back(group.iterms);
    } else if (k >= 2) {
      // Method 0 uses clustering mode 3 only for more than four clusters or any user constraint,
      // and the I/O-column grid otherwise; methods 1 to 3 go to the clusterer as they are, and any
      // other method falls back to the grid.
      int mode = -1;  // the grid
      if (m_cluster_method == 0) {
        if (k > 4 || user_constraint != 0) mode = 3;
      } else if (m_cluster_method >= 1 && m_cluster_method <= 3) {
        mode = m_cluster_method;
      }
      ok = mode > 0 ? cluster_iterms(group.iterms, clusters, k, mode)
                    : partition_by_io_columns(group.iterms, clusters, name, threshold);
    }
    result = result && ok;
  }
  if (m_verbose)
    vesk_print_message(2, "QDUP: Created %lu clusters for driver %s altogether ",
                       static_cast<unsigned long>(clusters.size()), name.c_str());
  return result;
}

// Splits the driver's register fanout into at most two groups: the loads matched by the global,
// clock or async filters, kept as one cluster, and the other loads with the number of clusters to
// make of them. A user constraint of exactly 1 turns all three filters off.
std::vector<VESK_QDUP::FANOUT_GROUP> VESK_QDUP::group_fanout(VESK_QDUP_CANDIDATE& candidate,
                                                             uint32_t user_constraint,
                                                             uint32_t threshold) {
  const bool marks = user_constraint != 1;
  const bool global = marks && (candidate.flags & VESK_QDUP_FLAG_GLOBAL);
  const bool clock = marks && (candidate.flags & VESK_QDUP_FLAG_CLOCK);
  const bool async = marks && m_filter_async && (candidate.flags & VESK_QDUP_FLAG_ASYNC);
  const std::string name = VESK_DESIGN::Get()->get_oterm_name(candidate.oterm);
  if (m_verbose)
    vesk_print_message(2, "QDUP: Partitioning iterms of oterm %s (ud=%u global=%s clock=%s async=%s)",
                       name.c_str(), user_constraint, bool_text(global), bool_text(clock), bool_text(async));
  VESK_FANOUT_SPLIT split = vesk_collect_register_fanout(candidate.oterm, global, clock, async, true);
  const uint32_t f = vesk_count_distinct_load_nodes(split.m_matched);
  const uint32_t o = vesk_count_distinct_load_nodes(split.m_others);
  if (m_verbose) vesk_print_message(2, "QDUP: \tfiltered=%u other=%u", f, o);
  std::vector<FANOUT_GROUP> groups;
  if (f > 0) {
    groups.push_back({split.m_matched, 1});
    candidate.has_filtered_iterms = true;
  }
  if (o > 0) {
    // k never exceeds o, the count of distinct load nodes; a user constraint is taken as given,
    // otherwise the default 4 grows with fanout under auto-derivation and a nonzero cap limits it.
    // For o = 1000, threshold 100 and cap 8: d = max(4, 1000/100 + 1) = 11, capped to 8, so k = 8.
    uint32_t k = 0;
    if (user_constraint != 0) {
      k = std::min(o, user_constraint);
    } else {
      uint32_t d = 4;
      if (m_auto_derive_duplicates && threshold != 0) d = std::max(4u, o / threshold + 1);
      const uint32_t cap = static_cast<uint32_t>(m_max_auto_duplicates);
      if (cap != 0) d = std::min(d, cap);
      k = std::min(o, d);
    }
    groups.push_back({split.m_others, k});
  }
  return groups;
}

// Clusters the placed load locations with the k-cluster engine and appends each non-empty cluster
// to out; the assert requires one label per load. Returns true only when more than one cluster was
// appended, though clusters are appended either way.
bool VESK_QDUP::cluster_iterms(const std::vector<CDB_ATOM_ITERM*>& iterms_to_cluster,
                               VESK_QDUP_CLUSTERS& out, uint32_t k, int mode) {
  VESK_KCLUSTER::LOCATIONS locations;
  for (const CDB_ATOM_ITERM* iterm : iterms_to_cluster) {
    float x = 0, y = 0;
    if (vesk_qdup_load_location(iterm, x, y)) locations.emplace_back(x, y);
  }
  std::vector<int> clusters;
  if (!m_kcluster.cluster(mode, &locations, &clusters, k, -1)) return false;
  VESK_ASSERT(iterms_to_cluster.size() == clusters.size());
  // Labels are 0-based, so the group count is the highest label plus one; unused labels leave
  // empty groups, skipped below.
  const int count = clusters.empty() ? 0 : *std::max_element(clusters.begin(), clusters.end()) + 1;
  VESK_QDUP_CLUSTERS groups(static_cast<size_t>(count));
  for (size_t i = 0; i < clusters.size(); ++i)
    groups[static_cast<size_t>(clusters[i])].push_back(iterms_to_cluster[i]);
  size_t appended = 0;
  for (auto& group : groups) {
    if (group.empty()) continue;
    out.push_back(std::move(group));
    ++appended;
  }
  return appended > 1;
}

// Builds a grid over the loads' bounding box and appends each non-empty cell, returning true only
// when more than one cell is filled. When column checking is on and the box crosses a column, each
// column x inside the box is an x cut and the y midpoint is cut only for at least threshold
// distinct loads; otherwise both midpoints give four quadrants.
bool VESK_QDUP::partition_by_io_columns(const std::vector<CDB_ATOM_ITERM*>& iterms,
                                        VESK_QDUP_CLUSTERS& out, const std::string& name,
                                        uint32_t threshold) {
  const VESK_QDUP_BBOX box = vesk_qdup_iterms_bbox(iterms);
  const unsigned crossed = count_io_columns_crossed(box);
  const uint32_t distinct = vesk_count_distinct_load_nodes(iterms);
  std::vector<float> x_cuts, y_cuts;
  if (m_check_io_columns && crossed != 0) {
    if (m_verbose) vesk_print_message(2, " -- Fanout is crossing %u I/O columns", crossed);
    for (int column : m_floorplan->get_io_column_xs())
      if (static_cast<int>(box.min_x) <= column && column <= static_cast<int>(box.max_x))
        x_cuts.push_back(static_cast<float>(column));
    if (distinct >= threshold) y_cuts.push_back((box.max_y + box.min_y) / 2);
  } else {
    x_cuts.push_back((box.min_x + box.max_x) / 2);
    y_cuts.push_back((box.max_y + box.min_y) / 2);
  }
  const size_t y_bands = y_cuts.size() + 1;
  VESK_QDUP_CLUSTERS cells((x_cuts.size() + 1) * y_bands);
  for (CDB_ATOM_ITERM* iterm : iterms) {
    float x = 0, y = 0;
    if (!vesk_qdup_load_location(iterm, x, y)) continue;
    // Cells are x-band major: 2 x cuts and 1 y cut make 3 × 2 = 6 cells, and a load in x band 2, y
    // band 1 goes to cell 1 + 2 × 2 = 5. Loads without a location join no cell.
    const size_t cell = band_of(y, y_cuts) + y_bands * band_of(x, x_cuts);
    const bool added = cell < cells.size();
    VESK_ASSERT(added);
    cells[cell].push_back(iterm);
  }
  size_t non_empty = 0;
  for (auto& cell : cells) {
    if (cell.empty()) continue;
    ++non_empty;
  }
  if (m_verbose)
    vesk_print_message(2, "Fanout %u - crossing %u I/Os. Breaking into %d clusters (%u non-empty): x [%s] y [%s] - reg %s",
                       distinct, crossed, static_cast<int>(cells.size()), static_cast<unsigned>(non_empty),
                       cuts_text(x_cuts).c_str(), cuts_text(y_cuts).c_str(), name.c_str());
  for (auto& cell : cells)
    if (!cell.empty()) out.push_back(std::move(cell));
  return non_empty > 1;
}
