// Multi-bit merging: one-bit shift registers that can share one memory (same
// controls, taps and hierarchy, or nearly the same placement) become one
// group, and every tap of every member one bit chain of it.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "hdb/hdb_instance_name.h"
#include "shiftreg/vesk_shiftreg.h"
#include "util/vesk_message.h"
#include "ztl/ztl_hash_set_lite.h"

namespace {

struct BOX {
  int min_x, min_y, max_x, max_y;
};

// Takes the corners from the first register's estimated placement and from the register of the
// last tap, so the box spans the chain's two ends. Coordinates stay -1 when no location is
// written. Example: first at (3,10) and last tap at (7,2) gives min (3,2) and max (7,10).
BOX candidate_box(const VESK_SHIFTREG_DATA& data) {
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  data.m_first_dff->get_eplace_location(x1, y1);
  data.m_tap_oterm_vec.back()->get_my_node()->get_eplace_location(x2, y2);
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

}  // namespace

// Groups greedily. The front of the remaining list becomes the head, and every other remaining
// candidate that can_merge with that head joins its group. Members are compared only with the
// head, never with each other. Each group is then converted in turn, the totals are printed, and
// the candidates are released.
void VESK_SHIFTREG::merge_and_convert() {
  const bool report_found = cfg_is_on("rtl_report_shift_registers_found", false);
  // These two settings are static, so they are read once per process and later changes to them are
  // not seen. report_found is read again on each call.
  static const bool no_merge_across_hierarchies = cfg_is_on("opt_disable_shift_reg_across_hierarchies", false);
  static const int max_tap_distance = cfg_get_int_value("opt_max_shift_reg_tap_distance_to_combine", -1);
  std::vector<std::vector<VESK_SHIFTREG_DATA*>> groups;
  std::vector<VESK_SHIFTREG_DATA*> rest;
  for (const auto& data : m_candidates) rest.push_back(data.get());
  while (!rest.empty()) {
    VESK_SHIFTREG_DATA* main_data_ptr = rest.front();
    VESK_ASSERT(main_data_ptr->get_tap_distance() >= m_minimum_tap_distance);
    std::vector<VESK_SHIFTREG_DATA*> group{main_data_ptr};
    std::vector<VESK_SHIFTREG_DATA*> left;
    for (size_t i = 1; i < rest.size(); ++i) {
      if (can_merge(*main_data_ptr, *rest[i], no_merge_across_hierarchies, max_tap_distance)) {
        group.push_back(rest[i]);
        if (report_found)
          vesk_print_message(2, "shift register merging: current bit = %s, merged with = %s",
                             rest[i]->m_first_dff->get_string_hpath().c_str(),
                             main_data_ptr->m_first_dff->get_string_hpath().c_str());
      } else {
        left.push_back(rest[i]);
      }
    }
    // The leftovers keep their order, so the next head is the earliest candidate that was not
    // taken.
    rest = std::move(left);
    groups.push_back(std::move(group));
  }
  for (const auto& group : groups) {
    VESK_ASSERT(!group.empty());
    convert_group(group);
  }
  // This counts every group, including any that convert_group rejected for size.
  m_stats.groups = static_cast<int>(groups.size());
  // No timing guard runs and no formal check rejects a group, so those
  // two counts stay 0. The groups count as created whatever became of them:
  // the line after says how many were converted.
  if (!groups.empty()) {
    // The "created" and "out of" figures both print the group count. Family and site rejections
    // are summed into one figure.
    vesk_print_message(2,
                       "SYN_TAG: Created %d out of %d candidate shift registers. Rejected %d for size, %d for family "
                       "constraints, %d for timing, %d for fv, %d for failure to run timing analysis",
                       m_stats.groups, m_stats.groups, m_stats.rejected_size,
                       m_stats.rejected_family + m_stats.rejected_sites, 0, 0, m_stats.rejected_file);
    vesk_print_message(2, "SYN_TAG: Converted %d shift registers into MLAB memory", m_stats.converted);
  }
  // The group vectors point into the candidates released here, so this must come after every
  // conversion.
  m_candidates.clear();
}

// The checks run in this order. First, the first registers must share the clock, enable and
// asynchronous-clear signals. Next, the tap distance, the tap count and the instance flag must be
// equal. Then come the hierarchy rule and, last, either placement or a shared parent.
bool VESK_SHIFTREG::can_merge(const VESK_SHIFTREG_DATA& head, const VESK_SHIFTREG_DATA& candidate,
                              bool no_merge_across_hierarchies, int max_tap_distance) const {
  const CDB_ATOM_NODE* a = head.m_first_dff;
  const CDB_ATOM_NODE* b = candidate.m_first_dff;
  for (int type : {DB_CLOCK, DB_ENA, DB_ACLR})
    if (!same_signal(a->get_input_term_by_type(type), b->get_input_term_by_type(type))) return false;
  if (head.m_tap_distance != candidate.m_tap_distance || head.m_number_of_taps != candidate.m_number_of_taps ||
      head.m_instance_flag != candidate.m_instance_flag)
    return false;
  const HDB_INSTANCE_NAME* name_a = a->get_instance_name();
  const HDB_INSTANCE_NAME* name_b = b->get_instance_name();
  // same_parent dereferences both names, so it is only reached when both candidates are named.
  const bool named = name_a && name_b;
  const auto same_parent = [&] { return name_a->get_parent_hpath() == name_b->get_parent_hpath(); };
  // With the option on, this check applies only when the limit is -1 or the head's tap distance is
  // within it. Example: with a limit of 8 and a tap distance of 12, this rule is skipped and the
  // rules below decide.
  if (no_merge_across_hierarchies && named && (max_tap_distance == -1 || head.m_tap_distance <= max_tap_distance) &&
      !same_parent())
    return false;
  // Without placement-aware merging, unnamed pairs always merge and named pairs need the same
  // parent hierarchy.
  if (!m_placement_aware_merge) return !named || same_parent();
  const BOX p = candidate_box(head);
  const BOX q = candidate_box(candidate);
  // Each of the four box edges must differ by less than 5. Example: min_x of 3 and 7 passes, but 3
  // and 8 fails. This path does not compare parents.
  return std::abs(p.min_x - q.min_x) < 5 && std::abs(p.max_x - q.max_x) < 5 && std::abs(p.min_y - q.min_y) < 5 &&
         std::abs(p.max_y - q.max_y) < 5;
}

// Turns every member into bit chains: one chain for a single-tap member, one chain per tap
// otherwise. A chain is dropped when it overlaps a chain already kept, or when its registers were
// removed by an earlier conversion. The group is then rejected or converted as a whole.
void VESK_SHIFTREG::convert_group(const std::vector<VESK_SHIFTREG_DATA*>& group) {
  if (m_debug) vesk_print_message(2, "MULTI-BIT SHIFTREG: WIDTH=%zu", group.size());
  std::vector<VESK_SHIFTREG_CHAIN> chains;
  const auto add_chain = [&](const VESK_SHIFTREG_CHAIN& chain) {
    if (overlaps_any_chain(chain, chains)) {
      if (m_debug) vesk_print_message(2, "Chain overlaps another chain. Skip it");
      return;
    }
    chains.push_back(chain);
  };
  // Only a non-null term recorded by an earlier removal counts as removed.
  const auto removed = [&](const CDB_ATOM_OTERM* q) { return q && m_removed_oterms.count(q) > 0; };
  for (const VESK_SHIFTREG_DATA* data : group) {
    CDB_ATOM_NODE* first = data->m_first_dff;
    if (!first) {
      if (m_debug) vesk_print_message(2, "First sr-register null");
      continue;
    }
    if (m_debug) vesk_print_message(2, "First sr-register %s", first->get_string_hpath().c_str());
    const int g = data->m_tap_distance;
    // A zero tap distance contributes no chain.
    if (g == 0) continue;
    if (m_debug)
      vesk_print_message(2, "SHIFTREG FOUND: tap-distance=%d number-of-taps=%d", g,
                         static_cast<int>(data->m_tap_oterm_vec.size()));
    if (data->m_tap_oterm_vec.size() == 1) {
      const CDB_ATOM_OTERM* tap = data->m_tap_oterm_vec.front();
      const CDB_ATOM_OTERM* q = first->get_output_term_by_type(DB_REG_OUT);
      if (!removed(tap) && !m_removed_nodes.contains(first) && q && !removed(q))
        add_chain({g, first, tap->get_my_node()});
      else if (m_debug)
        vesk_print_message(2, "We already removed this chain. Skip it");
      continue;
    }
    for (size_t i = 0; i < data->m_tap_oterm_vec.size(); ++i) {
      if (m_debug)
        vesk_print_message(2, "Multi-tap chain %u out of %zu", static_cast<unsigned>(i), data->m_tap_oterm_vec.size());
      const CDB_ATOM_OTERM* tap = data->m_tap_oterm_vec[i];
      CDB_ATOM_NODE* head = removed(tap) ? nullptr : tap->get_my_node();
      // Walks back g-1 registers from the tap's register to reach the head of that tap's segment.
      // Example: with g=4 the head is prev(prev(prev(T))). A break in the chain leaves the head
      // null, and the tap is skipped.
      for (int k = 1; k < g && head; ++k) head = get_prev_dff(head);
      const CDB_ATOM_OTERM* q = head ? head->get_output_term_by_type(DB_REG_OUT) : nullptr;
      if (!q || removed(q)) {
        if (m_debug) vesk_print_message(2, "We already removed this chain. Skip it");
        continue;
      }
      add_chain({g, head, tap->get_my_node()});
    }
  }
  const int width = static_cast<int>(chains.size());
  // Depth is one less than the first chain's length. Merged members share one tap distance, so the
  // first chain stands for all of them.
  const int depth = chains.empty() ? 0 : chains.front().length - 1;
  // The product is taken in 64 bits. Example: depth 15 and width 2 give 30 registers, which is
  // rejected when the minimum is 32. A depth below the minimum tap distance is also rejected.
  if (width < 1 || static_cast<int64_t>(depth) * width < m_min_register_num || depth < m_minimum_tap_distance) {
    ++m_stats.rejected_size;
    return;
  }
  place_and_convert(chains, depth);
}

// Puts the longer chain's registers after its head, up to and including its tail, into a set. It
// then tests the shorter chain's registers in the same range against that set. Heads are never
// compared, so two chains that meet only at their heads do not overlap.
bool VESK_SHIFTREG::chains_overlap(const VESK_SHIFTREG_CHAIN& a, const VESK_SHIFTREG_CHAIN& b) const {
  const VESK_SHIFTREG_CHAIN& longer = a.length > b.length ? a : b;
  const VESK_SHIFTREG_CHAIN& shorter = a.length > b.length ? b : a;
  ZTL_HASH_SET_LITE<const CDB_ATOM_NODE*> registers;
  for (CDB_ATOM_NODE* reg = get_next_dff(longer.head); reg && reg != longer.tail; reg = get_next_dff(reg))
    registers.insert(reg);
  registers.insert(longer.tail);
  for (CDB_ATOM_NODE* reg = get_next_dff(shorter.head); reg && reg != shorter.tail; reg = get_next_dff(reg))
    if (registers.contains(reg)) return true;
  return registers.contains(shorter.tail);
}

// An empty list gives false.
bool VESK_SHIFTREG::overlaps_any_chain(const VESK_SHIFTREG_CHAIN& chain,
                                       const std::vector<VESK_SHIFTREG_CHAIN>& list) const {
  return std::any_of(list.begin(), list.end(),
                     [&](const VESK_SHIFTREG_CHAIN& other) { return chains_overlap(chain, other); });
}
