/*
 * Moves registers to weighted centroids. vesk_convex_hull_place_flops calls
 * vesk_move_ff_to_hull_centroid for each register, which fills a fresh FUTIL_CONVEX_HULL through
 * vesk_add_ff_to_convex_hull. That function finds the packed partner with vesk_find_hull_partner
 * and adds the connections of both atoms through vesk_add_atom_to_convex_hull. Each point's weight
 * is the negated sum of the connection's slack and its routing delay. The mover then reads the
 * centroid and relocates the register, and the partner when returned, through VESK_AMU. g_dump,
 * set by vesk_set_convex_hull_dump, is shared by all of them; while it is non-null, every point
 * and every move is also printed.
 */
#include "retime/vesk_rtm_hull.h"

#include <cstdio>

#include "cdb/cdb_atom_node.h"
#include "futil/futil_convex_hull.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"

namespace {
// Slacks outside plus or minus this bound count as unmeasured and add no point.
constexpr int SLACK_LIMIT = 999999999;
constexpr int PARTNER_PULL = 200;

FILE* g_dump = nullptr;  // open only during a run of the placement pass with its dump on

// Connected, and not a dedicated-path input that ends its net.
bool hull_connected(const CDB_ATOM_ITERM* iterm) {
  if (!iterm->is_connected()) return false;
  return !((iterm->get_flags() & CDB_ATOM_ITERM::FLAG_DEDICATED_PATH) && !iterm->get_next_fanout());
}

bool same_place(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
  int ax = 0, ay = 0, bx = 0, by = 0;
  // Both atoms need a location, so an unplaced atom never has a partner.
  return a->get_eplace_location(ax, ay) && b->get_eplace_location(bx, by) && ax == bx && ay == by;
}

bool measured(int slack) { return slack >= -SLACK_LIMIT && slack <= SLACK_LIMIT; }

// The partner carries a carry or share chain: it cannot move.
bool chained(const CDB_ATOM_NODE* atom) {
  return atom->get_output_term_by_type(DB_CARRY_OUT) || atom->get_output_term_by_type(DB_SHARE_OUT) ||
         atom->get_input_term_by_type(DB_CARRY_IN) || atom->get_input_term_by_type(DB_SHARE_IN);
}
}  // namespace

CDB_ATOM_NODE* vesk_find_hull_partner(CDB_ATOM_NODE* atom) {
  // For a register, the partner can only be the LUT that drives its data input from the same
  // location.
  if (atom->is_ff()) {
    const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_DATA_IN);
    if (!data || !hull_connected(data)) return nullptr;
    CDB_ATOM_NODE* source = data->get_source()->get_my_node();
    return source->is_lcell_comb() && same_place(source, atom) ? source : nullptr;
  }
  if (!atom->is_lcell_comb()) return nullptr;
  CDB_ATOM_NODE* partner = nullptr;
  for (const CDB_ATOM_OTERM* out : atom->oterms())
    for (const CDB_ATOM_ITERM* sink : out->fanout())
      if (sink->get_port_type() == DB_DATA_IN && sink->get_my_node()->is_ff() && same_place(sink->get_my_node(), atom))
        partner = sink->get_my_node();
  return partner;
}

