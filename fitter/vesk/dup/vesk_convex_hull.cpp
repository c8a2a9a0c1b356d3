#include "dup/vesk_convex_hull.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "futil/futil_convex_hull.h"
#include "h/vesk_amu.h"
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

FILE* g_dump = nullptr;  // open only during a run with the dump on

bool retimed(const CDB_ATOM_NODE* reg) {
  std::string path = VESK_DESIGN::Get()->get_node_hpath(reg);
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
  if (s.dump) g_dump = std::fopen("vesk_convex_hull.dmp", "w");
  const int mode = s.break_packed ? 1 : s.skip_packed ? 2 : 0;
  for (CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_ff() && (!s.only_retimed || retimed(atom))) vesk_move_ff_to_hull_centroid(atom, mode);
  if (g_dump) std::fclose(g_dump);
  g_dump = nullptr;
}

void vesk_move_ff_to_hull_centroid(CDB_ATOM_NODE* reg, int mode) {
  int x0 = -1, y0 = -1;
  reg->get_eplace_location(x0, y0);
  FUTIL_CONVEX_HULL hull(40.0, 50.0);
  CDB_ATOM_NODE* partner = vesk_add_ff_to_convex_hull(hull, reg, mode);
  int cx = -1, cy = -1;
  hull.get_centroid(cx, cy);
  if (g_dump) std::fprintf(g_dump, " -> (%d,%d)\n", cx, cy);
  if (cx < 0 || cy < 0 || (cx == x0 && cy == y0)) return;
  // Skipping packed pairs: a register with a partner stays, one without moves alone.
  if (mode == 2 && vesk_find_hull_partner(reg)) return;
  VESK_AMU* amu = VESK_AMU::Get();
  for (CDB_ATOM_NODE* atom : {reg, partner}) {
    if (!atom) continue;
    amu->set_location(atom, -1, static_cast<float>(cx), static_cast<float>(cy), true);
    if (g_dump)
      std::fprintf(g_dump, "Moved (%d, %d) '%s'\n", cx - x0, cy - y0, VESK_DESIGN::Get()->get_node_hpath(atom).c_str());
  }
}
