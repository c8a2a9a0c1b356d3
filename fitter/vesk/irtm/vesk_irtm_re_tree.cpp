/*
 * Builds the routing-element tree of a net on demand and keeps its nodes in the engine's store.
 * get_leaf asks for a sink's leaf, and build_net_tree makes the net's source node once.
 * add_sink_path then threads each sink from its leaf, through the slot nodes of its routed hop
 * chain, up to that source, reusing any slot node an earlier sink made. Source nodes live in
 * m_src_nodes, slot nodes in m_re_map by global id and leaves in m_iterm_map by terminal;
 * clear_re_tree frees all three, since a node never frees its children.
 */
#include "irtm/vesk_irtm_re_tree.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_util.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_re_hop.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
const char* prefix(bool indent) { return indent ? "---+ " : ""; }

}  // namespace

// --- nodes

RE_LEAF* RE_NODE::cast_to_leaf() {
  VESK_ASSERT(is_leaf());
  return static_cast<RE_LEAF*>(this);
}

const std::list<RE_NODE*>& RE_NODE::get_children() const { MSG_INTERNAL_ERROR::report("0", "VESK", __FILE__, __LINE__); }

void RE_LEAF::print(bool indent) const {
  const CDB_ATOM_NODE* atom = m_iterm->get_my_node();
  vesk_print_message(2, "%s", vesk_format("%sIterm:  %u (%s) -- (%d) %s", prefix(indent), atom->get_location_index(),
                                          util()->location_text(atom->get_location_index()).c_str(),
                                          atom->get_id(), IRTM_UTIL::iterm_text(m_iterm, true).c_str())
                                  .c_str());
}

unsigned RE_NON_TERMINAL::get_gid() const {
  VESK_ASSERT(is_slot());
  return boost::get<unsigned>(m_value);
}

CDB_ATOM_OTERM* RE_NON_TERMINAL::get_oterm() const {
  VESK_ASSERT(is_src());
  return boost::get<CDB_ATOM_OTERM*>(m_value);
}

// A node can have only one parent. m_num_leaves counts only direct leaf children, not the leaves
// under child slots.
void RE_NON_TERMINAL::add_child(RE_NODE* child) {
  VESK_ASSERT(!child->m_parent);
  m_children.push_back(child);
  child->m_parent = this;
  if (child->is_leaf()) ++m_num_leaves;
}

void RE_NON_TERMINAL::print(bool indent) const {
  std::string line;
  if (is_slot()) {
    line = vesk_format("%sVimo:  nc=%-3d  %u (%s)", prefix(indent), get_num_children(), get_gid(),
                       util()->location_text(get_gid()).c_str());
  } else {
    const CDB_ATOM_NODE* atom = get_oterm()->get_my_node();
    line = vesk_format("%sOterm: nc=%3d  %u (%s) -- (%d) %s", prefix(indent), get_num_children(),
                       atom->get_location_index(), util()->location_text(atom->get_location_index()).c_str(),
                       atom->get_id(), IRTM_UTIL::oterm_text(get_oterm(), true).c_str());
  }
  vesk_print_message(2, "%s", line.c_str());
}

void RE_NON_TERMINAL::print_tree() const {
  print(false);
  for (const RE_NODE* child : m_children) child->print(true);
}

// Recurses into each slot child, so the leaves of the whole subtree come out depth first; any
// non-leaf child must be a slot.
void vesk_irtm_collect_leaves(const RE_NODE* slot, std::vector<CDB_ATOM_ITERM*>& out) {
  for (RE_NODE* child : slot->get_children()) {
    if (child->is_leaf()) {
      out.push_back(child->cast_to_leaf()->get_iterm());
      continue;
    }
    VESK_ASSERT(child->is_slot());
    vesk_irtm_collect_leaves(child, out);
  }
}

// --- the engine's store

RE_NON_TERMINAL* IRTM_ENGINE::create_src_node(CDB_ATOM_OTERM* oterm) {
  // find_src_node searches this list in order, so each lookup is one pass over all source nodes.
  m_src_nodes.push_back(std::make_unique<RE_NON_TERMINAL>(oterm));
  return m_src_nodes.back().get();
}

// Asserts there is only one slot node per global id; clear_re_tree deletes it.
RE_NON_TERMINAL* IRTM_ENGINE::create_slot_node(unsigned re_gid, int hop) {
  VESK_ASSERT(!m_re_map.contains(re_gid));
  RE_NON_TERMINAL* node = new RE_NON_TERMINAL(re_gid, hop);
  m_re_map.insert(re_gid, node);
  return node;
}

// A sink terminal gets at most one leaf.
RE_LEAF* IRTM_ENGINE::create_leaf_node(CDB_ATOM_ITERM* iterm) {
  VESK_ASSERT(!m_iterm_map.contains(iterm));
  RE_LEAF* leaf = new RE_LEAF(iterm);
  m_iterm_map.insert(iterm, leaf);
  return leaf;
}

RE_NON_TERMINAL* IRTM_ENGINE::find_src_node(const CDB_ATOM_OTERM* oterm) const {
  for (const std::unique_ptr<RE_NON_TERMINAL>& node : m_src_nodes) {
    VESK_ASSERT(node->is_src());
    if (node->get_oterm() == oterm) return node.get();
  }
  return nullptr;
}

RE_NON_TERMINAL* IRTM_ENGINE::find_slot_node(unsigned gid) const {
  auto it = m_re_map.find(gid);
  return it == m_re_map.end() ? nullptr : it->second;
}

