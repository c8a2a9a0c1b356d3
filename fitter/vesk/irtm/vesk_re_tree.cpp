/*
 * Builds, for one driver at a time, a parent and child map over the hop ids of a routed-hop
 * manager. The map keeps only the root, the sink hops and the in-routing register slots where sink
 * chains meet, and the remaining methods answer queries on it. build clears both maps, so a tree
 * describes only the last driver built and must be rebuilt before querying another net. add_edge
 * keeps one parent per hop. is_leaf, is_root and get_gid raise internal errors when a hop's role
 * disagrees with what the manager reports.
 */
#include "irtm/vesk_re_tree.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"
#include "tdb/tdb_re_hop.h"

namespace {
void internal_error(const char* expression, int line) { MSG_INTERNAL_ERROR::report(expression, "VESK", __FILE__, line); }
}  // namespace

// Builds a new VIMO helper from the current device on each call and reads the design's route and
// place info.
bool vesk_is_vimo_gid(unsigned gid) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  return VIMO::UTIL(DMGR_UTILITY::get_current_device()).is_vimo(gid, design->m_route_info, design->m_place_info);
}

bool VESK_RE_TREE::build(const CDB_ATOM_OTERM* driver) {
  m_children.clear();
  m_parents.clear();
  const int root = m_root = m_hops->get_re_hop_for_oterm(driver);
  // With no root hop, the walk never meets the root, so chains link only to slots and never to a
  // root edge.
  const unsigned root_gid = root == TDB_RE_HOP_MANAGER::INVALID_ID ? ~0u : m_hops->get_gid(root);
  // The hop manager gives each sink its own chain; sinks whose routes share
  // a slot share the slot's node (the first hop seen on it), so a register
  // put there feeds every leaf below it.
  std::unordered_map<unsigned, int> slot_nodes;
  for (const CDB_ATOM_ITERM* load : driver->fanout(CDB_TRAVERSE::FLATTEN)) {
    int hop = m_hops->get_re_hop_for_iterm(load);
    if (hop == TDB_RE_HOP_MANAGER::INVALID_ID) continue;
    const unsigned sink_gid = m_hops->get_gid(hop);
    int kept = TDB_RE_HOP_MANAGER::INVALID_ID;
    // Walks each sink's chain upward; kept is the nearest retained hop below, starting at the sink
    // itself. For example, if two sinks pass slot G, the first adds G to sink1 and goes on to the
    // root, and the second finds G already known, adds G to sink2 and stops.
    for (; hop != TDB_RE_HOP_MANAGER::INVALID_ID; hop = m_hops->get_parent(hop)) {
      if (kept == TDB_RE_HOP_MANAGER::INVALID_ID) {
        kept = hop;
      } else if (hop == root) {
        add_edge(root, kept);
        break;
      } else {
        const unsigned gid = m_hops->get_gid(hop);
        // Hops on the root's or the sink's own element, and hops that are not slots, are passed
        // over and add no node.
        if (gid != root_gid && gid != sink_gid && vesk_is_vimo_gid(gid)) {
          const auto [node, first] = slot_nodes.emplace(gid, hop);
          add_edge(node->second, kept);
          if (!first) break;  // the rest of the way is in the tree already
          kept = hop;
        }
      }
    }
  }
  return true;
}

void VESK_RE_TREE::add_edge(int parent, int child) {
  if (parent == TDB_RE_HOP_MANAGER::INVALID_ID) internal_error("re_hop_id != ZGL::INVALID_ID", __LINE__);
  if (child == TDB_RE_HOP_MANAGER::INVALID_ID) internal_error("child_re_hop_id != ZGL::INVALID_ID", __LINE__);
  // A hop given a second parent is an internal error; build stops at a shared slot so that it does
  // not re-add the path above it.
  if (m_parents.count(child)) internal_error("0", __LINE__);
  m_children[parent].push_back(child);
  m_parents.emplace(child, parent);
}

bool VESK_RE_TREE::is_leaf(int hop) const {
  if (m_children.count(hop)) return false;
  // A childless hop must map to a sink; otherwise an internal error is raised.
  if (!m_hops->get_iterm_for_re_hop(hop)) internal_error("get_iterm(re_id)", __LINE__);
  return true;
}

bool VESK_RE_TREE::is_root(int hop) const {
  if (m_parents.count(hop)) return false;
  if (!m_hops->get_oterm_for_re_hop(hop)) internal_error("get_oterm(re_id)", __LINE__);
  return true;
}

int VESK_RE_TREE::get_parent(int hop) const {
  const auto it = m_parents.find(hop);
  return it == m_parents.end() ? TDB_RE_HOP_MANAGER::INVALID_ID : it->second;
}

const std::vector<int>& VESK_RE_TREE::get_children(int hop) const {
  // The static empty vector lets callers keep the returned reference for hops that have no
  // children.
  static const std::vector<int> none;
  const auto it = m_children.find(hop);
  return it == m_children.end() ? none : it->second;
}

void VESK_RE_TREE::collect_leaves(int hop, std::vector<int>& out) const {
  if (is_leaf(hop)) {
    out.push_back(hop);
    return;
  }
  for (const int child : get_children(hop)) collect_leaves(child, out);
}

unsigned VESK_RE_TREE::get_gid(int hop) const {
  if (is_leaf(hop) || is_root(hop)) internal_error("!is_leaf(re_id) && !is_root(re_id)", __LINE__);
  return m_hops->get_gid(hop);
}

CDB_ATOM_ITERM* VESK_RE_TREE::get_iterm(int hop) const {
  return const_cast<CDB_ATOM_ITERM*>(m_hops->get_iterm_for_re_hop(hop));
}

int VESK_RE_TREE::get_hop(const CDB_ATOM_ITERM* sink) const { return m_hops->get_re_hop_for_iterm(sink); }

bool VESK_RE_TREE::has_leaf(const CDB_ATOM_ITERM* sink) const {
  const int hop = get_hop(sink);
  // A leaf needs a parent and no children; a sink with no routed hop, or whose chain reached
  // neither the root nor a slot, is not a leaf.
  return hop != TDB_RE_HOP_MANAGER::INVALID_ID && m_parents.count(hop) && !m_children.count(hop);
}
