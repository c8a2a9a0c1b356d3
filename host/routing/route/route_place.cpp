/*
 * Places, before routing, every atom that has connections but no site, and does it all or not at
 * all. route_place_unplaced gathers the unplaced atoms of the wanted kinds in id order and hands
 * them one at a time to a PLACER. The PLACER first marks the sites the placed atoms hold. For each
 * atom it takes the free site of the atom's kind nearest a target point, as long as any LAB it
 * lands in stays legal. Choices are only remembered, so later atoms see them, until commit writes
 * them all into the atoms, the LAB manager and the placement database.
 */
#include "route/route_place.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_lab_layout.h"
#include "fmain/fmain_vpr_facade.h"
#include "fstep/fstep.h"
#include "lblk/lblk_lab.h"
#include "place/lab_manager.h"
#include "place/place_db.h"

namespace {

// Kinds that have sites of their own on the device.
bool placeable(const CDB_ATOM_NODE* atom) {
  return atom->is_lcell_comb() || atom->is_ff() || atom->is_io_pad() || atom->is_mac() || atom->is_ram() ||
         atom->is_lutram();
}

class PLACER {
 public:
  explicit PLACER(HOST_DESIGN& design)
      : m_design(design), m_place(*design.device()->get_die_info()->get_place_info()) {
    // Atoms that still need a site hold nothing, so their gids stay free to choose.
    for (CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
      const unsigned gid = atom->get_location_index();
      if (route_needs_site(atom, m_place)) continue;
      m_taken.insert(gid);
      // Only LAB slots go into m_atom_at, because only the LAB legality check looks atoms up by
      // gid.
      if (m_place.get_lab_sublocation(gid)) m_atom_at[gid] = atom;
    }
  }

  // Chooses the atom's site, nearest its coordinates when it has them, else
  // the centroid of its connections; nothing changes in the design before
  // commit.
  bool place(CDB_ATOM_NODE* atom) {
    double cx = atom->m_eplace_x, cy = atom->m_eplace_y;
    // Passing m_chosen_xy lets the centroid use the sites already chosen for earlier atoms in this
    // run, which are not yet written into the design.
    if (cx < 0 || cy < 0) fstep_connection_centroid(atom, cx, cy, &m_chosen_xy);
    // Candidate sites of the atom's kind, nearest to the centroid first.
    std::vector<std::pair<double, unsigned>> sites;
    for (unsigned gid = 0; gid < m_place.get_num_place_blocks(); ++gid) {
      if (m_taken.count(gid) || !fits(atom, gid)) continue;
      const DYGR_PLACE_BLOCK* block = m_place.get_place_block(gid);
      // Manhattan distance from the target point to the site.
      sites.emplace_back(std::abs(block->get_x() - cx) + std::abs(block->get_y() - cy), gid);
    }
    // Sorting the pairs breaks distance ties by the lower gid, so the choice is deterministic.
    std::sort(sites.begin(), sites.end());
    for (const auto& [distance, gid] : sites)
      if (legal(atom, gid)) {
        const DYGR_PLACE_BLOCK* block = m_place.get_place_block(gid);
        // Recording the choice here makes it visible to the fits and legal checks of the atoms
        // placed after this one.
        m_taken.insert(gid);
        m_atom_at[gid] = atom;
        m_chosen.emplace_back(atom, gid);
        m_chosen_xy[atom] = {block->get_x(), block->get_y()};
        return true;
      }
    // No free site of the atom's kind keeps its LAB legal.
    return false;
  }

  // Every chosen site taken.
  void commit() {
    for (const auto& [atom, gid] : m_chosen) commit(atom, gid);
  }

 private:
  bool fits(const CDB_ATOM_NODE* atom, unsigned gid) const {
    const DYGR_PLACE_BLOCK* block = m_place.get_place_block(gid);
    const DYGR_LAB_SUBLOCATION* sub = m_place.get_lab_sublocation(gid);
    if (atom->is_lcell_comb()) return sub && sub->type == DYGR_LAB_SLOT_LUT;
    if (atom->is_ff()) return sub && sub->type == DYGR_LAB_SLOT_FF;
    if (atom->is_io_pad()) return block->get_element_enum() == DEV_ELEMENT_IO_PAD;
    if (atom->is_mac()) return block->get_element_enum() == DEV_ELEMENT_DSP;
    if (atom->is_ram()) return block->get_element_enum() == DEV_ELEMENT_RAM;
    // A LUT-RAM column fits only a column site, whatever the block's element kind.
    if (atom->is_lutram()) return m_place.is_column_site(gid);
    return false;
  }

