/*
 * Moves registers, in one untimed pass, toward the centroid of the convex hull of their
 * connections. vesk_read_convex_hull_options fills the file-level switches once.
 * VESK_CONVEX_HULL::run calls vesk_convex_hull_place_all only when vesk_convex_hull_placement is
 * on. That walk visits every flattened atom, keeps the registers (only retimed ones when asked),
 * and passes each to vesk_move_ff_to_hull_centroid with a mode built from the switches. An
 * optional dump file is given to the hull code for the length of the walk, and is detached before
 * it is closed.
 */
#include "dup/vesk_convex_hull.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "fitapi/fitapi_msgs.h"
#include "h/vesk_design.h"
#include "retime/vesk_rtm_hull.h"
#include "util/vesk_message.h"

namespace {

struct HULL_SWITCHES {
  bool move_packed = true;
  bool break_packed = false;
  bool skip_packed = false;
  bool only_retimed = false;
  bool dump = false;
};
HULL_SWITCHES g_switches;

bool retimed(const CDB_ATOM_NODE* reg) {
  std::string path = VESK_DESIGN::Get()->get_node_hpath(reg);
  // The path is upper-cased first, so "~rtm" in any case also counts.
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::toupper(c); });
  return path.find("~RTM") != std::string::npos;
}

}  // namespace

void vesk_read_convex_hull_options() {
  g_switches.move_packed = cfg_is_on("vesk_convex_hull_move_packed_ffs", true);
  g_switches.break_packed = cfg_is_on("vesk_convex_hull_break_packed_ffs", false);
  g_switches.skip_packed = cfg_is_on("vesk_convex_hull_skip_packed_ffs", false);
  g_switches.only_retimed = cfg_is_on("vesk_convex_hull_only_move_retimed_ffs", false);
  g_switches.dump = cfg_is_on("vesk_convex_hull_dump", false);
}

VESK_CONVEX_HULL::VESK_CONVEX_HULL(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "Flow Convex Hull") {}

bool VESK_CONVEX_HULL::run() {
  if (cfg_is_on("vesk_convex_hull_placement", false)) vesk_convex_hull_place_all();
  return true;
}

void vesk_convex_hull_place_all() {
  const HULL_SWITCHES& s = g_switches;
  vesk_print_message(2, "vesk_convex_hull_move_packed_ffs = %d", s.move_packed ? 1 : 0);
  vesk_print_message(2, "vesk_convex_hull_break_packed_ffs = %d", s.break_packed ? 1 : 0);
  vesk_print_message(2, "vesk_convex_hull_only_move_retimed_ffs = %d", s.only_retimed ? 1 : 0);
  vesk_print_message(2, "vesk_convex_hull_dump = %d", s.dump ? 1 : 0);
  // The handle is detached from the hull code before fclose, so the hull code is not left holding
  // a closed file.
  FILE* dump = s.dump ? std::fopen("vesk_convex_hull.dmp", "w") : nullptr;
  vesk_set_convex_hull_dump(dump);
  // Breaking wins over skipping: with both switches on the mode is 1.
  const int mode = s.break_packed ? 1 : s.skip_packed ? 2 : 0;
  int registers = 0, atoms = 0;
  for (CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_ff() || (s.only_retimed && !retimed(atom))) continue;
    const int moved = vesk_move_ff_to_hull_centroid(atom, mode);
    // moved is the atom count of one call. Example: calls reporting 2 and 1 give 2 registers and 1
    // further atom in the summary.
    registers += moved > 0;
    atoms += moved;
  }
  vesk_set_convex_hull_dump(nullptr);
  if (dump) std::fclose(dump);
  // The moves are by coordinates only and untimed: the clustering after the
  // stage realises them, and their cost shows there.
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_CONVEX_HULL_SUMMARY(registers, atoms - registers);
}