// Slot nodes and leaves are raw pointers held in the maps, so they are deleted here before the
// maps are cleared.
void IRTM_ENGINE::clear_re_tree() {
  m_src_nodes.clear();
  for (auto& [gid, node] : m_re_map) delete node;
  m_re_map.clear();
  for (auto& [iterm, leaf] : m_iterm_map) delete leaf;
  m_iterm_map.clear();
}

// Returns one of three things: the leaf when it joined an existing LAB slot, the existing slot
// node the walk hooked onto, or otherwise the top of the new chain, which then hangs from the
// source node. build_net_tree must have made that source node first.
RE_NODE* IRTM_ENGINE::add_sink_path(CDB_ATOM_OTERM* src, CDB_ATOM_ITERM* sink, bool with_routing_slots) {
  const TDB_RE_HOP_MANAGER& hops = m_tdb_api->m_tdb_netlist->get_re_hop_manager();
  const int hop = hops.get_re_hop_for_iterm(sink);
  const unsigned src_gid = src->get_my_node()->get_location_index();
  CDB_ATOM_NODE* sink_atom = sink->get_my_node();
  const unsigned sink_gid = sink_atom->get_location_index();
  RE_NODE* child = create_leaf_node(sink);
  // When the source itself sits on a LAB slot, no walk is made and the leaf hangs directly from
  // the source node.
  if (util()->is_lab_vimo_gid(src_gid)) {
    // A LAB-level slot register feeds the LAB controls of its own LAB directly.
    if (sink_atom->is_ff()) {
      const IRTM_FF* ff = find_ff(sink_atom);
      VESK_ASSERT(ff != nullptr);
      const int port = sink->get_port_type();
      if (port != DB_SCLR && port != DB_ENA) VESK_ASSERT(0);
      const unsigned oterm_re_gid = src_gid;
      VESK_ASSERT(oterm_re_gid == util()->get_lab_vimo_gid(sink));
    }
  } else if (hop != TDB_RE_HOP_MANAGER::INVALID_ID) {
    bool walk = true;
    // A LAB-control sink goes under its LAB's slot node. If that node exists, only the leaf is
    // added. Otherwise the new slot heads the chain, and the hop walk runs only when routing slots
    // were asked for.
    if (IRTM_UTIL::is_lab_control_sink(sink)) {
      const unsigned lab_vimo_gid = util()->get_lab_vimo_gid(sink);
      VESK_ASSERT(lab_vimo_gid != IRTM_NO_GID);
      if (RE_NON_TERMINAL* node = find_slot_node(lab_vimo_gid)) {
        VESK_ASSERT(node->is_slot());
        node->add_child(child);
        return child;
      }
      RE_NON_TERMINAL* slot = create_slot_node(lab_vimo_gid, hop);
      slot->add_child(child);
      child = slot;
      walk = with_routing_slots;
    }
    const bool sink_on_lab_slot = util()->is_lab_vimo_gid(sink_gid);
    // examined stays 0 across skipped hops, so the walk passes over every hop until one lies at
    // the sink's own location, unless the sink is on a LAB slot.
    int examined = 0;
    for (int h = hop; walk && h != TDB_RE_HOP_MANAGER::INVALID_ID; h = hops.get_parent(h)) {
      const unsigned d = hops.get_gid(h);
      // Reaching the source's location ends the walk, except on the first hop.
      if (h != hop && d == src_gid) break;
      if (examined == 0 && d != sink_gid && !sink_on_lab_slot) continue;
      // Each slot location on the way, other than the sink's own, becomes a new slot node, and the
      // chain built so far becomes its child.
      if (d != sink_gid && util()->is_vimo_gid(d)) {
        if (RE_NON_TERMINAL* node = find_slot_node(d)) {
          // The rest of the path is in the tree already.
          node->add_child(child);
          return node;
        }
        RE_NON_TERMINAL* slot = create_slot_node(d, h);
        slot->add_child(child);
        child = slot;
      }
      ++examined;
    }
  }
  if (!child->get_parent()) {
    RE_NON_TERMINAL* src_node = find_src_node(src);
    VESK_ASSERT(src_node != nullptr);
    VESK_ASSERT(src_node->is_src());
    src_node->add_child(child);
  }
  return child;
}

RE_NON_TERMINAL* IRTM_ENGINE::build_net_tree(CDB_ATOM_OTERM* oterm) {
  // A net already built is returned as it is, so each tree is built once until clear_re_tree.
  if (RE_NON_TERMINAL* node = find_src_node(oterm)) return node;
  std::vector<CDB_ATOM_ITERM*> sinks;
  for (CDB_ATOM_ITERM* iterm : oterm->fanout(CDB_TRAVERSE::FLATTEN)) sinks.push_back(iterm);
  RE_NON_TERMINAL* src = create_src_node(oterm);
  for (CDB_ATOM_ITERM* iterm : sinks) {
    const RE_NODE* node = add_sink_path(oterm, iterm, true);
    VESK_ASSERT(node);
  }
  return src;
}

RE_LEAF* IRTM_ENGINE::get_leaf(CDB_ATOM_ITERM* iterm) {
  // Returns null when the terminal or its driving output is missing, or when the tree gave the
  // terminal no leaf.
  if (!iterm || !iterm->get_source()) return nullptr;
  build_net_tree(iterm->get_source());
  auto it = m_iterm_map.find(iterm);
  return it == m_iterm_map.end() ? nullptr : it->second;
}
