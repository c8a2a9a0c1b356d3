/*
 * Groups the loads of one high-fanout driver into weighted records and carves location clusters
 * from them. collect_loads keeps one representative load per LAB, parks that LAB's other loads in
 * m_lab_loads and scales the size limit by how crowded the LABs are. carve rebuilds these records
 * on every call, orders them by distance from a seed and takes the nearest until a box or size
 * limit is passed. add_lab_loads then brings back the parked loads of each taken LAB. Hierarchy
 * boundaries count at the mean location of the loads behind them, and fanout_bbox measures a
 * driver's spread the same way.
 */
#include "dup/vesk_hfs_cluster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_terminals.h"
#include "dup/vesk_hfs.h"
#include "h/vesk_design.h"
#include "msg/msg.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

namespace {

// The atom's cluster location: its placement position (its LAB's once packed).
bool cluster_location(const CDB_ATOM_NODE* atom, float& x, float& y) {
  x = atom->m_eplace_x;
  y = atom->m_eplace_y;
  // A negative coordinate counts as unplaced, so the caller gets false.
  return x >= 0.0f && y >= 0.0f;
}

int lab_index(const CDB_ATOM_NODE* atom) {
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  return labs ? labs->lab_of_atom(atom) : -1;
}

void require(bool ok, const char* what) {
  if (!ok) MSG_INTERNAL_ERROR::report(what, "VESK", __FILE__, __LINE__);
}

std::tuple<bool, int64_t, int, int> order_key(const VESK_HFS_RECORD& r) {
  // The distance is rounded to units of 0.0001 so near-equal floats tie and fall through to the
  // LAB and atom ids; e.g. 1.23454 and 1.23446 both become 12345.
  return {!r.odd, std::llround(static_cast<double>(r.dist) * 10000.0), r.lab, r.atom};
}

}  // namespace

bool vesk_hfs_record_before(const VESK_HFS_RECORD& a, const VESK_HFS_RECORD& b) {
  // Every field ranks larger first; "not odd" is the larger value.
  return order_key(a) > order_key(b);
}

bool VESK_HFS_CLUSTER::boundary_location(const CDB_ATOM_ITERM* iterm, float& x, float& y, int& weight) {
  std::vector<CDB_ATOM_ITERM*> behind;
  vesk_collect_hier_fanout(iterm, behind);
  x = y = 0.0f;
  weight = 0;
  double sx = 0.0, sy = 0.0;
  for (const CDB_ATOM_ITERM* load : behind) {
    const CDB_ATOM_NODE* atom = load->get_my_node();
    if (!atom) continue;
    float lx, ly;
    // Every load behind a boundary must be placed; an unplaced one is reported as an internal
    // error rather than skipped.
    require(cluster_location(atom, lx, ly), "ok");
    sx += lx;
    sy += ly;
    ++weight;
  }
  if (weight == 0) return false;
  // Summed in double, then narrowed; e.g. loads at (2,4), (4,4) and (9,1) give (5,3) with weight
  // 3.
  x = static_cast<float>(sx / weight);
  y = static_cast<float>(sy / weight);
  return true;
}

float VESK_HFS_CLUSTER::fanout_bbox(const CDB_ATOM_OTERM* driver) {
  float min_x = std::numeric_limits<float>::max(), min_y = min_x;
  float max_x = std::numeric_limits<float>::lowest(), max_y = max_x;
  bool any = false;
  for (CDB_ATOM_ITERM* iterm : driver->fanout()) {
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (!atom) continue;
    float x, y;
    int weight;
    // Loads that cannot be located are left out of the box instead of ending it.
    if (cdb_is_hierarchical(atom) ? !boundary_location(iterm, x, y, weight) : !cluster_location(atom, x, y)) continue;
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
    any = true;
  }
  // E.g. loads at (2,3), (7,1) and (4,6) give 5 + 5 = 10; a single located load gives 0.
  return any ? (max_x - min_x) + (max_y - min_y) : 0.0f;
}

void VESK_HFS_CLUSTER::collect_loads(CDB_ATOM_OTERM* driver, int fanout_limit, int bbox_limit) {
  m_bbox_limit = bbox_limit;
  m_lab_loads.clear();
  m_records.clear();
  m_extra_loads = 0;
  std::vector<CDB_ATOM_ITERM*> representatives;
  for (CDB_ATOM_ITERM* iterm : driver->fanout()) {
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (!atom) continue;
    const int lab = lab_index(atom);
    if (lab != -1) {
      // The first load met in each LAB becomes its representative (try_emplace creates the empty
      // list); later loads of that LAB are parked and counted as extra.
      auto [it, fresh] = m_lab_loads.try_emplace(lab);
      if (!fresh) {
        it->second.push_back(iterm);
        ++m_extra_loads;
        continue;
      }
    }
    representatives.push_back(iterm);
  }
  for (CDB_ATOM_ITERM* iterm : representatives) {
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    require(atom != nullptr, "dst_atom");
    VESK_HFS_RECORD record;
    record.iterm = iterm;
    record.atom = static_cast<int>(atom->get_id());
    record.lab = lab_index(atom);
    if (cdb_is_hierarchical(atom)) {
      record.odd = !boundary_location(iterm, record.x, record.y, record.weight);
    } else {
      require(cluster_location(atom, record.x, record.y), "ok");
      // Loads other than LUT, register or RAM atoms are odd; the carve takes odd records first and
      // never stops on one.
      record.odd = !(atom->is_lcell_comb() || atom->is_ff() || atom->is_ram() || atom->is_lutram());
    }
    m_records.push_back(record);
  }
  const int count = static_cast<int>(representatives.size());
  m_size_limit = fanout_limit;
  // The limit counts representatives, so it is divided by the mean number of parked loads per
  // representative plus one; e.g. limit 512, 100 representatives and 250 extra give 512 / (2 + 1)
  // = 170.
  if (m_extra_loads > 0 && count > 0) m_size_limit /= m_extra_loads / count + 1;
  if (count == 0) return;
  vesk_print_message(2, "HFS oterm: %s", VESK_DESIGN::Get()->get_oterm_name(driver).c_str());
  if (m_extra_loads == 0)
    vesk_print_message(2, "HFS fanout: %d  fanout_limit: %d  bbox_limit: %d", count, m_size_limit, m_bbox_limit);
  else
    vesk_print_message(2, "HFS fanout to LABs: %d, lab_fanout_limit: %d  bbox_limit: %d", count, m_size_limit,
                       m_bbox_limit);
}