  // A LAB site must leave its LAB legal with the atom in that slot.
  bool legal(CDB_ATOM_NODE* atom, unsigned gid) const {
    const DYGR_LAB_SUBLOCATION* sub = m_place.get_lab_sublocation(gid);
    // Sites outside a LAB have no packing rules to break.
    if (!sub) return true;
    const DYGR_PLACE_BLOCK* block = m_place.get_place_block(gid);
    LBLK_TX_ON_ATOMS tx;
    // Builds the LAB's contents as they would be: every atom already held or chosen in any slot of
    // that LAB, plus this atom in the candidate slot.
    for (int slot = 0; slot < DYGR_SLOTS_PER_LAB; ++slot) {
      auto it = m_atom_at.find(m_place.get_lab_slot_gid(block->get_x(), block->get_y(), slot));
      if (it != m_atom_at.end()) tx.add_atom(it->second, slot);
    }
    tx.add_atom(atom, sub->z);
    LBLK_LAB lab;
    // A fresh LAB with default options is asked to accept the whole set; refusing means the site
    // is illegal.
    return lab.apply(tx, LBLK_OPTS{});
  }

  void commit(CDB_ATOM_NODE* atom, unsigned gid) {
    const DYGR_PLACE_BLOCK* block = m_place.get_place_block(gid);
    atom->set_location(gid, block->get_element_enum());
    atom->set_eplace_location(static_cast<float>(block->get_x()), static_cast<float>(block->get_y()));
    const DYGR_LAB_SUBLOCATION* sub = m_place.get_lab_sublocation(gid);
    FMAIN_LAB_MANAGER* labs = m_design.facade().get_lab_mgr();
    // Non-LAB sites, or a design without a LAB manager, need only the location set above.
    if (!sub || !labs) return;
    int lab = labs->fetch_lab_id_at_location(block->get_x(), block->get_y());
    // The first atom to go into a LAB location creates that LAB.
    if (lab < 0) lab = labs->add_lab(block->get_x(), block->get_y());
    labs->add_atom_to_lab(atom, lab, sub->index, sub->position);
  }

  HOST_DESIGN& m_design;
  const DYGR_PLACE_INFO& m_place;
  std::set<unsigned> m_taken;
  std::map<unsigned, CDB_ATOM_NODE*> m_atom_at;
  std::vector<std::pair<CDB_ATOM_NODE*, unsigned>> m_chosen;  // in the order chosen
  FSTEP_CHOSEN_SITES m_chosen_xy;
};

}  // namespace

bool route_needs_site(const CDB_ATOM_NODE* atom, const DYGR_PLACE_INFO& place) {
  const unsigned gid = atom->get_location_index();
  return gid == DEV_ILLEGAL_GLOBAL_ID || (atom->is_lutram() && !place.is_column_site(gid));
}

bool route_has_connections(const CDB_ATOM_NODE* atom) {
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN)) return true;
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    if (oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) return true;
  return false;
}

bool route_place_unplaced(HOST_DESIGN& design, std::vector<CDB_ATOM_NODE*>& placed, std::string& error,
                          ROUTE_PLACE_KINDS kinds) {
  const DYGR_PLACE_INFO& place = *design.device()->get_die_info()->get_place_info();
  auto wanted = [&](const CDB_ATOM_NODE* atom) {
    // With PADS_AND_BLOCKS only I/O pads, DSP and RAM atoms are placed; the other kinds stay
    // unplaced.
    return kinds == ROUTE_PLACE_KINDS::ALL || atom->is_io_pad() || atom->is_mac() || atom->is_ram();
  };
  std::vector<CDB_ATOM_NODE*> unplaced;
  for (CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    if (route_needs_site(atom, place) && placeable(atom) && wanted(atom) && route_has_connections(atom))
      unplaced.push_back(atom);
  if (unplaced.empty()) return true;
  // Id order makes each run choose the same sites, because every choice changes what later atoms
  // see.
  std::sort(unplaced.begin(), unplaced.end(),
            [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); });
  // All or none: a refusal leaves every atom unplaced.
  PLACER placer(design);
  std::vector<std::string> refused;
  // Every atom is tried even after a refusal, so the error can name all the atoms that failed.
  for (CDB_ATOM_NODE* atom : unplaced)
    if (!placer.place(atom)) refused.push_back("'" + atom->get_name() + "'");
  if (!refused.empty()) {
    error = fmt::format("{} {} {} no legal free site to be placed on before routing", refused.size() == 1 ? "atom" : "atoms",
                        fmt::join(refused, ", "), refused.size() == 1 ? "has" : "have");
    return false;
  }
  // Only reached when every atom got a site; on failure nothing was committed.
  placer.commit();
  placed.insert(placed.end(), unplaced.begin(), unplaced.end());
  // The database update runs only after the atoms hold their new locations.
  if (PLACE_DB* db = PLACE_DB::get()) db->update(false);
  return true;
}