void vesk_add_atom_to_convex_hull(FUTIL_CONVEX_HULL& hull, CDB_ATOM_NODE* atom, CDB_ATOM_NODE* partner,
                                  bool partner_fixed) {
  VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
  // Atoms without a timing-netlist cell add no points.
  if (!api->m_tdb_netlist->get_cell_from_atom_id(static_cast<int>(atom->get_id()))) return;
  int ax = -1, ay = -1;
  atom->get_eplace_location(ax, ay);
  for (const CDB_ATOM_ITERM* input : atom->iterms()) {
    const int global = input->get_global_type();
    // Skips inputs that are unconnected or that end a dedicated path, global types other than 0
    // and 3, and port type 680.
    if (!hull_connected(input) || (global != 0 && global != 3) || input->get_port_type() == 680) continue;
    const CDB_ATOM_NODE* source = input->get_source()->get_my_node();
    int s = api->get_iterm_worst_slack(input);
    int sx = -1, sy = -1;
    const bool located = source->get_eplace_location(sx, sy);
    // The dump shows the point's weight, or the plain slack where none was added.
    int value = s;
    // Example: slack 300 and routing delay 50 give weight -350 for an ordinary source; a fixed
    // partner gives 300-200+50, so weight -150.
    if (!(source == partner && !partner_fixed) && measured(s) && located) {
      if (source == partner) s -= PARTNER_PULL;
      value = s + hull.routing_delay(sx, sy, ax, ay);
      hull.add_point(1, sx, sy, -static_cast<double>(value));
    }
    // An unlocated source prints as (-1,-1), and it still prints its plain slack.
    if (g_dump) std::fprintf(g_dump, " %d:(%d,%d)", value, sx, sy);
  }
  for (const CDB_ATOM_OTERM* out : atom->oterms()) {
    for (const CDB_ATOM_ITERM* sink : out->fanout()) {
      const int g = api->get_iterm_worst_slack(sink);
      int fx = -1, fy = -1;
      const CDB_ATOM_NODE* load = sink->get_my_node();
      if (!measured(g) || !load->get_eplace_location(fx, fy)) continue;
      int v = g + hull.routing_delay(fx, fy, ax, ay);
      if (load == partner) {
        if (!partner_fixed) continue;
        v -= PARTNER_PULL;
      }
      // Output points use kind 1 for a register and 2 for a LUT; input points always use kind 1.
      hull.add_point(atom->is_ff() ? 1 : 2, fx, fy, -static_cast<double>(v));
    }
  }
}

CDB_ATOM_NODE* vesk_add_ff_to_convex_hull(FUTIL_CONVEX_HULL& hull, CDB_ATOM_NODE* reg, int mode) {
  CDB_ATOM_NODE* partner = vesk_find_hull_partner(reg);
  // A chained partner is treated as fixed for both atoms, and null is returned in every mode, so
  // only the register can move.
  if (partner && chained(partner)) {
    vesk_add_atom_to_convex_hull(hull, reg, partner, true);
    vesk_add_atom_to_convex_hull(hull, partner, reg, true);
    return nullptr;
  }
  // Only in mode 0 with a partner is the pair's own connection left out of the hull; otherwise it
  // is added and tightened by PARTNER_PULL.
  const bool fixed = !(mode == 0 && partner);
  vesk_add_atom_to_convex_hull(hull, reg, partner, fixed);
  if (partner) vesk_add_atom_to_convex_hull(hull, partner, reg, fixed);
  return mode == 0 ? partner : nullptr;
}

void vesk_set_convex_hull_dump(FILE* dump) { g_dump = dump; }

int vesk_move_ff_to_hull_centroid(CDB_ATOM_NODE* reg, int mode) {
  int x0 = -1, y0 = -1;
  // An unplaced register keeps (-1,-1), so any valid centroid counts as a change.
  if (!reg->get_eplace_location(x0, y0)) x0 = y0 = -1;
  FUTIL_CONVEX_HULL hull(40.0, 50.0);
  CDB_ATOM_NODE* partner = vesk_add_ff_to_convex_hull(hull, reg, mode);
  int cx = -1, cy = -1;
  hull.get_centroid(cx, cy);
  if (g_dump) std::fprintf(g_dump, " -> (%d,%d)\n", cx, cy);
  // cx and cy start at -1, so a centroid call that leaves them unset also stops here.
  if (cx < 0 || cy < 0 || (cx == x0 && cy == y0)) return 0;
  // Skipping packed pairs: a register with a partner stays, one without moves alone.
  if (mode == 2 && vesk_find_hull_partner(reg)) return 0;
  VESK_AMU* amu = VESK_AMU::Get();
  int moved = 0;
  // The partner is non-null only in mode 0, and it goes to the same centroid as the register.
  for (CDB_ATOM_NODE* atom : {reg, partner}) {
    if (!atom) continue;
    amu->set_location(atom, -1, static_cast<float>(cx), static_cast<float>(cy), true);
    ++moved;
    if (g_dump)
      std::fprintf(g_dump, "Moved (%d, %d) '%s'\n", cx - x0, cy - y0, VESK_DESIGN::Get()->get_node_hpath(atom).c_str());
  }
  return moved;
}

void vesk_convex_hull_place_flops(const std::vector<CDB_ATOM_NODE*>& regs, int mode) {
  // Registers are handled in vector order, and the move counts are discarded.
  for (CDB_ATOM_NODE* reg : regs) vesk_move_ff_to_hull_centroid(reg, mode);
}
