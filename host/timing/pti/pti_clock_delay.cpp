/*
 * Classifies clock sinks by where their clock-delay setting shows and turns a setting index into a
 * ps delay from fixed per-class tables. The arc and pin-hop helpers recompute the class and read
 * the index via cga_get_clock_delay_index. Row clocks come from a callback in a file-level global
 * that is empty until installed.
 */
#include "pti/pti_clock_delay.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "dev/dev_element.h"
#include "dev/dev_part_manager.h"
#include "dev/dmgr_utility.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_route_info.h"
#include "dev/vimo_util.h"
#include "host_test/host_test.h"

namespace {

constexpr int k_three_value[] = {0, 100, 225, 350};
constexpr int k_four_value[] = {0, 50, 110, 150, 250};
constexpr int k_row_clock[] = {0, 100, 200, 500};

template <size_t N>
int entry(const int (&table)[N], int index) {
  // Any index outside the table, negative included, reads as 0: index 4 in the four-entry
  // three-value table gives 0.
  return index >= 0 && index < static_cast<int>(N) ? table[index] : 0;
}

// The class of an in-routing register by its site, as the module reads it.
PTI_CLOCK_CLASS slot_class(const CDB_ATOM_NODE* atom, const DEV_DEVICE& device) {
  const unsigned gid = atom->get_location_index();
  const DYGR_DIE_INFO* die = device.get_die_info();
  const VIMO::UTIL vimo(&device);
  if (static_cast<int>(gid) >= -1) return PTI_CLOCK_ARC;  // a LAB slot, or a site that holds none
  const DYGR_ROUTE_INFO* routes = die->get_route_info();
  const DYGR_ROUTE_ELEMENT* element = routes ? routes->get_route_element(gid) : nullptr;
  if (!element) return PTI_CLOCK_ARC;
  const int kind = element->get_element_enum();
  // LEIM lines are classed by their first fanout element. Feeding a LAB LEIM or write-back element
  // counts as the register's arc, and any other element as an I/O line. A line with no fanout
  // falls back to the arc.
  if (kind == DEV_ELEMENT_LEIM_VR || kind == DEV_ELEMENT_LEIM_WB) {
    const auto fanout = routes->begin_fanout_gids(gid);
    if (fanout == routes->end_fanout_gids(gid)) return PTI_CLOCK_ARC;
    const DYGR_ROUTE_ELEMENT* next = routes->get_route_element(*fanout);
    const int next_kind = next ? next->get_element_enum() : 0;
    if (next_kind == DEV_ELEMENT_LAB_LEIM || next_kind == DEV_ELEMENT_WB) return PTI_CLOCK_ARC;
    return PTI_CLOCK_IO_LINE;
  }
  // Any other element is a row clock unless its VIMO flavour is bypass-only.
  return vimo.get_vimo_flavour(gid).m_bypass_only ? PTI_CLOCK_ARC : PTI_CLOCK_ROW;
}

PTI_ROWCLOCK_CALLBACK g_rowclock;
// Gives host_test a reset that clears the installed row-clock callback.
const host_test::RESET_HOOK g_reset_rowclock([] { g_rowclock = nullptr; });

}  // namespace

PTI_CLOCK_CLASS pti_clock_class(const CDB_ATOM_NODE* atom) {
  if (atom->is_lutram() || atom->is_ram() || atom->is_mac() || atom->is_fp_mac()) return PTI_CLOCK_BLOCK;
  if (!atom->is_ff()) return PTI_CLOCK_NONE;
  if (CUT_VIMO_UTIL::is_ff_bypassed(atom)) {
    const CDB_ATOM_ITERM* enable = atom->get_input_term_by_type(DB_ENA);
    // A bypassed register whose enable input has a driver is a sequential bypass; without a driven
    // enable it is combinational.
    return enable && enable->get_source() ? PTI_CLOCK_SEQ_BYPASS : PTI_CLOCK_COMB_BYPASS;
  }
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  // With no current device, or for a register is_vimo_marked_reg rejects, the clock arc carries
  // the setting.
  if (!device || !CUT_ATOM_UTIL::is_vimo_marked_reg(atom)) return PTI_CLOCK_ARC;
  return slot_class(atom, *device);
}

bool pti_current_device_has_4skew() {
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  if (!device) return false;
  const DEV_PART_MANAGER parts;
  DEV_DEVICE_ENUM part = device->get_basic_info()->get_device_enum();
  const DEV_DEVICE_ENUM base = parts.get_base_device_of(part);
  // A part that has a base device is tested through the base, so its variants share the base's
  // trait.
  if (base != DEV_DEVICE_INVALID) part = base;
  return parts.test_device_trait_of(part, DEV_DEVICE_TRAIT_4SKEW);
}

int pti_clock_setting_delay(PTI_CLOCK_CLASS cls, int index, bool four_value) {
  switch (cls) {
    case PTI_CLOCK_ARC:
    case PTI_CLOCK_SEQ_BYPASS:
      // Only the arc and sequential-bypass classes honour four_value; I/O lines always read the
      // three-value table.
      return four_value ? entry(k_four_value, index) : entry(k_three_value, index);
    case PTI_CLOCK_IO_LINE: return entry(k_three_value, index);
    case PTI_CLOCK_ROW: return entry(k_row_clock, index);
    default: return 0;
  }
}

// Indices below 4 always count as existing; 4 and above need the current device's trait.
bool pti_clock_setting_exists(int index) { return index < 4 || pti_current_device_has_4skew(); }

int pti_clock_arc_delay(const CDB_ATOM_NODE* atom) {
  if (pti_clock_class(atom) != PTI_CLOCK_ARC) return 0;
  return pti_clock_setting_delay(PTI_CLOCK_ARC, cga_get_clock_delay_index(atom), pti_current_device_has_4skew());
}

int pti_clock_pin_hop_delay(const CDB_ATOM_ITERM* clock_input) {
  const CDB_ATOM_NODE* atom = clock_input->get_my_node();
  if (clock_input->get_port_type() != DB_CLOCK || pti_clock_class(atom) != PTI_CLOCK_IO_LINE) return 0;
  return pti_clock_setting_delay(PTI_CLOCK_IO_LINE, cga_get_clock_delay_index(atom), false);
}

void pti_set_rowclock_callback(PTI_ROWCLOCK_CALLBACK callback) { g_rowclock = std::move(callback); }

std::pair<int, int> pti_rowclock_of(const CDB_ATOM_ITERM* clock_input) {
  return g_rowclock ? g_rowclock(clock_input) : std::pair<int, int>{-1, 0};
}