bool VESK_HFS_CLUSTER::carve(CDB_ATOM_OTERM* driver, int fanout_limit, int bbox_limit,
                             std::vector<CDB_ATOM_ITERM*>& loads) {
  collect_loads(driver, fanout_limit, bbox_limit);
  loads.clear();
  if (static_cast<unsigned>(m_size_limit) >= m_records.size()) {
    vesk_print_message(2, "  Cluster: fanout: %d  bbox: 0.0)", vesk_get_instance_max_fanout(driver, true));
    return false;
  }
  // The seed is the last representative in fanout order, taken before sorting; its own distance is
  // 0.
  const VESK_HFS_RECORD seed = m_records.back();
  for (VESK_HFS_RECORD& r : m_records) r.dist = std::fabs(r.x - seed.x) + std::fabs(r.y - seed.y);
  // After sorting, the back holds odd records nearest first, then the rest nearest first; the loop
  // consumes from the back.
  std::sort(m_records.begin(), m_records.end(), vesk_hfs_record_before);

  float min_x = 0, min_y = 0, max_x = 0, max_y = 0, bbox = 0;
  int weight = 0;
  int prev_atom = m_records.back().atom, prev_lab = m_records.back().lab;
  size_t taken = 0;
  for (size_t i = m_records.size(); i-- > 0;) {
    const VESK_HFS_RECORD& r = m_records[i];
    if (taken == 0) {
      min_x = max_x = r.x;
      min_y = max_y = r.y;
      // The first record opens the box with weight 1 whatever its own weight.
      weight = 1;
    } else {
      const float nx0 = std::min(min_x, r.x), ny0 = std::min(min_y, r.y);
      const float nx1 = std::max(max_x, r.x), ny1 = std::max(max_y, r.y);
      const float widened = (nx1 - nx0) + (ny1 - ny0);
      const int new_weight = weight + r.weight;
      const bool new_atom = r.atom != prev_atom || r.atom == -1 || prev_atom == -1;
      const bool new_lab = r.lab != prev_lab || r.lab == -1 || prev_lab == -1;
      // Only a record that is not odd and opens both a new atom and a new LAB can end the cluster;
      // a limit of 0 or less turns its test off. E.g. size limit 3 with unit weights: three
      // records are taken and the fourth, making weight 4, ends it.
      if (!r.odd && new_atom && new_lab &&
          ((m_bbox_limit > 0 && widened > m_bbox_limit) || (m_size_limit > 0 && new_weight > m_size_limit)))
        break;
      min_x = nx0, min_y = ny0, max_x = nx1, max_y = ny1;
      weight = new_weight;
      // The previous atom and LAB change only when a new one starts, so a run within one atom or
      // LAB stays together past a limit.
      if (new_atom) prev_atom = r.atom;
      if (new_lab) prev_lab = r.lab;
    }
    bbox = (max_x - min_x) + (max_y - min_y);
    loads.push_back(r.iterm);
    ++taken;
  }
  if (m_verbose != 0) {
    vesk_print_message(2, "Cluster - fanout: %d  bbox: %.4f  [%.0f,%.0f] - [%.0f,%.0f]", weight, bbox, min_x, min_y,
                       max_x, max_y);
    for (size_t k = 0; k < taken; ++k) {
      const VESK_HFS_RECORD& r = m_records[m_records.size() - 1 - k];
      vesk_print_message(2, "   dist: %.2f  [%.0f,%.0f]  %s", r.dist, r.x, r.y,
                         VESK_DESIGN::Get()->get_iterm_name(r.iterm).c_str());
    }
  }
  // The taken records are exactly the tail, so trimming it removes them.
  m_records.resize(m_records.size() - taken);
  add_lab_loads(loads);
  vesk_print_message(2, "  Cluster: fanout: %zu  bbox: %.2f)", loads.size(), bbox);
  require(!loads.empty(), "!loads.empty()");
  return true;
}

void VESK_HFS_CLUSTER::add_lab_loads(std::vector<CDB_ATOM_ITERM*>& loads) {
  const size_t carved = loads.size();
  // Only loads carved before this call are looked up, so appended loads are not expanded again;
  // loads in no LAB find no entry.
  for (size_t i = 0; i < carved; ++i) {
    const CDB_ATOM_NODE* atom = loads[i]->get_my_node();
    require(atom != nullptr, "dst_atom");
    const auto it = m_lab_loads.find(lab_index(atom));
    if (it != m_lab_loads.end()) loads.insert(loads.end(), it->second.begin(), it->second.end());
  }
}
