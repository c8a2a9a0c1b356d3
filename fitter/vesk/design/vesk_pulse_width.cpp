// Pulse widths put back to the default where a LAB cannot hold them.
#include "design/vesk_pulse_width.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

namespace {

// Registers of one LAB are grouped by their clock and enable drivers.
using SOURCE_PAIR = std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>;

// False for anything but a register with a driven clock.
bool source_pair_of(const CDB_ATOM_NODE* atom, SOURCE_PAIR& pair) {
  if (!atom || !atom->is_ff()) return false;
  const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
  const CDB_ATOM_OTERM* clock_source = clock ? clock->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
  if (!clock_source) return false;
  const CDB_ATOM_ITERM* enable = atom->get_input_term_by_type(DB_ENA);
  pair = {clock_source, enable ? enable->get_source(CDB_TRAVERSE::FLATTEN) : nullptr};
  return true;
}

}  // namespace

int vesk_read_ff_pulse_width(const CDB_ATOM_NODE* ff) {
  VESK_ASSERT(ff->is_ff());
  int width = -1;
  if (!cga_current_interface()->get_enum_data(ff, CGA_ENUM_DATA_CLOCK_DELAY, width)) width = 0;
  return width;
}

void VESK_DESIGN::reset_pulse_widths(bool local_clock_only) {
  FMAIN_LAB_MANAGER* labs = lab_view();
  std::map<SOURCE_PAIR, int> seen;
  std::set<SOURCE_PAIR> reset;
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    if (!labs->is_lab_modifiable(lab)) continue;
    seen.clear();
    reset.clear();
    int width3_pairs = 0;
    int width2_pairs = 0;
    const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
    for (const CDB_ATOM_NODE* atom : slots) {
      SOURCE_PAIR pair;
      if (!source_pair_of(atom, pair)) continue;
      const int width = vesk_read_ff_pulse_width(atom);
      if (local_clock_only) {
        if (width != 0 && !atom->get_input_term_by_type(DB_CLOCK)->is_global()) reset.insert(pair);
        continue;
      }
      // A pair keeps the width of its first register; the LAB holds at most
      // one pair of width 3 and two of width 2.
      const auto it = seen.find(pair);
      if (it != seen.end()) {
        if (it->second != width) reset.insert(pair);
        continue;
      }
      seen.emplace(pair, width);
      if (width == 3 && ++width3_pairs > 1) reset.insert(pair);
      if (width == 2 && ++width2_pairs > 2) reset.insert(pair);
    }
    if (reset.empty()) continue;
    vesk_print_message(2, "Reset pulse widths for lab %d", lab);
    for (CDB_ATOM_NODE* atom : slots) {
      SOURCE_PAIR pair;
      if (!source_pair_of(atom, pair) || !reset.count(pair)) continue;
      cga_current_interface()->set_enum_data(atom, CGA_ENUM_DATA_CLOCK_DELAY, 0);
      cga_current_interface()->set_bool_data(atom, CGA_BOOL_DATA_PULSE_ENABLE, false);
    }
  }
}
