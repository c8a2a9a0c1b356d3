/*
 * Prints one atom as level-2 debug lines through vesk_show_line: its inputs with their sources and
 * timing-node ids, its outputs with fanout counts and timing nodes, its fanout loads, its location
 * name, a terminal's name and its LUT mask. The full view first maps each input terminal to its
 * timing node by walking the atom's timing cell, then looks up each output's node directly; -1
 * marks a terminal with no node or a missing timing netlist. The by-id forms go through
 * vesk_show_by_id, which prints "Not Found" for an unknown id. The location and name forms print
 * nothing unless VESK_DESIGN::Get() returns a design.
 */
#include "diag/vesk_show_atom.h"

#include <map>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_lutmask.h"
#include "cut/cut_lcell_util.h"
#include "diag/vesk_lookup.h"
#include "diag/vesk_show_common.h"
#include "h/vesk_design.h"
#include "tdb/tdb_netlist.h"

namespace {

// The timing node of each input terminal of the atom's timing cell.
std::map<const CDB_ATOM_ITERM*, int> input_nodes(const TDB_NETLIST* tdb, const CDB_ATOM_NODE* atom) {
  std::map<const CDB_ATOM_ITERM*, int> nodes;
  // Without a timing netlist, or without a cell for the atom's id, the map stays empty, so every
  // input later shows tdb_node_id -1.
  const TDB_NETLIST_CELL* cell = tdb ? tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id())) : nullptr;
  if (!cell) return nodes;
  // Only nodes that exist and carry an input terminal are kept, keyed by terminal so the print
  // loop can look up each of the atom's inputs.
  for (int id : cell->input_ids())
    if (const TDB_NODE* node = tdb->get_node(id); node && node->get_iterm()) nodes[node->get_iterm()] = id;
  return nodes;
}

}  // namespace

void vesk_show_atom(CDB_ATOM_NODE* atom) {
  if (!atom) return;
  // The position comes from the location index, so a placed atom shows its block's or routing
  // element's x and y, and an unplaced one shows its estimate.
  vesk_show_atom_heading(atom, vesk_atom_xy_by_index(atom));
  const TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  const std::map<const CDB_ATOM_ITERM*, int> nodes = input_nodes(tdb, atom);
  vesk_show_line("  Iterms {");
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    // An input with no entry in the map prints -1, the same as when the timing netlist is absent.
    const auto node = nodes.find(iterm);
    vesk_show_line("    %s  src: %d tdb_node_id: %d", vesk_term_name(iterm), vesk_source_id(iterm),
                   node == nodes.end() ? -1 : node->second);
  }
  vesk_show_line("  }");
  vesk_show_line("  Oterms {");
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    // Outputs are looked up one at a time from the netlist rather than through the cell map built
    // for the inputs.
    const TDB_NODE* node = tdb ? tdb->get_tdb_node_from_oterm(oterm) : nullptr;
    vesk_show_line("    %s  num_fanout: %d tdb_node_id: %d", vesk_term_name(oterm),
                   oterm->get_number_of_local_fanouts(false), node ? node->get_id() : -1);
  }
  vesk_show_line("  }");
  vesk_show_line("}");
}

void vesk_show_atom_by_id(unsigned id) { vesk_show_by_id(id, vesk_show_atom); }

void vesk_show_atom_fanout(CDB_ATOM_NODE* atom, bool without_port_names) {
  if (!atom) return;
  // Uses the estimate, which reads -1, -1 outside a call.
  vesk_show_atom_heading(atom, vesk_atom_xy_by_estimate(atom));
  vesk_show_line("  Oterms {");
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    // Both counts print whatever the flag is, so the loads listed below may match either the local
    // count or the flattened count.
    vesk_show_line("    %s  local_fanout: %d flatten_fanout: %d {", oterm->get_wysiwyg_port_name(),
                   oterm->get_number_of_local_fanouts(false), oterm->count_flatten_fanouts());
    for (const CDB_ATOM_ITERM* load =
             oterm->get_first_fanout(without_port_names ? CDB_TRAVERSE::LOCAL : CDB_TRAVERSE::FLATTEN);
         load; load = load->get_next_fanout(3))
      vesk_show_line("      %d (%s)", static_cast<int>(load->get_my_node()->get_id()),
                     without_port_names ? std::string("-") : load->get_wysiwyg_port_name());
    vesk_show_line("    }");
  }
  vesk_show_line("  }");
  vesk_show_line("}");
}

void vesk_show_atom_fanout_by_id(unsigned id, bool without_port_names) {
  vesk_show_by_id(id, [without_port_names](CDB_ATOM_NODE* atom) { vesk_show_atom_fanout(atom, without_port_names); });
}

void vesk_show_atom_location(CDB_ATOM_NODE* atom) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // An atom without a location index prints nothing, rather than asking the design for a name for
  // CDB_ATOM_NO_LOCATION.
  if (!design || !atom || atom->get_location_index() == CDB_ATOM_NO_LOCATION) return;
  vesk_show_line("%s", design->get_location_name(static_cast<int>(atom->get_location_index())));
}

void vesk_show_iterm_name(CDB_ATOM_ITERM* iterm) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design && iterm) vesk_show_line("iterm name: %s\n", design->get_iterm_name(iterm));
}

void vesk_show_oterm_name(CDB_ATOM_OTERM* oterm) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design && oterm) vesk_show_line("oterm name: %s\n", design->get_oterm_name(oterm));
}

void vesk_show_lutmask(CDB_ATOM_NODE* atom) {
  if (!atom) return;
  // The mask is always rendered at CDB_LUTMASK::max_num_inputs inputs, whatever the atom's own
  // input count.
  vesk_show_line("LUTMASK: %s",
                 CDB_LUTMASK::get_string_value(CUT_LCELL_UTIL::get_lutmask(atom), CDB_LUTMASK::max_num_inputs));
}
