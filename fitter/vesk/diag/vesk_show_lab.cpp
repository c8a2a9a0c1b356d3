/*
 * Prints and dumps LAB contents from two sources. The first is the placer's LAB manager, whose
 * slot list becomes one block per slot. The second is the placement database, whose atoms at an x,
 * y are laid out by sub-location z. slot_lines builds the text once, so vesk_show_lab_slots (debug
 * messages) and vesk_dump_lab_slots (a file) print the same lines. vesk_dump_lab writes a LAB's
 * header line, and for a modifiable LAB its slots, to the file, or to the debug messages when the
 * file is null. The map forms need the design context's place info, while the by-id form needs
 * only the placer facade.
 */
#include "diag/vesk_show_lab.h"

#include <map>
#include <string>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "dev/dygr_place_info.h"
#include "diag/vesk_show_common.h"
#include "fmain/fmain_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "place/place_db.h"

namespace {

// Each row shows three sub-locations over two lines, so atoms that the database puts at z 60 or
// above are collected but not printed.
constexpr int LAB_MAP_ROWS = 20;  // of three sub-locations: z 0 to 59

// The lines of a slot list, without line ends.
std::vector<std::string> slot_lines(const std::vector<CDB_ATOM_NODE*>& slots) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < slots.size(); ++i) {
    const CDB_ATOM_NODE* atom = slots[i];
    const int slot = static_cast<int>(i);
    // A null entry is an empty slot that still uses its index, so slot numbers match positions in
    // the vector.
    if (!atom) {
      lines.push_back(vesk_format("SLOT %-2d : EMPTY", slot));
      continue;
    }
    lines.push_back(
        vesk_format("SLOT %-2d : Atom %d %s", slot, static_cast<int>(atom->get_id()), vesk_atom_slot_kind(atom)));
    lines.push_back(vesk_format("  Atom %s", vesk_atom_hpath(atom)));
    // Inputs show their flattened driver's id, or -1 when undriven; unlike vesk_show_atom, there
    // is no -2 or -3 for VCC or GND here.
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
      lines.push_back(vesk_format("    %s  src: %d", iterm->get_wysiwyg_port_name(), vesk_driver_id(iterm)));
  }
  return lines;
}

std::string slot_text(const std::map<int, const CDB_ATOM_NODE*>& atoms, int z) {
  const auto atom = atoms.find(z);
  // Gives for example "z4: id=1203" or "z4: ----", which the caller pads to 16 columns.
  return atom == atoms.end() ? vesk_format("z%d: ----", z)
                             : vesk_format("z%d: id=%d", z, static_cast<int>(atom->second->get_id()));
}

// The sub-locations of (x, y) as the placement database has them; "Error"
// when an atom it lists there sits elsewhere.
void show_lab_map(const VESK_DESIGN& design, int x, int y) {
  const PLACE_DB* place_db = PLACE_DB::get();
  if (!design.m_place_info || !place_db) return;
  std::map<int, const CDB_ATOM_NODE*> by_z;
  for (const CDB_ATOM_NODE* atom : place_db->get_atoms_at({x, y}, PLACE_DB_ANY_ATOM, false)) {
    const unsigned gid = atom->get_location_index();
    // A negative gid is a routing element, not a place block, so it counts as sitting elsewhere
    // and ends the map with "Error" before any row prints.
    const DYGR_PLACE_BLOCK* block = static_cast<int>(gid) < 0 ? nullptr : design.m_place_info->get_place_block(gid);
    if (!block || block->get_x() != x || block->get_y() != y) {
      vesk_show_line("Error");
      return;
    }
    // emplace keeps the first atom at a given z; a second atom at the same z is dropped from the
    // map.
    by_z.emplace(block->get_z(), atom);
  }
  vesk_show_line("[%d, %d]", x, y);
  for (int row = 0; row < LAB_MAP_ROWS; ++row) {
    // Row r shows z 3r and 3r+1 side by side, then z 3r+2 under the second column; for example row
    // 1 gives z3 and z4, then z5.
    vesk_show_line("%-16s %-16s", slot_text(by_z, 3 * row), slot_text(by_z, 3 * row + 1));
    vesk_show_line("%-16s %-16s", "", slot_text(by_z, 3 * row + 2));
  }
}

}  // namespace

void vesk_show_lab_slots(const std::vector<CDB_ATOM_NODE*>& slots) {
  // Skips building the lines when level-2 messages are off.
  if (!vesk_debug_msg_enabled(2)) return;
  for (const std::string& line : slot_lines(slots)) vesk_show_line("%s", line);
}

void vesk_dump_lab_slots(FILE* file, const std::vector<CDB_ATOM_NODE*>& slots) {
  // Expects an open file; vesk_dump_lab calls this only when it has one.
  for (const std::string& line : slot_lines(slots)) std::fprintf(file, "%s\n", line.c_str());
}

void vesk_dump_lab(const FMAIN_LAB_MANAGER& lab_mgr, FILE* file, unsigned lab, bool with_slots) {
  float fx = 0.0f, fy = 0.0f;
  const int index = static_cast<int>(lab);
  // The unsigned index is cast to int, so a value above INT_MAX reads as negative and is rejected
  // together with indexes past num_labs and LABs without a location.
  if (index < 0 || index >= lab_mgr.num_labs() || !lab_mgr.get_lab_location(index, fx, fy)) return;
  const bool modifiable = lab_mgr.is_lab_modifiable(index);
  // Coordinates are rounded by adding 0.5 and truncating, so 3.6 gives 4 and 3.4 gives 3 for
  // non-negative values.
  const std::string line = vesk_format("LAB: %d  LOC: %d %d  MODIFIABLE: %d\n", index, static_cast<int>(fx + 0.5f),
                                       static_cast<int>(fy + 0.5f), modifiable ? 1 : 0);
  if (file)
    std::fputs(line.c_str(), file);
  else
    vesk_show_line("%s", line);
  // A LAB that is not modifiable stops after its header line, even when slots were asked for.
  if (!with_slots || !modifiable) return;
  if (file)
    vesk_dump_lab_slots(file, lab_mgr.lab_slots(index));
  else
    vesk_show_lab_slots(lab_mgr.lab_slots(index));
}

void vesk_show_lab_by_id(int lab) {
  FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
  if (!facade) {
    vesk_show_line("No facade");
    return;
  }
  // A missing LAB manager prints nothing here, unlike vesk_placer_lab_mgr, which reports it.
  if (const FMAIN_LAB_MANAGER* lab_mgr = facade->get_lab_mgr())
    vesk_dump_lab(*lab_mgr, nullptr, static_cast<unsigned>(lab), true);
}

void vesk_show_lab_of_atom(CDB_ATOM_NODE* atom) {
  if (atom) vesk_show_lab_of_gid(atom->get_location_index());
}

void vesk_show_lab_of_gid(unsigned gid) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // A negative gid is a routing element and has no LAB map, so nothing prints.
  if (!design || !design->m_place_info || static_cast<int>(gid) < 0) return;
  if (const DYGR_PLACE_BLOCK* block = design->m_place_info->get_place_block(gid))
    show_lab_map(*design, block->get_x(), block->get_y());
}
