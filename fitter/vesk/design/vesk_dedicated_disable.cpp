// Dedicated-disable settings of register inputs made consistent before
// routing: inferred where a register pair feeds itself, then shared between
// the sync-data inputs of a pair with one driver.
#include <vector>

#include "a2c/a2c.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design/vesk_pulse_width.h"
#include "h/vesk_design.h"
#include "lesto/lesto_recompile.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

namespace {

// Returns the atom at a flat slot index, which callers compute as ale * frags + frag. A null entry
// is an empty slot, and every caller skips it.
CDB_ATOM_NODE* slot_atom(const std::vector<CDB_ATOM_NODE*>& slots, int slot) {
  VESK_ASSERT(slot < static_cast<int>(slots.size()));
  return slots[slot];
}

}  // namespace

// Runs only when the option is on (default on), an A2C interface exists and the previous compile
// left A2C directives. A register whose data input is driven directly by its pair partner, and
// which has a mapping in those directives, gets the dedicated-disable bit if it lacks it.
void VESK_DESIGN::infer_dedicated_disable() {
  FMAIN_LAB_MANAGER* labs = lab_view();
  if (!cfg_is_on("vesk_infer_dedicated_disable", true) || !A2C_INTERFACE::get_instance()) return;
  const A2C_DIRECTIVES* previous = LESTO_RECOMPILE_OP::get_previous_a2c_directives();
  if (!previous) return;
  const int frags = labs->num_frags_per_ale();
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    if (!labs->is_lab_modifiable(lab)) continue;
    const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
    for (int ale = 0; ale < labs->num_ales_per_lab(); ++ale) {
      // Fragments 1 and 2 form one pair and 4 and 5 another. Fragments 1 and 4 look at the next
      // slot and 2 and 5 at the previous one, so each pair is tested in both directions. For
      // example, with 6 fragments per ALE, ALE 3 fragment 5 is slot 23 and its partner is slot 22.
      for (int frag : {1, 2, 4, 5}) {
        const int slot = ale * frags + frag;
        const CDB_ATOM_NODE* a = slot_atom(slots, slot);
        if (!a) continue;
        const CDB_ATOM_NODE* b = slot_atom(slots, frag == 1 || frag == 4 ? slot + 1 : slot - 1);
        // The partner must be a register with a nonzero pulse width read for it.
        if (!b || vesk_read_ff_pulse_width(b) == 0) continue;
        const CDB_ATOM_ITERM* data = b->get_input_term_by_type(DB_DATA_IN);
        // An atom with no plain data input falls back to its first asynchronous input.
        if (!data) data = b->get_input_term_by_type(DB_ASYNC_0);
        const CDB_ATOM_OTERM* source = data ? data->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        if (!source || source->get_my_node() != a) continue;
        // Inputs with no mapping in the previous compile's directives are left unchanged.
        if (previous->get_atom_mapping(data).empty()) continue;
        if (labs->has_dedicated_disable(data)) continue;
        vesk_print_message(2, "Infer dedicated-disable for iterm %s", get_iterm_name(data).c_str());
        labs->set_dedicated_disable(data);
      }
    }
  }
}

// Runs when its option is on (default on). For each pair in fragments 1–2 and 4–5 whose two
// sync-data inputs share one driver, a bit set on one side only is copied to the other, so both
// end up set. Pairs with both or neither set are left alone.
void VESK_DESIGN::repair_sdata_dedicated_disable() {
  FMAIN_LAB_MANAGER* labs = lab_view();
  if (!cfg_is_on("vesk_repair_sdata_dedicated_disable", true)) return;
  const int frags = labs->num_frags_per_ale();
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    if (!labs->is_lab_modifiable(lab)) continue;
    const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
    for (int ale = 0; ale < labs->num_ales_per_lab(); ++ale) {
      for (int first : {1, 4}) {
        const int slot = ale * frags + first;
        const CDB_ATOM_NODE* a = slot_atom(slots, slot);
        const CDB_ATOM_NODE* b = slot_atom(slots, slot + 1);
        if (!a || !b) continue;
        const CDB_ATOM_ITERM* a_sdata = a->get_input_term_by_type(DB_SDATA);
        const CDB_ATOM_ITERM* b_sdata = b->get_input_term_by_type(DB_SDATA);
        if (!a_sdata || !b_sdata) continue;
        const CDB_ATOM_OTERM* source = a_sdata->get_source(CDB_TRAVERSE::FLATTEN);
        if (!source || source != b_sdata->get_source(CDB_TRAVERSE::FLATTEN)) continue;
        const bool a_set = labs->has_dedicated_disable(a_sdata);
        const bool b_set = labs->has_dedicated_disable(b_sdata);
        if (a_set == b_set) continue;
        const CDB_ATOM_ITERM* missing = a_set ? b_sdata : a_sdata;
        vesk_print_message(2, "Repair dedicated-disable at iterm %s", get_iterm_name(missing).c_str());
        labs->set_dedicated_disable(missing);
      }
    }
  }
}
