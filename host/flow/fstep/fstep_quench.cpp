// The quench before the post-quench stage: the load's timing-driven
// refinement run again on the LABs as the earlier stages left them.
#include <stdexcept>
#include <vector>

#include "anneal/anneal_timing.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "fmain/fmain_vpr_facade.h"
#include "fstep/fstep.h"
#include "lblk/lblk_geometry.h"
#include "place/lab_manager.h"
#include "place/place_db.h"
#include "tdc/tdc_accessories.h"

// Collects every LAB that has a site and at least one atom, and every I/O pad with a location,
// then runs anneal_for_timing on them. When the anneal keeps its result, each LAB whose site
// changed has all its atoms re-added to the LAB at the new site, in the same ALE and fragment. It
// returns an unchanged result when there is no LAB manager, the design is routed or there are no
// clocks.
FSTEP_RESULT fstep_quench(HOST_DESIGN& design) {
  FSTEP_RESULT result;
  FMAIN_LAB_MANAGER* labs = design.facade().get_lab_mgr();
  if (!labs || design.is_routed() || design.clocks().empty()) return result;
  PACK_RESULT packed;
  ANNEAL_RESULT placement;
  std::vector<int> packed_labs;
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    int x = 0, y = 0;
    std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
    if (!labs->get_lab_site(lab, x, y) || std::all_of(slots.begin(), slots.end(), [](auto* a) { return !a; }))
      continue;
    // packed.labs, placement.lab_sites and packed_labs are pushed together, so index l means the
    // same LAB in all three.
    packed.labs.push_back({std::move(slots)});
    placement.lab_sites.emplace_back(x, y);
    packed_labs.push_back(lab);
  }
  for (CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_io_pad() && atom->get_location_index() != CDB_ATOM_NO_LOCATION) {
      packed.pads.push_back(atom);
      placement.pad_gids.push_back(atom->get_location_index());
    }
  // These copies are taken before the anneal rewrites placement's sites and pad gids, so comparing
  // against them later shows what moved.
  const std::vector<std::pair<int, int>> sites = placement.lab_sites;
  const std::vector<unsigned> pads = placement.pad_gids;
  try {
    // If the anneal is not kept, or throws a runtime_error, no atom is moved here, but the timing
    // netlist is still rebuilt. On a throw the result also gets ok=false and the message.
    if (!anneal_for_timing(design, packed, placement, ANNEAL_OPTIONS{}).kept) {
      tdc_create_timing_netlist(design);
      return result;
    }
  } catch (const std::runtime_error& e) {
    result.ok = false;
    result.error = e.what();
    tdc_create_timing_netlist(design);
    return result;
  }
  // LABs moved whole: their atoms follow into the LAB of the new site.
  std::vector<std::pair<size_t, int>> moved;  // packed LAB -> its old LAB
  for (size_t l = 0; l < packed.labs.size(); ++l)
    if (placement.lab_sites[l] != sites[l]) moved.emplace_back(l, packed_labs[l]);
  // Every moved atom leaves its LAB before any is added back, so a LAB can take a site that
  // another moved LAB is leaving without mixing with that LAB's atoms.
  for (const auto& [l, lab] : moved)
    for (CDB_ATOM_NODE* atom : packed.labs[l].slots)
      if (atom) labs->remove_atom_from_lab(atom);
  for (const auto& [l, lab] : moved) {
    const auto [x, y] = placement.lab_sites[l];
    int target = labs->fetch_lab_id_at_location(x, y);
    // A site with no LAB yet gets a new one.
    if (target < 0) target = labs->add_lab(x, y);
    const std::vector<CDB_ATOM_NODE*>& slots = packed.labs[l].slots;
    for (int s = 0; s < static_cast<int>(slots.size()); ++s)
      if (slots[s]) labs->add_atom_to_lab(slots[s], target, lblk_ale_of(s), lblk_frag_of(s));
    // Each filled slot of a moved LAB counts once; for example, a LAB with 3 filled slots adds 3.
    result.moved += static_cast<int>(std::count_if(slots.begin(), slots.end(), [](auto* a) { return a; }));
  }
  // Each pad whose gid the anneal changed adds one.
  for (size_t p = 0; p < pads.size(); ++p) result.moved += placement.pad_gids[p] != pads[p];
  PLACE_DB::get()->update(false);
  tdc_create_timing_netlist(design);
  return result;
}
