/*
 * These are terminal and placement helpers shared by the design passes. They find the input on a
 * replacement atom that plays an old input's part, collect loads through hierarchical atoms, and
 * average load positions. Other helpers pack a placed location into one integer key, move an atom
 * with delay re-annotation, test LUT pin clashes after input rotation, and add flagged string
 * assignments. Position look-ups prefer the unplaced atom's estimate, then the facade, then the
 * place block.
 */
#include "design/vesk_terminals.h"

#include <unordered_set>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_hier.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "dev/dev_element.h"
#include "dev/dygr_place_info.h"
#include "hdb/hdb_assignment.h"
#include "hdb/hdb_instance_name.h"
#include "place/place_db.h"
#include "pti/pti_dem_misc.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"

CDB_ATOM_ITERM* vesk_get_matching_input_term(const CDB_ATOM_NODE* atom,
                                             const CDB_ATOM_ITERM* old_iterm) {
  CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(old_iterm->get_port_type());
  // A non-register without the same port type gets null. A register falls back to the port named
  // by the old term's single usage type.
  if (iterm || !atom->is_ff()) return iterm;
  const DB_INPUT_PORT_TYPE usage_type = vesk_get_iterm_usage_type(old_iterm);
  VESK_ASSERT(usage_type != dsym_get_max_enum<DB_INPUT_PORT_TYPE>());
  iterm = atom->get_input_term_by_type(usage_type);
  // Finding no input is tolerated only when the old term was unconnected.
  VESK_ASSERT(iterm || !::cdb_is_connected(old_iterm));
  return iterm;
}

DB_INPUT_PORT_TYPE vesk_get_iterm_usage_type(const CDB_ATOM_ITERM* iterm) {
  const auto& usages = iterm->get_usages();
  // The maximum enum value stands for "no single usage", whether there are none or several.
  return usages.size() == 1 ? usages.front() : dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
}

void vesk_collect_fanout_iterms(const CDB_ATOM_OTERM* oterm, std::vector<CDB_ATOM_ITERM*>& out) {
  for (CDB_ATOM_ITERM* load : oterm->fanout()) out.push_back(load);
}

namespace {
void collect_hier_fanout(const CDB_ATOM_ITERM* iterm, std::unordered_set<const CDB_ATOM_ITERM*>& seen,
                         std::vector<CDB_ATOM_ITERM*>& out) {
  // The seen set stops hierarchical loops and repeated visits.
  if (!seen.insert(iterm).second) return;
  // Loads on hierarchical atoms are followed inward through their equivalent output. Only loads on
  // leaf atoms are collected.
  const CDB_ATOM_OTERM* inside = cdb_hier_get_equivalent_oterm(iterm);
  if (!inside) return;
  for (CDB_ATOM_ITERM* load : inside->fanout()) {
    if (cdb_is_hierarchical(load->get_my_node()))
      collect_hier_fanout(load, seen, out);
    else
      out.push_back(load);
  }
}

// The position of a placed atom's place block; false when it has none or a
// coordinate is negative.
bool place_block_position(const VESK_DESIGN& design, const CDB_ATOM_NODE* atom, int& x, int& y) {
  const DYGR_PLACE_BLOCK* block =
      design.m_place_info ? design.m_place_info->get_place_block(atom->get_location_index())
                          : nullptr;
  if (!block || block->get_x() < 0 || block->get_y() < 0) return false;
  x = block->get_x();
  y = block->get_y();
  return true;
}
}  // namespace

void vesk_collect_hier_fanout(const CDB_ATOM_ITERM* iterm, std::vector<CDB_ATOM_ITERM*>& out) {
  VESK_ASSERT(cdb_is_hierarchical(iterm->get_my_node()));
  std::unordered_set<const CDB_ATOM_ITERM*> seen;
  collect_hier_fanout(iterm, seen, out);
}

