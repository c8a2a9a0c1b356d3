// Clustering and legalisation between stages.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "fmain/fmain_vpr_facade.h"
#include "fstep/fstep.h"
#include "lblk/lblk_lab.h"
#include "place/lab_manager.h"
#include "pti/pti_connection.h"
#include "pti/pti_delay_annotator.h"
#include "route/route_place.h"

namespace {

bool lab_kind(const CDB_ATOM_NODE* atom) { return atom->is_lcell_comb() || atom->is_ff(); }

int rounded(float v) { return static_cast<int>(std::lround(v)); }

// Where a stage wants the atom: its coordinates; without them, for a
// register, beside the driver of its data (where the LAB rules pair it with
// that LUT), else the centroid of its connections.
std::pair<double, double> wanted_position(const CDB_ATOM_NODE* atom) {
  if (atom->m_eplace_x >= 0 && atom->m_eplace_y >= 0) return {atom->m_eplace_x, atom->m_eplace_y};
  int dx = 0, dy = 0;
  const CDB_ATOM_ITERM* d = atom->is_ff() ? atom->get_input_term_by_type(DB_DATA_IN) : nullptr;
  const CDB_ATOM_OTERM* source = d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
  if (source && pti_atom_position(source->get_my_node(), dx, dy)) return {dx, dy};
  double x = 0, y = 0;
  fstep_connection_centroid(atom, x, y);
  return {x, y};
}

// The design's atoms that `wanted` takes, in id order.
template <typename WANTED>
std::vector<CDB_ATOM_NODE*> atoms_by_id(const HOST_DESIGN& design, WANTED wanted) {
  std::vector<CDB_ATOM_NODE*> atoms;
  for (CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    if (wanted(atom)) atoms.push_back(atom);
  std::sort(atoms.begin(), atoms.end(), [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); });
  return atoms;
}

class CLUSTERER {
  using SITE = std::pair<int, int>;

 public:
  explicit CLUSTERER(HOST_DESIGN& design)
      : m_labs(*design.facade().get_lab_mgr()), m_place(*design.device()->get_die_info()->get_place_info()) {
    const DEV_DEVICE& device = *design.device();
    for (int x = 0; x < device.get_nx(); ++x)
      for (int y = 0; y < device.get_ny(); ++y)
        if (m_place.get_lab_slot_gid(x, y, 0) != DEV_ILLEGAL_GLOBAL_ID) m_sites.emplace_back(x, y);
  }

  // Into a legal slot of the LAB nearest (x, y), `avoid` left out; false when none has room.
  bool place_near(CDB_ATOM_NODE* atom, double x, double y, int avoid = -1) {
    for (const auto& site : nearest_sites(x, y)) {
      int lab = m_labs.fetch_lab_id_at_location(site.first, site.second);
      if (lab == avoid && lab >= 0) continue;
      if (lab >= 0 && !m_labs.is_lab_modifiable(lab)) continue;
      const int slot = free_legal_slot(lab, site, atom);
      if (slot < 0) continue;
      if (lab < 0) lab = m_labs.add_lab(site.first, site.second);
      m_labs.add_atom_to_lab(atom, lab, lblk_ale_of(slot), lblk_frag_of(slot));
      return true;
    }
    return false;
  }

  // Columns take whole ALEs, and get their sites only before routing: the
  // ALE each would take now, in the LUT-RAM capable LAB nearest it, is kept
  // from the LUTs and registers placed here. A column without one is left
  // to the placement before routing, which names it.
  void reserve_column_sites(const HOST_DESIGN& design) {
    for (CDB_ATOM_NODE* atom : atoms_by_id(design, [&](const CDB_ATOM_NODE* a) {
           return a->is_lutram() && route_needs_site(a, m_place) && route_has_connections(a);
         })) {
      const auto [x, y] = wanted_position(atom);
      for (const auto& site : nearest_sites(x, y)) {
        if (!m_place.is_column_site(m_place.get_lab_slot_gid(site.first, site.second, 0))) continue;
        const int slot = free_legal_slot(m_labs.fetch_lab_id_at_location(site.first, site.second), site, atom);
        if (slot < 0) continue;
        m_reserved[site].emplace_back(slot, atom);
        break;
      }
    }
  }

  // The LAB's slotted atoms as they stand; true when every rule holds.
  bool is_legal(int lab) const {
    LBLK_TX_ON_ATOMS tx;
    const std::vector<CDB_ATOM_NODE*> slots = m_labs.lab_slots(lab);
    bool any = false;
    for (int s = 0; s < LBLK_SLOTS_PER_LAB; ++s)
      if (slots[s]) tx.add_atom(slots[s], s), any = true;
    return !any || apply(tx).is_legal();
  }

 private:
  LBLK_LAB apply(const LBLK_TX_ON_ATOMS& tx) const {
    LBLK_OPTS opts;
    m_labs.fill_lblk_opts(&opts);
    LBLK_LAB state;
    state.apply(tx, opts);
    return state;
  }

  // The LAB sites, nearest (x, y) first.
  std::vector<SITE> nearest_sites(double x, double y) const {
    std::vector<std::pair<double, SITE>> order;
    order.reserve(m_sites.size());
    for (const auto& site : m_sites) order.emplace_back(std::abs(site.first - x) + std::abs(site.second - y), site);
    std::sort(order.begin(), order.end());
    std::vector<SITE> sites;
    sites.reserve(order.size());
    for (const auto& entry : order) sites.push_back(entry.second);
    return sites;
  }

