/*
 * Core edits of an atom netlist hierarchy: creating, deleting and restoring atoms while keeping
 * each netlist's id-ordered node list and the root's id table in step, and making and breaking
 * connections with the notifier told of each change. A deleted atom leaves the list and the table
 * but stays in its arena. A black box's inner atoms are marked when deleted with it, so restoring
 * the box brings them back.
 */
#include "cdb/cdb_atom_netlist.h"

#include "cdb/cdb_atom_notifier.h"
#include "cdb/cdb_constraints_mgr.h"
#include "msg/msg.h"

CDB_ATOM_NETLIST::CDB_ATOM_NETLIST() : m_root(this) {}

// A child netlist takes its owner's root, so the owner must already sit in a netlist.
CDB_ATOM_NETLIST::CDB_ATOM_NETLIST(CDB_ATOM_NODE* owner)
    : m_owner(owner), m_root(owner->get_parent_netlist()->m_root) {}

CDB_ATOM_NETLIST::~CDB_ATOM_NETLIST() {
  // Links cross levels of the hierarchy; the root clears them all first.
  if (m_root == this) drop_all_links();
}

// Clears every source, fanout and equivalent link here and in the child netlists, deleted atoms
// included, so any terminal destructor run afterwards has nothing on another level to unlink.
void CDB_ATOM_NETLIST::drop_all_links() {
  for (CDB_ATOM_NODE& node : m_arena) {
    for (CDB_ATOM_ITERM* iterm : node.m_inputs) {
      if (!iterm) continue;
      iterm->m_source = nullptr;
      iterm->m_prev_fanout = iterm->m_next_fanout = nullptr;
      iterm->m_equivalent = nullptr;
    }
    for (CDB_ATOM_OTERM* oterm : node.m_outputs) {
      if (!oterm) continue;
      oterm->m_first_fanout = oterm->m_last_fanout = nullptr;
      oterm->m_fanout_count = 0;
      oterm->m_equivalent = nullptr;
    }
    if (node.m_child) node.m_child->drop_all_links();
  }
}

CDB_ATOM_NODE* CDB_ATOM_NETLIST::create_node(CDB_ATOM_BASIC_TYPE type, const std::string& name) {
  // The id is the root table's size, and the table is never shortened, so ids are unique across
  // the hierarchy and never reused. The deque arena keeps each atom's address stable as atoms are
  // added.
  const auto id = static_cast<unsigned>(m_root->m_atoms_by_id.size());
  CDB_ATOM_NODE* node = &m_arena.emplace_back(this, id, type, name);
  m_root->m_atoms_by_id.push_back(node);
  link(node);
  CDB_ATOM_NODE::get_notifier().m_atom_created(*node);
  return node;
}

void CDB_ATOM_NETLIST::delete_atom_now(CDB_ATOM_NODE* node) {
  MSG_ASSERT(node->m_parent == this && node->m_alive, "CDB");
  if (CDB_ATOM_NETLIST* child = node->m_child.get()) {
    // Each inner atom is marked after its own deletion, which tells restore_node it went with its
    // owner and was not deleted on its own.
    for (CDB_ATOM_NODE* inner = child->m_first; inner;) {
      CDB_ATOM_NODE* next = inner->m_next_in_list;
      child->delete_atom_now(inner);
      inner->m_deleted_with_owner = true;
      inner = next;
    }
  }
  for (CDB_ATOM_ITERM* iterm : node->iterms()) disconnect(iterm);
  // disconnect removes the head load each time, so the loop ends when the fanout list is empty.
  for (CDB_ATOM_OTERM* oterm : node->oterms())
    while (oterm->m_first_fanout) disconnect(oterm->m_first_fanout);
  CDB_ATOM_NOTIFIER& notifier = CDB_ATOM_NODE::get_notifier();
  // These signals fire before unlink, while the atom is still in the node list.
  for (CDB_ATOM_OTERM* oterm : node->oterms()) notifier.m_oterm_deleted(*node, *oterm);
  notifier.m_atom_deleted(*node);
  unlink(node);
  m_root->m_atoms_by_id[node->m_id] = nullptr;
  node->m_flagged_for_removal = false;
}

void CDB_ATOM_NETLIST::restore_node(CDB_ATOM_NODE* node) {
  MSG_ASSERT(node->m_parent == this && !node->m_alive, "CDB");
  link(node);
  m_root->m_atoms_by_id[node->m_id] = node;
  CDB_ATOM_NODE::get_notifier().m_atom_created(*node);
  node->m_deleted_with_owner = false;
  // The black box's contents come back, not atoms deleted inside it before.
  if (CDB_ATOM_NETLIST* child = node->m_child.get()) {
    // Recursive: a restored inner black box brings back its own marked atoms too.
    for (CDB_ATOM_NODE& inner : child->m_arena)
      if (inner.m_deleted_with_owner) child->restore_node(&inner);
  }
}

void CDB_ATOM_NETLIST::flag_for_removal(CDB_ATOM_NODE* node) {
  delete_atom_now(node);
  node->m_flagged_for_removal = true;
}

