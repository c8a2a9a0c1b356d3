/*
 * Answers per-atom and per-terminal questions by combining the atom's type tests, its bit flags,
 * port usages and the current device's placement data. The LAB check relies on the VIMO check and
 * on the device manager's current device, and it gives false when no device is loaded. The latch
 * lookup returns one shared static record for every latch atom.
 */
#include "cut/cut_atom_util.h"

#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"

bool CUT_ATOM_UTIL::is_vimo_marked_reg(const CDB_ATOM_NODE* atom) {
  return atom->is_ff() && atom->test_bit(CDB_ATOM_BITS_VIMO_MARKED);
}

bool CUT_ATOM_UTIL::is_lab_marked_reg(const CDB_ATOM_NODE* atom) {
  // A VIMO-marked register is excluded first, so no atom ever counts as both VIMO-marked and
  // LAB-marked.
  if (!atom->is_ff() || is_vimo_marked_reg(atom)) return false;
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  const unsigned gid = atom->get_location_index();
  // A missing device or an illegal location index ends the test before the device's place info is
  // consulted.
  return device && gid != DEV_ILLEGAL_GLOBAL_ID && device->get_die_info()->get_place_info()->get_lab_sublocation(gid);
}

bool CUT_ATOM_UTIL::is_iterm_clock(const CDB_ATOM_ITERM* iterm) {
  return iterm->is_used_as(DB_CLOCK) || iterm->is_used_as(DB_CLK0) || iterm->is_used_as(DB_CLK1);
}

bool CUT_ATOM_UTIL::is_clear_iterm_sclear(const CDB_ATOM_ITERM* iterm) {
  return iterm->is_used_as(DB_ACLR) && iterm->get_port_type() == DB_SCLR;
}

bool CUT_ATOM_UTIL::must_be_in_periphery(const CDB_ATOM_NODE* atom) {
  return atom->is_io_pad() || atom->is_clkbuf();
}

bool CUT_VIMO_UTIL::is_ff_bypassed(const CDB_ATOM_NODE* atom) {
  return atom->is_ff() && cut_cga_get_bool_data(atom, CGA_BOOL_DATA_FF_BYPASS, false);
}

const CUT_LATCH_INFO* cut_get_atom_latch_info(const CDB_ATOM_NODE* atom) {
  static const CUT_LATCH_INFO level_sensitive{};
  return atom && atom->is_latch() ? &level_sensitive : nullptr;
}