  // The slot the rules give the atom in the LAB at `site` (lab -1: not yet
  // made), its reserved columns counted; -1 when none.
  int free_legal_slot(int lab, const SITE& site, CDB_ATOM_NODE* atom) const {
    std::vector<CDB_ATOM_NODE*> slots = lab >= 0 ? m_labs.lab_slots(lab) : std::vector<CDB_ATOM_NODE*>{};
    slots.resize(LBLK_SLOTS_PER_LAB, nullptr);
    if (auto it = m_reserved.find(site); it != m_reserved.end())
      for (const auto& [slot, column] : it->second) slots[slot] = column;
    LBLK_TX_ON_ATOMS tx;
    bool room = false;
    for (int s = 0; s < LBLK_SLOTS_PER_LAB; ++s) {
      if (slots[s]) tx.add_atom(slots[s], s);
      else room |= atom->is_lutram() ? lblk_frag_of(s) == 0 : lblk_is_lut_slot(s) == atom->is_lcell_comb();
    }
    if (!room) return -1;
    tx.add_atom(atom);
    const LBLK_LAB state = apply(tx);
    if (!state.is_legal()) return -1;
    const std::vector<CDB_ATOM_NODE*>& placed = state.get_atoms();
    auto it = std::find(placed.begin(), placed.end(), atom);
    return it == placed.end() ? -1 : static_cast<int>(it - placed.begin());
  }

  FMAIN_LAB_MANAGER& m_labs;
  const DYGR_PLACE_INFO& m_place;
  std::vector<SITE> m_sites;
  std::map<SITE, std::vector<std::pair<int, CDB_ATOM_NODE*>>> m_reserved;  // site -> (slot, column)
};

// An atom in no LAB before and after the stage that sits on the gid of a
// free LAB slot joins that slot: the gid was its placement all along.
bool adopt_gid_slot(HOST_DESIGN& design, CDB_ATOM_NODE* atom) {
  const DYGR_PLACE_INFO& place = *design.device()->get_die_info()->get_place_info();
  const unsigned gid = atom->get_location_index();
  const DYGR_LAB_SUBLOCATION* sub = static_cast<int>(gid) >= 0 ? place.get_lab_sublocation(gid) : nullptr;
  if (!sub || sub->is_vimo) return false;
  FMAIN_LAB_MANAGER& labs = *design.facade().get_lab_mgr();
  const DYGR_PLACE_BLOCK* block = place.get_place_block(gid);
  int lab = labs.fetch_lab_id_at_location(block->get_x(), block->get_y());
  if (lab < 0) lab = labs.add_lab(block->get_x(), block->get_y());
  if (labs.lab_slots(lab)[lblk_slot(sub->index, sub->position)]) return false;
  labs.add_atom_to_lab(atom, lab, sub->index, sub->position);
  return true;
}

}  // namespace

FSTEP_RESULT fstep_cluster_and_legalise(HOST_DESIGN& design, const FSTEP_SNAPSHOT& before) {
  FSTEP_RESULT result;
  FMAIN_LAB_MANAGER* labs = design.facade().get_lab_mgr();
  if (!labs || design.is_routed()) return result;
  CLUSTERER clusterer(design);
  const PTI_HOST_ESTIMATES_SCOPE host_estimates;
  auto place = [&](CDB_ATOM_NODE* atom, int avoid) {
    const auto [x, y] = wanted_position(atom);
    if (clusterer.place_near(atom, x, y, avoid)) return true;
    result.ok = false;
    result.error = fmt::format("atom '{}' found no LAB with a legal free slot", atom->get_name());
    return false;
  };
  clusterer.reserve_column_sites(design);
  // Clustering.
  for (CDB_ATOM_NODE* atom : atoms_by_id(design, lab_kind)) {
    int ale = -1, frag = -1, x = 0, y = 0;
    const int lab = labs->lab_of_atom(atom, &ale, &frag);
    auto it = before.find(atom->get_id());
    const FSTEP_PLACEMENT* was = it == before.end() ? nullptr : &it->second;
    if (lab >= 0 && ale >= 0 && labs->get_lab_site(lab, x, y)) {
      const bool slot_kept = was && was->lab == lab && was->ale == ale && was->frag == frag;
      const bool coordinates_moved = was && (was->x != atom->m_eplace_x || was->y != atom->m_eplace_y) &&
                                     atom->m_eplace_x >= 0 && atom->m_eplace_y >= 0 &&
                                     (rounded(atom->m_eplace_x) != x || rounded(atom->m_eplace_y) != y);
      if (!slot_kept || !coordinates_moved) continue;
      labs->remove_atom_from_lab(atom);
      if (!place(atom, -1)) return result;
      ++result.moved;
      result.moved_registers += atom->is_ff();
      continue;
    }
    if (!route_has_connections(atom)) continue;
    if (lab < 0 && (!was || was->lab < 0) && adopt_gid_slot(design, atom)) continue;
    if (lab >= 0) labs->remove_atom_from_lab(atom);
    if (!place(atom, -1)) return result;
    ++result.placed;
  }
  // Legalisation: atoms the stage brought into an illegal LAB leave it
  // first, the last slot first; then the LAB's other atoms.
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    while (!clusterer.is_legal(lab)) {
      const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
      CDB_ATOM_NODE* out = nullptr;
      for (int s = LBLK_SLOTS_PER_LAB - 1; s >= 0 && !out; --s) {
        if (!slots[s]) continue;
        auto it = before.find(slots[s]->get_id());
        if (it == before.end() || it->second.lab != lab || it->second.ale != lblk_ale_of(s) ||
            it->second.frag != lblk_frag_of(s))
          out = slots[s];
      }
      for (int s = LBLK_SLOTS_PER_LAB - 1; s >= 0 && !out; --s) out = slots[s];
      int x = 0, y = 0;
      labs->get_lab_site(lab, x, y);
      labs->remove_atom_from_lab(out);
      out->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
      ++result.evicted;
      if (!place(out, lab)) return result;
    }
  }
  return result;
}
