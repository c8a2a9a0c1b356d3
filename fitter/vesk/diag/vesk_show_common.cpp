/*
 * Holds the helpers that the show and dump files share: the placer's LAB manager lookup, an atom's
 * kind word, hierarchy path and x/y position, terminal names, the atom that drives an input,
 * opening debug files, and converting seconds to picoseconds. Each returns a fallback (null, "" or
 * -1) instead of failing when the facade, device, name or source is missing. Only the facade
 * lookup and file opening print a short reason. Callers pass non-null atoms and terminals, because
 * these functions dereference them without checking.
 */
#include "diag/vesk_show_common.h"

#include <cmath>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/dbs_translator.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "fio/fio.h"
#include "fmain/fmain_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_design.h"
#include "hdb/hdb_instance_name.h"
#include "tdb/tdb_re_hop.h"

const FMAIN_LAB_MANAGER* vesk_placer_lab_mgr() {
  FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
  if (!facade) {
    vesk_show_line("No facade");
    return nullptr;
  }
  // A facade without a LAB manager is reported but still returns null, so callers need only one
  // null check.
  const FMAIN_LAB_MANAGER* lab_mgr = facade->get_lab_mgr();
  if (!lab_mgr) vesk_show_line("No lab_mgr");
  return lab_mgr;
}

std::string vesk_atom_kind_word(const CDB_ATOM_NODE* atom) {
  if (atom->is_lcell_comb()) return "LUT";
  if (atom->is_ff()) return "FF";
  // Every other kind gets its debug name from a freshly built DBS_TRANSLATOR.
  return DBS_TRANSLATOR().get_debug_string_name(atom->get_basic_type());
}

std::string vesk_atom_slot_kind(const CDB_ATOM_NODE* atom) {
  if (atom->is_lcell_comb()) return "(LUT)";
  // The trailing space pads "(FF)" to the five characters of "(LUT)", so that slot lists line up.
  if (atom->is_ff()) return "(FF) ";
  return DBS_TRANSLATOR().get_debug_string_name(atom->get_basic_type());
}

std::string vesk_atom_hpath(const CDB_ATOM_NODE* atom) {
  const HDB_INSTANCE_NAME* name = atom->get_instance_name();
  return name ? name->get_hpath_to_root() : std::string();
}

std::pair<int, int> vesk_atom_xy_by_index(const CDB_ATOM_NODE* atom) {
  std::pair<int, int> xy{-1, -1};
  const unsigned gid = atom->get_location_index();
  // An unplaced atom falls back to its estimated location, which get_eplace_location writes over
  // the -1 defaults.
  if (gid == CDB_ATOM_NO_LOCATION) {
    atom->get_eplace_location(xy.first, xy.second);
    return xy;
  }
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  const DYGR_DIE_INFO* die = device ? device->get_die_info() : nullptr;
  if (!die) return xy;
  // Gids that are negative as int are routing elements and the rest are place blocks; for example
  // 0xFFFFFFF0 is -16 as int and goes to the route info.
  if (static_cast<int>(gid) < 0) {
    if (const DYGR_ROUTE_ELEMENT* element = die->get_route_info()->get_route_element(gid))
      xy = {element->get_x(), element->get_y()};
  } else if (const DYGR_PLACE_BLOCK* block = die->get_place_info()->get_place_block(gid)) {
    xy = {block->get_x(), block->get_y()};
  }
  return xy;
}

std::pair<int, int> vesk_atom_xy_by_estimate(const CDB_ATOM_NODE* atom) {
  std::pair<int, int> xy{-1, -1};
  if (VESK_DESIGN::Get()) atom->get_eplace_location(xy.first, xy.second);
  return xy;
}

void vesk_show_atom_heading(const CDB_ATOM_NODE* atom, std::pair<int, int> xy) {
  vesk_show_line("Atom: %d  (%s)  %s [%d, %d] {", static_cast<int>(atom->get_id()), vesk_atom_kind_word(atom),
                 vesk_atom_hpath(atom), xy.first, xy.second);
}

std::string vesk_term_name(const CDB_ATOM_ITERM* iterm) {
  // A black-box terminal prints by port index, for example port index 3 gives "I 3".
  if (iterm->get_my_node()->is_blackbox()) return "I " + std::to_string(iterm->get_port_index());
  return iterm->get_wysiwyg_port_name();
}

std::string vesk_term_name(const CDB_ATOM_OTERM* oterm) {
  if (oterm->get_my_node()->is_blackbox()) return "O " + std::to_string(oterm->get_port_index());
  return oterm->get_wysiwyg_port_name();
}

int vesk_driver_id(const CDB_ATOM_ITERM* iterm) {
  const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
  return source ? static_cast<int>(source->get_my_node()->get_id()) : -1;
}

int vesk_source_id(const CDB_ATOM_ITERM* iterm) {
  const int driver = vesk_driver_id(iterm);
  // A real driver takes precedence over a constant tie, so -1 at the end means neither a driver
  // nor VCC nor GND.
  if (driver != -1) return driver;
  if (iterm->is_logical_vcc()) return -2;
  if (iterm->is_logical_gnd()) return -3;
  return -1;
}

FILE* vesk_open_debug_file(const std::string& name, const char* mode) {
  FILE* file = FIO_FILE_SYSTEM::fopen(FIO_PATH(name), mode);
  if (!file) vesk_show_line("Cannot open %s", name);
  return file;
}

int vesk_seconds_to_ps(float seconds) {
  // Compares exactly against the unset marker before scaling, so the marker is not turned into a
  // huge picosecond value.
  if (seconds == TDB_RE_HOP_UNSET) return static_cast<int>(0x80000001u);
  const double ps = static_cast<double>(seconds) * 1e12;
  // Rounds half away from zero: 2.6e-12 s gives 2.6 + 0.5, truncated to 3, and -2.6e-12 s gives
  // -3.1, truncated to -3.
  return static_cast<int>(ps < 0 ? ps - 0.5 : ps + 0.5);
}
