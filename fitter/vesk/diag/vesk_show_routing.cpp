/*
 * Appends to a text file one atom's connections: each driven input with its driver, and each
 * output with its flattened sinks. Under each connection it writes the path between sink and
 * driver. That path comes either from the routing database's element tree or from the timing
 * netlist's hop tree. Either way it is walked from the sink through parents, collected in
 * HOP_LISTS::scratch, and printed starting from the driver side. HOP_LISTS holds the handles for
 * one call, each null when its database is absent, and the hop writers return quietly in that
 * case. The two gid helpers turn a device location id into a name or a kind word using the current
 * device.
 */
#include "diag/vesk_show_routing.h"

#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_debug.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "diag/vesk_lookup.h"
#include "diag/vesk_show_common.h"
#include "redb/cdb_re_routing.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "zcu/cdb_db_entries.h"

namespace {

constexpr const char* ROUTING_FILE = "vesk_atom_routing.txt";
constexpr unsigned NO_GID = 0xFFFFFFFFu;

// What the hop lists of one call write with.
struct HOP_LISTS {
  FILE* file;
  int mode;
  const CDB_RE_ROUTING* routing;   // the database's; null before routing
  const TDB_NETLIST* tdb;          // the timing accessories'; null without one
  const TDB_RE_HOP_MANAGER* hops;  // null without a timing netlist
  const TDB_RE_HOP_DELAYS* hop_delays;
  // Reused for each sink and cleared before each walk, so the reverse print sees only the current
  // sink's path.
  std::vector<int> scratch;  // collected element or hop indexes
};

// Below mode 4, sinks on the clock network are left without hops.
bool skips_sink(const HOP_LISTS& lists, const CDB_ATOM_ITERM* sink) {
  // Mode 4 or above, or the lack of a timing netlist, lists every sink.
  if (lists.mode >= 4 || !lists.tdb) return false;
  TDB_NODE* node = lists.tdb->get_tdb_node_from_iterm(sink);
  return node && sta_is_node_in_clock_network(node);
}

unsigned driver_location(const CDB_ATOM_ITERM* sink) {
  const CDB_ATOM_OTERM* source = sink->get_source(CDB_TRAVERSE::FLATTEN);
  // Returns NO_GID for an undriven sink, and the walks below then never stop on a driver match.
  return source ? source->get_my_node()->get_location_index() : NO_GID;
}

// The routing elements from the sink toward the driver, stopping at the
// driver's own location; place blocks on the way are not listed.
void write_database_hops(HOP_LISTS& lists, const CDB_ATOM_ITERM* sink) {
  if (!lists.routing || skips_sink(lists, sink)) return;
  const unsigned driver = driver_location(sink);
  lists.scratch.clear();
  for (int index = lists.routing->get_unaliased_sink_index(sink); index != -1;
       index = lists.routing->get_parent(index)) {
    const int gid = lists.routing->get_id(index);
    // Only ids below -1 count as routing elements here; -1 and place-block ids are stepped over
    // rather than stopped at.
    if (gid >= -1) continue;
    // Compared as unsigned against the driver's location index, so the walk ends only when the
    // driver sits on a routing element it reaches.
    if (static_cast<unsigned>(gid) == driver) break;
    lists.scratch.push_back(index);
  }
  int number = 0;
  // Printed in reverse, so entry [0] is nearest the driver and the last entry is the sink's end.
  for (auto index = lists.scratch.rbegin(); index != lists.scratch.rend(); ++index) {
    const unsigned gid = static_cast<unsigned>(lists.routing->get_id(*index));
    std::fprintf(lists.file, "    [%-3d]  %-12s  id=%-8d  (%u) -- %s \n", number++,
                 vesk_get_gid_type_string(gid).c_str(), *index, gid, vesk_get_gid_string(gid).c_str());
  }
}

// The timing netlist's hops from the sink toward the driver, each with its
// delay and the delay run up from the driver's side; the sink's own hop is
// always listed.
void write_timing_hops(HOP_LISTS& lists, const CDB_ATOM_ITERM* sink) {
  if (!lists.hops || !lists.hop_delays || skips_sink(lists, sink)) return;
  const unsigned driver = driver_location(sink);
  lists.scratch.clear();
  for (int hop = lists.hops->get_re_hop_for_iterm(sink); hop != TDB_RE_HOP_MANAGER::INVALID_ID;
       hop = lists.hops->get_parent(hop)) {
    // The first hop is pushed unconditionally, so a sink whose own hop is at the driver's gid
    // still gets one line.
    if (!lists.scratch.empty() && lists.hops->get_gid(hop) == driver) break;
    lists.scratch.push_back(hop);
  }
  float sum1 = 0, sum2 = 0;
  int number = 0;
  for (auto hop = lists.scratch.rbegin(); hop != lists.scratch.rend(); ++hop) {
    const TDB_RE_HOP& record = lists.hop_delays->get_re_hop(*hop);
    // sum1 and sum2 accumulate from the driver side; dly is the rounded mean of the running sums
    // and incr is the mean of this hop's two delays. For example, hops of 100/120 ps then 40/60 ps
    // print incr 110 then 50, with dly 110 then 160.
    sum1 += record.delays[0];
    sum2 += record.delays[1];
    const unsigned gid = lists.hops->get_gid(*hop);
    std::fprintf(lists.file, "    [%-3d]  %-12s  id=%-8d  dly=%-4d  incr=%-3d (%u) -- %s\n", number++,
                 vesk_get_gid_type_string(gid).c_str(), *hop, vesk_seconds_to_ps((sum1 + sum2) / 2),
                 vesk_seconds_to_ps((record.delays[0] + record.delays[1]) / 2), gid, vesk_get_gid_string(gid).c_str());
  }
}

void write_hops(HOP_LISTS& lists, const CDB_ATOM_ITERM* sink, bool timing_hops) {
  if (timing_hops)
    write_timing_hops(lists, sink);
  else
    write_database_hops(lists, sink);
}

// "<port>    id=<id>  <path>" of the atom at one end of a connection.
void write_end(FILE* file, const std::string& port, const CDB_ATOM_NODE* atom) {
  std::fprintf(file, "    %-17s    id=%-8d  %s\n", port.c_str(), static_cast<int>(atom->get_id()),
               atom->get_string_hpath().c_str());
}

}  // namespace