bool vesk_get_fanout_centroid(const CDB_ATOM_ITERM* iterm, float& x, float& y) {
  // Zeroed first, so x and y are 0 whenever false is returned.
  x = y = 0.0f;
  std::vector<CDB_ATOM_ITERM*> loads;
  vesk_collect_hier_fanout(iterm, loads);
  const VESK_DESIGN& design = *VESK_DESIGN::Get();
  float sum_x = 0.0f, sum_y = 0.0f;
  int n = 0;
  for (const CDB_ATOM_ITERM* load : loads) {
    const CDB_ATOM_NODE* atom = load->get_my_node();
    if (!atom) continue;
    float lx = 0.0f, ly = 0.0f;
    bool value = true;
    // An unplaced atom uses its estimated position, which is valid only when both coordinates are
    // non-negative. A placed atom tries the facade's terminal position first, then its place
    // block.
    if (atom->get_location_index() == CDB_ATOM_NO_LOCATION) {
      lx = atom->m_eplace_x;
      ly = atom->m_eplace_y;
      value = lx >= 0.0f && ly >= 0.0f;
    } else if (!(design.m_has_facade && design.m_facade->get_term_position(load, lx, ly))) {
      int bx = 0, by = 0;
      value = place_block_position(design, atom, bx, by);
      lx = static_cast<float>(bx);
      ly = static_cast<float>(by);
    }
    // A single load without a position makes the whole centroid fail, rather than being skipped.
    if (!value) {
      // Developers stop here; customers get no centroid.
      VESK_ASSERT((value) || gen_debug_is_customer_build());
      return false;
    }
    sum_x += lx;
    sum_y += ly;
    ++n;
  }
  if (n == 0) return false;
  // Loads at (2,4) and (4,8) give (3,6).
  x = sum_x / static_cast<float>(n);
  y = sum_y / static_cast<float>(n);
  return true;
}

int vesk_get_location_key(const CDB_ATOM_NODE* atom) {
  const unsigned gid = atom->get_location_index();
  VESK_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID);
  const PLACE_DB* place_db = PLACE_DB::get();
  const std::pair<int, int> xy = place_db ? place_db->get_xy_from_gid(gid) : std::pair{-1, -1};
  if (xy.first < 0 || xy.second < 0) return -1;
  // x goes in the upper 16 bits; (3,5) gives 3·65536+5 = 196613. The result is -1 when there is no
  // place database or the position is negative.
  return (xy.first << 16) + xy.second;
}

void vesk_set_eplace_location(VESK_DESIGN* design, CDB_ATOM_NODE* atom, int x, int y, bool force) {
  // Under VESK_PRE_APL_BLE the stored position is left as is, but delays are still re-annotated.
  // Otherwise an unchanged position returns early unless `force` is set.
  if (design->m_strategy != VESK_PRE_APL_BLE) {
    int old_x = 0, old_y = 0;
    if (!force && atom->get_eplace_location(old_x, old_y) && old_x == x && old_y == y) return;
    atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
  }
  VESK_ANNO* anno = design->m_tdb_api ? design->m_tdb_api->m_anno.get() : nullptr;
  if (!anno) {
    // After routing there is no annotator: the delays are the router's.
    vesk_print_message(2, "No delay annotator: atom %d moved to (%d, %d) without re-annotation",
                       static_cast<int>(atom->get_id()), x, y);
    return;
  }
  // Input and output edges of the moved atom are re-annotated from its new position.
  anno->annotate_input_edges(atom, nullptr);
  anno->annotate_output_edges(atom, nullptr, nullptr);
}

bool vesk_lut_port_pin_taken(const CDB_ATOM_NODE* lut, int port, const CDB_ATOM_ITERM* leaving) {
  const CDB_ATOM_ITERM* own = lut->get_input_term_by_type(port);
  // If the LUT has no term of that port type, the port number itself is used as the pin.
  const int pin = own ? PTI_DEM_MISC::get_rotated_lut_input(own, 0) : port;
  for (const CDB_ATOM_ITERM* other : lut->iterms()) {
    // The port's own term, the term being moved away, and undriven terms cannot occupy the pin.
    if (other == own || other == leaving || !other->get_source()) continue;
    const int type = other->get_port_type();
    if (type >= DB_DATAA && type <= DB_DATAH && PTI_DEM_MISC::get_rotated_lut_input(other, 0) == pin) return true;
  }
  return false;
}

void vesk_add_string_assignment(HDB_INSTANCE_NAME* instance, int type, int variable,
                                std::string value) {
  constexpr int ADDED_BY_PHYSICAL_SYNTHESIS_FLAG = 5;
  const HDB_ASSIGNMENT_DESCRIPTION description{type, variable, std::move(value), instance};
  HDB_ASSIGNMENT* asgn = instance->get_source_component()->create_assignment(description);
  VESK_ASSERT(asgn != NULL);
  // The flag marks the new assignment as added by physical synthesis.
  asgn->set_flag(ADDED_BY_PHYSICAL_SYNTHESIS_FLAG);
  vesk_print_message(3, "Added string assignment on %s", instance->get_short_hpath().c_str());
}