void CDB_ATOM_NETLIST::remove_flagged_nodes() {
  for (CDB_ATOM_NODE& node : m_arena) {
    node.m_flagged_for_removal = false;
    if (node.m_child) node.m_child->remove_flagged_nodes();
  }
}

CDB_ATOM_NODE* CDB_ATOM_NETLIST::get_atom_by_id(unsigned id) const {
  const auto& table = m_root->m_atoms_by_id;
  return id < table.size() ? table[id] : nullptr;
}

int CDB_ATOM_NETLIST::size(int traversal) const {
  int count = m_size;
  // Only black boxes can add atoms, so the walk skips the rest, and each child counts its own
  // children in turn.
  if (traversal != CDB_TRAVERSE::LOCAL)
    for (auto it = begin_raw_node_list(true); it != end_raw_node_list(); ++it)
      if ((*it)->m_child) count += (*it)->m_child->size(traversal);
  return count;
}

CDB_ATOM_NETLIST::ATOM_RANGE CDB_ATOM_NETLIST::nodes(int traversal) const {
  return ATOM_RANGE{begin_node_list(traversal), end_node_list()};
}

CDB_ATOM_ITERATOR<0> CDB_ATOM_NETLIST::begin_node_list(int traversal) const {
  return CDB_ATOM_ITERATOR<0>(this, traversal != CDB_TRAVERSE::LOCAL);
}

CDB_ATOM_ITERATOR<0> CDB_ATOM_NETLIST::end_node_list() const { return CDB_ATOM_ITERATOR<0>(); }

void CDB_ATOM_NETLIST::connect(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  connect_before(oterm, iterm, nullptr);
}

void CDB_ATOM_NETLIST::connect_before(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM* before) {
  MSG_ASSERT(!before || before->m_source == oterm, "CDB");
  MSG_ASSERT(oterm->m_node && oterm->m_node->m_parent == this && oterm->m_node->m_alive, "CDB");
  MSG_ASSERT(iterm->m_node && iterm->m_node->m_parent == this && iterm->m_node->m_alive, "CDB");
  // Reconnecting to the same driver keeps the present fanout position, even if `before` names
  // another, and fires no signal.
  if (iterm->m_source == oterm) return;
  if (iterm->m_source) iterm->m_source->unlink_load(iterm);
  iterm->m_constant = false;
  oterm->insert_load_before(iterm, before);
  CDB_ATOM_NODE::get_notifier().m_connection_changed(*iterm->m_node, *iterm);
}

void CDB_ATOM_NETLIST::disconnect(CDB_ATOM_ITERM* iterm) {
  if (!iterm->m_source) return;
  MSG_ASSERT(iterm->m_node && iterm->m_node->m_parent == this, "CDB");
  iterm->m_source->unlink_load(iterm);
  CDB_ATOM_NODE::get_notifier().m_connection_changed(*iterm->m_node, *iterm);
}

void CDB_ATOM_NETLIST::set_hier_equivalent(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm) {
  CDB_ATOM_NODE* inode = iterm->m_node;
  CDB_ATOM_NODE* onode = oterm->m_node;
  MSG_ASSERT(inode && onode, "CDB");
  // Example: an input of black box B paired with an output inside B's netlist gives
  // into_black_box. An output of B paired with an input inside B's netlist gives out_of_black_box.
  const bool into_black_box = onode->m_parent->m_owner == inode;  // black-box input
  const bool out_of_black_box = inode->m_parent->m_owner == onode;  // black-box output
  MSG_ASSERT(into_black_box || out_of_black_box, "CDB");
  // Old partners lose their back pointers first, so no boundary stays one-sided.
  if (iterm->m_equivalent) iterm->m_equivalent->m_equivalent = nullptr;
  if (oterm->m_equivalent) oterm->m_equivalent->m_equivalent = nullptr;
  iterm->m_equivalent = oterm;
  oterm->m_equivalent = iterm;
}

void CDB_ATOM_NETLIST::link(CDB_ATOM_NODE* node) {
  // Creation appends; a restored atom goes back to its place in id order.
  CDB_ATOM_NODE* after = m_last;
  while (after && after->m_id > node->m_id) after = after->m_prev_in_list;
  // Example: with ids 1, 3 and 7 listed, restoring 5 walks back from 7 to 3, so 5 goes between 3
  // and 7. A new atom has the largest id and stays at the tail.
  CDB_ATOM_NODE* before = after ? after->m_next_in_list : m_first;
  node->m_prev_in_list = after;
  node->m_next_in_list = before;
  (after ? after->m_next_in_list : m_first) = node;
  (before ? before->m_prev_in_list : m_last) = node;
  node->m_alive = true;
  ++m_size;
}

// At either end of the list, m_first or m_last takes the neighbour's place.
void CDB_ATOM_NETLIST::unlink(CDB_ATOM_NODE* node) {
  (node->m_prev_in_list ? node->m_prev_in_list->m_next_in_list : m_first) = node->m_next_in_list;
  (node->m_next_in_list ? node->m_next_in_list->m_prev_in_list : m_last) = node->m_prev_in_list;
  node->m_prev_in_list = node->m_next_in_list = nullptr;
  node->m_alive = false;
  --m_size;
}
