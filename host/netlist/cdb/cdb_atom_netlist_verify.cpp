// Consistency check of a netlist, run by tests after every edit sequence.
#include <set>
#include <utility>

#include "cdb/cdb_atom_netlist.h"

namespace {

// Stores the message, prefixed with the atom id when one is given, and returns false so each check
// can return its result.
bool fail(std::string& why, const std::string& text, const CDB_ATOM_NODE* node = nullptr) {
  why = node ? "atom " + std::to_string(node->get_id()) + ": " + text : text;
  return false;
}

}  // namespace

// Checks into a local string, so `why` changes only on failure.
bool CDB_ATOM_NETLIST::verify(std::string* why) const {
  std::string text;
  const bool ok = verify_local(text);
  if (!ok && why) *why = text;
  return ok;
}

bool CDB_ATOM_NETLIST::verify_local(std::string& why) const {
  // Only the root holds the id table; a live entry must sit at its own id.
  if (m_root == this) {
    for (size_t id = 0; id < m_atoms_by_id.size(); ++id) {
      const CDB_ATOM_NODE* node = m_atoms_by_id[id];
      if (node && (!node->m_alive || node->m_id != id)) return fail(why, "id table entry is stale", node);
    }
  }
  int count = 0;
  int connected_loads = 0;
  int listed_loads = 0;
  const CDB_ATOM_NODE* prev = nullptr;
  // Walks the live atoms of this netlist, checking the back links and the strictly rising ids that
  // link keeps.
  for (const CDB_ATOM_NODE* node = m_first; node; prev = node, node = node->m_next_in_list) {
    ++count;
    if (node->m_prev_in_list != prev) return fail(why, "node list is broken", node);
    if (prev && prev->m_id >= node->m_id) return fail(why, "node list is not in id order", node);
    if (node->m_parent != this || !node->m_alive) return fail(why, "listed in the wrong netlist", node);
    if (get_atom_by_id(node->m_id) != node) return fail(why, "missing from the id table", node);

    // Holds (port type, index) pairs; cleared and reused for the outputs.
    std::set<std::pair<int, unsigned>> seen;
    for (int slot = 0; slot < node->get_input_count(); ++slot) {
      const CDB_ATOM_ITERM* iterm = node->m_inputs[static_cast<size_t>(slot)];
      if (!iterm) {
        // Slots before m_ordered_input_count are fixed positions that may be empty; every slot
        // after them must hold a terminal.
        if (slot >= node->m_ordered_input_count) return fail(why, "empty unordered input slot", node);
        continue;
      }
      if (iterm->m_node != node) return fail(why, "input terminal of another atom", node);
      if (!seen.emplace(iterm->m_type, iterm->m_index).second) return fail(why, "two inputs share a port", node);
      // An ordered input must sit at the position its type maps to and have index 0.
      if (slot < node->m_ordered_input_count &&
          (node->get_ordered_input_position(iterm->m_type) != slot || iterm->m_index != 0))
        return fail(why, "ordered input in the wrong slot", node);
      if (iterm->m_constant && iterm->m_source) return fail(why, "constant input with a driver", node);
      if (iterm->m_equivalent && iterm->m_equivalent->m_equivalent != iterm)
        return fail(why, "one-sided hierarchy boundary", node);
      if (const CDB_ATOM_OTERM* source = iterm->m_source) {
        ++connected_loads;
        const CDB_ATOM_NODE* driver = source->m_node;
        // A driver must be in this same netlist; a crossing between levels is a pair of hierarchy
        // equivalents instead.
        if (!driver || driver->m_parent != this || !driver->m_alive)
          return fail(why, "driver is not a live atom of this netlist", node);
      }
    }
    seen.clear();
    for (const CDB_ATOM_OTERM* oterm : node->oterms()) {
      if (oterm->m_node != node) return fail(why, "output terminal of another atom", node);
      if (!seen.emplace(oterm->m_type, oterm->m_index).second) return fail(why, "two outputs share a port", node);
      if (oterm->m_equivalent && oterm->m_equivalent->m_equivalent != oterm)
        return fail(why, "one-sided hierarchy boundary", node);
      int loads = 0;
      const CDB_ATOM_ITERM* previous = nullptr;
      for (const CDB_ATOM_ITERM* load = oterm->m_first_fanout; load; previous = load, load = load->m_next_fanout) {
        // Failing as soon as the count is passed also stops a cyclic fanout list from looping
        // forever.
        if (++loads > oterm->m_fanout_count) return fail(why, "fanout list longer than its count", node);
        if (load->m_source != oterm || load->m_prev_fanout != previous)
          return fail(why, "fanout list is broken", node);
        if (!load->m_node || load->m_node->m_parent != this || !load->m_node->m_alive)
          return fail(why, "load is not a live atom of this netlist", node);
      }
      // After the walk `previous` is the last load, which must be the stored tail.
      if (loads != oterm->m_fanout_count || oterm->m_last_fanout != previous)
        return fail(why, "fanout count or tail is wrong", node);
      listed_loads += loads;
    }
    if (node->m_child) {
      if (node->m_child->m_owner != node || node->m_child->m_root != m_root)
        return fail(why, "child netlist is not owned by its black box", node);
      // A child is checked in full before the parent's walk goes on, and its message is passed up
      // unchanged.
      if (!node->m_child->verify_local(why)) return false;
    }
  }
  if (prev != m_last || count != m_size) return fail(why, "node list tail or size is wrong");
  // Every driven input is listed by its driver (each listed load names it).
  if (connected_loads != listed_loads) return fail(why, "an input is missing from its driver's fanout");
  // Deleted atoms are not in the node list, so the arena is searched for them; they must keep no
  // connection on either side.
  for (const CDB_ATOM_NODE& node : m_arena) {
    if (node.m_alive) continue;
    for (const CDB_ATOM_ITERM* iterm : node.iterms())
      if (iterm->m_source) return fail(why, "deleted atom still has a driven input", &node);
    for (const CDB_ATOM_OTERM* oterm : node.oterms())
      if (oterm->m_first_fanout) return fail(why, "deleted atom still drives loads", &node);
  }
  return true;
}