void vesk_show_atom_routing(CDB_ATOM_NODE* atom, int mode, bool timing_hops) {
  if (!atom) return;
  // Opened in append mode, so repeated calls accumulate in the same file; an open failure has
  // already been reported by vesk_open_debug_file.
  FILE* file = vesk_open_debug_file(ROUTING_FILE, "a+");
  if (!file) return;
  vesk_show_line("Dumping atom routing to %s", ROUTING_FILE);
  const CDB_CHIP_DB_ENTRY* chip = vesk_get_chip_db();
  TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  HOP_LISTS lists{file,
                  mode,
                  chip ? chip->get_routing() : nullptr,
                  tdb,
                  tdb ? &tdb->get_re_hop_manager() : nullptr,
                  tdb ? &tdb->get_re_hop_delays() : nullptr,
                  {}};
  std::fprintf(file, "Atom: %d  (%s)  %s {\n", static_cast<int>(atom->get_id()),
               vesk_get_gid_string(atom->get_location_index()).c_str(), atom->get_string_hpath().c_str());
  // The mode bits combine: 3 lists both directions, while 4 alone lists neither and only turns off
  // the clock skip.
  if (mode & 1) {
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
      const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
      if (!source) continue;
      std::fprintf(file, "  Iterm %s {\n", iterm->get_wysiwyg_port_name().c_str());
      write_end(file, source->get_wysiwyg_port_name(), source->get_my_node());
      write_hops(lists, iterm, timing_hops);
      std::fprintf(file, "  }\n");
    }
  }
  if (mode & 2) {
    for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
      std::fprintf(file, "  Oterm %s {\n", oterm->get_wysiwyg_port_name().c_str());
      for (const CDB_ATOM_ITERM* sink = oterm->get_first_fanout(CDB_TRAVERSE::FLATTEN); sink;
           sink = sink->get_next_fanout(3)) {
        // For outputs the hops come before the sink line, whereas inputs print the driver line
        // before the hops.
        write_hops(lists, sink, timing_hops);
        write_end(file, vesk_iterm_full_name(sink, false), sink->get_my_node());
        std::fprintf(file, "\n");
      }
      std::fprintf(file, "  }\n");
    }
  }
  std::fprintf(file, "}\n");
  std::fclose(file);
}

std::string vesk_get_gid_string(unsigned gid) {
  const DYGR_DIE_INFO* die = vesk_get_die_info();
  // NO_GID is checked first, so it never reaches the die's name lookup.
  return gid == NO_GID || !die ? "?" : die->get_location_name(gid);
}

std::string vesk_get_gid_type_string(unsigned gid) {
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  if (!device || !device->get_die_info()) return "?";
  const DYGR_ROUTE_INFO* route_info = device->get_die_info()->get_route_info();
  const DYGR_PLACE_INFO* place_info = device->get_die_info()->get_place_info();
  VESK_ASSERT(route_info);
  VESK_ASSERT(place_info);
  const VIMO::UTIL vimo(device);
  // In-routing registers are classified first: a LAB one by its type code, and any other by
  // whether its element is a LEIM.
  if (vimo.is_vimo(gid, route_info, place_info)) {
    if (vimo.is_lab_vimo(gid, place_info)) {
      switch (vimo.get_lab_vimo_type(gid)) {
        case 0:
          return "lab-vimo-sclr";
        case 1:
          return "lab-vimo-cen";
        case 2:
          return "lab-vimo-carry";
        default:
          return "unknown";
      }
    }
    int kind = 0;
    // The element kind comes from the route info for negative gids and from the place info
    // otherwise; it stays 0 when neither has the gid, which reads as dim-vimo.
    if (static_cast<int>(gid) < 0) {
      if (const DYGR_ROUTE_ELEMENT* element = route_info->get_route_element(gid)) kind = element->get_element_enum();
    } else if (const DYGR_PLACE_BLOCK* block = place_info->get_place_block(gid)) {
      kind = block->get_element_enum();
    }
    return kind == DEV_ELEMENT_LAB_LEIM ? "leim-vimo" : "dim-vimo";
  }
  if (gid == NO_GID) return "unkown";
  // Ordinary ids are split by their sign as int, the same rule the other location lookups use.
  return static_cast<int>(gid) < 0 ? "router-id" : "placer-id";
}
