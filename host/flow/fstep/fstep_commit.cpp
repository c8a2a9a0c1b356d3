// The commit before the next reader: the LAB manager's slots become gids.
#include <algorithm>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "fmain/fmain_vpr_facade.h"
#include "fstep/fstep.h"
#include "lblk/lblk_geometry.h"
#include "lblk/lblk_rules.h"
#include "msg/msg.h"
#include "place/lab_manager.h"
#include "place/place_db.h"
#include "tdc/tdc_accessories.h"

namespace {

// The dedicated path of a register's data input follows the LAB's rule, as
// the loader's placement and every estimate have it; a register a copy or
// move took out of its LUT's half-ALE is routed.
bool refresh_dedicated_path(const std::vector<CDB_ATOM_NODE*>& slots, int slot) {
  CDB_ATOM_NODE* reg = slots[slot];
  CDB_ATOM_ITERM* d = reg->is_ff() ? reg->get_input_term_by_type(DB_DATA_IN) : nullptr;
  if (!d) return false;
  const bool dedicated = lblk_takes_dedicated_path(slots, slot);
  if (d->uses_dedicated_path() == dedicated) return false;
  d->set_dedicated_path(dedicated);
  return true;
}

}  // namespace

FSTEP_RESULT fstep_commit(HOST_DESIGN& design) {
  FSTEP_RESULT result;
  FMAIN_LAB_MANAGER* labs = design.facade().get_lab_mgr();
  if (!labs || design.is_routed()) return result;
  const DYGR_PLACE_INFO& place = *design.device()->get_die_info()->get_place_info();
  PLACE_DB* db = PLACE_DB::get();
  std::vector<std::pair<CDB_ATOM_NODE*, unsigned>> moves;
  bool dedicated_changed = false;
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    int x = 0, y = 0;
    if (!labs->get_lab_site(lab, x, y)) continue;
    const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
    for (int s = 0; s < LBLK_SLOTS_PER_LAB; ++s) {
      CDB_ATOM_NODE* atom = slots[s];
      if (!atom) continue;
      const unsigned gid = place.get_lab_slot_gid(x, y, s);
      if (atom->get_location_index() != gid) moves.emplace_back(atom, gid);
      atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
      dedicated_changed |= refresh_dedicated_path(slots, s);
    }
  }
  std::sort(moves.begin(), moves.end(),
            [](const auto& a, const auto& b) { return a.first->get_id() < b.first->get_id(); });
  // Out first, so that an atom may take a gid another one leaves.
  for (const auto& [atom, gid] : moves) db->place_atom(atom, CDB_ATOM_NO_LOCATION, -1, false);
  for (const auto& [atom, gid] : moves) {
    if (CDB_ATOM_NODE* holder = db->get_atom(gid)) db->place_atom(holder, CDB_ATOM_NO_LOCATION, -1, false);
    const bool placed = db->place_atom(atom, gid, -1, true);
    MSG_ASSERT(placed, "FSTEP");
  }
  result.moved = static_cast<int>(moves.size());
  if (!moves.empty() || dedicated_changed) tdc_create_timing_netlist(design);
  return result;
}

int fstep_follow_gids(HOST_DESIGN& design) {
  const auto nodes = design.netlist()->nodes(CDB_TRAVERSE::FLATTEN);
  return fstep_follow_gids(design, std::vector<CDB_ATOM_NODE*>(nodes.begin(), nodes.end()));
}

int fstep_follow_gids(HOST_DESIGN& design, const std::vector<CDB_ATOM_NODE*>& atoms) {
  FMAIN_LAB_MANAGER* labs = design.facade().get_lab_mgr();
  if (!labs) return 0;
  const DYGR_PLACE_INFO& place = *design.device()->get_die_info()->get_place_info();
  struct SLOT {
    CDB_ATOM_NODE* atom;
    int x, y, ale, frag;  // x < 0: in no LAB
  };
  std::vector<SLOT> changes;
  for (CDB_ATOM_NODE* atom : atoms) {
    SLOT want{atom, -1, -1, -1, -1};  // a deleted atom leaves its LAB
    const unsigned gid = atom->get_location_index();
    const DYGR_LAB_SUBLOCATION* sub =
        atom->is_alive() && static_cast<int>(gid) >= 0 ? place.get_lab_sublocation(gid) : nullptr;
    if (sub && !sub->is_vimo) {
      const DYGR_PLACE_BLOCK* block = place.get_place_block(gid);
      want = {atom, block->get_x(), block->get_y(), sub->index, sub->position};
    }
    int ale = -1, frag = -1, x = -1, y = -1;
    const int lab = labs->lab_of_atom(atom, &ale, &frag);
    if (lab >= 0 && !labs->get_lab_site(lab, x, y)) x = y = -1;
    if (lab < 0 && want.x < 0) continue;
    if (lab >= 0 && x == want.x && y == want.y && ale == want.ale && frag == want.frag) continue;
    changes.push_back(want);
  }
  for (const SLOT& change : changes) labs->remove_atom_from_lab(change.atom);
  for (const SLOT& change : changes) {
    if (change.x < 0) continue;
    int lab = labs->fetch_lab_id_at_location(change.x, change.y);
    if (lab < 0) lab = labs->add_lab(change.x, change.y);
    labs->add_atom_to_lab(change.atom, lab, change.ale, change.frag);
    // An atom without a position takes its LAB's, as a design file read
    // back gives it.
    if (int ex = 0, ey = 0; !change.atom->get_eplace_location(ex, ey))
      change.atom->set_eplace_location(static_cast<float>(change.x), static_cast<float>(change.y));
  }
  return static_cast<int>(changes.size());
}
