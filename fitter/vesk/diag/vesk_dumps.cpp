/*
 * Writes the host's databases to text files for a debugger and prints what was written. Numbered
 * dumps share `write_numbered_file`, which increments its counter before formatting, so their
 * numbers start at 1. The two routing dumps share `s_routing_dumps` with a post-increment, so they
 * start at 0 and draw from one sequence. Each dump returns quietly when its database is absent.
 * The atom netlist dump is the exception: it says which lookup failed.
 */
#include "diag/vesk_dumps.h"

#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_atom_dumper.h"
#include "dev/dbcm_bundle.h"
#include "diag/vesk_lookup.h"
#include "diag/vesk_show_common.h"
#include "diag/vesk_show_lab.h"
#include "diag/vesk_verilog.h"
#include "fio/fio.h"
#include "fio/fio_stream.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "redb/cdb_re_routing.h"
#include "tdb/tdb_netlist.h"
#include "u2b2/u2b2.h"
#include "zcu/cdb_db_entries.h"

namespace {

// Process-wide; counted at load from 0 and never reset.
int s_lab_dumps = 0;
int s_tdb_graph_dumps = 0;
int s_clock_skew_dumps = 0;
int s_routing_dumps = 0;  // both routing dumps
unsigned s_port_map_dumps = 0;

// Counts `counter` up, and writes and reports the file it numbers.
template <class WRITE>
void write_numbered_file(const char* format, int& counter, WRITE write) {
  // The pre-increment makes the first file number 1, and the number is spent even when the open
  // fails.
  const std::string name = vesk_format(format, ++counter);
  FILE* file = vesk_open_debug_file(name, "w");
  // On an open failure nothing is written and nothing more is reported here.
  if (!file) return;
  // The writer runs before the report line and before the close.
  write(file);
  vesk_show_line("Wrote file %s", name);
  std::fclose(file);
}

}  // namespace

void vesk_dump_atom_netlist(const char* path) {
  CDB_CHIP_DB_ENTRY* chip = vesk_get_chip_db();
  if (!chip) {
    vesk_show_line("Cannot get CHIP_DB");
    return;
  }
  const CDB_ATOM_NETLIST* netlist = chip->get_atom_netlist();
  if (!netlist) {
    vesk_show_line("Cannot get ATOM_NETLIST");
    return;
  }
  const FIO_PATH file(path);
  if (!CUT_ATOM_DUMPER(chip).dump_atom_netlist(file.str(), netlist, true))
    vesk_show_line("Cannot write %s", file.str());
}

void vesk_dump_cdb_routing() {
  const CDB_CHIP_DB_ENTRY* chip = vesk_get_chip_db();
  const CDB_RE_ROUTING* routing = chip ? chip->get_routing() : nullptr;
  if (!routing) return;
  // Post-increment: the first routing dump is `_000`, and a CDB dump followed by a TDB dump gives
  // 000 and 001.
  const std::string name = vesk_format("vesk_cdb_routing_%03d.txt", s_routing_dumps++);
  vesk_show_line("Dumping CDB routing %s", name);
  std::tavrin_ofstream file;
  file.open(name.c_str());
  if (!file.is_open()) {
    vesk_show_line("Cannot open %s", name);
    return;
  }
  routing->debug_dump(file, CDB_RE_ROUTING_VIMO_SKIP{});
}

void vesk_dump_tdb_routing() {
  TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  // Before routing the timing netlist has no routing hops: nothing to dump.
  if (!tdb || tdb->get_re_hop_manager().get_num_hops() == 0) return;
  const std::string name = vesk_format("vesk_tdb_routing_%03d.txt", s_routing_dumps++);
  vesk_show_line("Dumping TDB RE_HOP to %s", name);
  if (!tdb->get_re_hop_manager().dump(FIO_PATH(name), tdb->get_re_hop_delays(), 2))
    vesk_show_line("Cannot open %s", name);
}

void vesk_dump_clock_skews() {
  const TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  if (!tdb) return;
  write_numbered_file("vesk_dump_clock_skews_%d.txt", s_clock_skew_dumps, [tdb](FILE* file) {
    // Scans every node id. Null ids and non-keepers are skipped, and each clock edge of a keeper
    // gives one line.
    for (int id = 0; id < tdb->get_node_count(); ++id) {
      const TDB_NODE* node = tdb->get_node(id);
      if (!node || !node->is_keeper()) continue;
      for (const TDB_EDGE* edge : node->clock_edges()) {
        // The four delays are printed in the order max rise, min rise, max fall, min fall.
        const TDB_4_DELAYS d = edge->get_4_delays();
        std::fprintf(file, "EDGE %d  Skews: %d %d %d %d  %s\n", edge->get_id(), d.max_rise, d.min_rise, d.max_fall,
                     d.min_fall, edge->get_src_node()->get_string_name(0).c_str());
      }
    }
  });
}

void vesk_dump_labs(bool with_slots) {
  const FMAIN_LAB_MANAGER* lab_mgr = vesk_placer_lab_mgr();
  if (!lab_mgr) return;
  write_numbered_file("dump_labs_%d.txt", s_lab_dumps, [lab_mgr, with_slots](FILE* file) {
    for (int lab = 0; lab < lab_mgr->num_labs(); ++lab)
      vesk_dump_lab(*lab_mgr, file, static_cast<unsigned>(lab), with_slots);
  });
}

void vesk_dump_tdb_graph() {
  const TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  if (!tdb) return;
  write_numbered_file("vesk_dump_tdb_graph_%d.txt", s_tdb_graph_dumps, [tdb](FILE* file) {
    // One line per non-null edge. A missing end prints id -1 and "NIL", and a source without fanin
    // edges is named "(dangling)".
    for (int id = 0; id < tdb->get_edge_count(); ++id) {
      const TDB_EDGE* edge = tdb->get_edge(id);
      if (!edge) continue;
      int src_id = -1, dst_id = -1;
      std::string src_name = "NIL", dst_name = "NIL";
      if (const TDB_NODE* src = edge->get_src_node()) {
        src_id = src->get_id();
        src_name = src->fanin_edges_empty() ? "(dangling)" : src->get_string_name(0);
      }
      if (const TDB_NODE* dst = edge->get_dst_node()) {
        dst_id = dst->get_id();
        dst_name = dst->get_string_name(0);
      }
      const TDB_4_DELAYS d = edge->get_4_delays();
      std::fprintf(file, "EDGE %-3d  delay: %d %d %d %d   (%d -> %d)  (%s -> %s)\n", id, d.max_rise, d.min_rise,
                   d.max_fall, d.min_fall, src_id, dst_id, src_name.c_str(), dst_name.c_str());
    }
  });
}

void vesk_dump_u2b2_mapping(unsigned which) {
  const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
  if (!bundle) return;
  const U2B2_PORT_MAP_DB* db = bundle->get_port_map_db();
  // The number is spent once per call, even when `which` is 0. Example: `which` 2 on the first
  // call writes only `vesk_u2b2_timing_001.txt`.
  const unsigned number = ++s_port_map_dumps;
  const auto dump = [&](const char* format, const char* title, int map_type) {
    char name[64];
    // The longest name these formats can produce, with a ten-digit number, stays under 64
    // characters.
    std::snprintf(name, sizeof name, format, number);
    vesk_show_line("%s", title);
    if (!db->debug_dump(name, map_type, bundle->get_device())) vesk_show_line("Cannot open %s", name);
  };
  if (which & 1) dump("vesk_u2b2_top_level_%03u.txt", "Dumping u2b2 TOP LEVEL port mapping", 1);
  if (which & 2) dump("vesk_u2b2_timing_%03u.txt", "Dumping u2b2 TIMING port mapping", 0);
}

void vesk_dump_verilog(CDB_ATOM_NODE* atom, unsigned depth, const char* tag) {
  // A null atom, or no running design, does nothing.
  if (!atom || !VESK_DESIGN::Get()) return;
  VESK_VERILOG dumper(atom, depth, -1);
  dumper.write(tag ? tag : "", "dbg", nullptr);
}
