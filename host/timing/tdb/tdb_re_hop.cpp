/*
 * Stores routed paths as hop trees and converts their per-corner delays between float seconds and
 * integer picoseconds. The manager appends hops whose parent ids point toward the net's source,
 * and keeps two-way maps between hops and the iterms and oterms they stand for. The delays class
 * holds a separate per-corner table indexed by the same hop ids. The dump walks each sink's parent
 * chain to group sinks under their root, then prints both structures together.
 */
#include "tdb/tdb_re_hop.h"

#include <fmt/format.h>

#include <cmath>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "fio/fio.h"
#include "fio/fio_stream.h"
#include "msg/msg.h"

namespace {

int seconds_to_ps(float seconds) {
  // The unset marker maps to TDB_NOT_SET; other values round to the nearest picosecond, e.g.
  // 1.5e-10 s gives 150.
  return seconds == TDB_RE_HOP_UNSET ? TDB_NOT_SET : static_cast<int>(std::lround(double(seconds) * 1e12));
}

// The inverse, exact only to float precision: 150 ps gives about 1.5e-10 s, and TDB_NOT_SET gives
// the unset marker back.
float ps_to_seconds(int ps) { return ps == TDB_NOT_SET ? TDB_RE_HOP_UNSET : static_cast<float>(ps * 1e-12); }

}  // namespace

TDB_4_DELAYS tdb_re_hop_to_edge_order(const float hop[4]) {
  // Braced initialisation fills TDB_4_DELAYS in declaration order (max_rise, min_rise, max_fall,
  // min_fall), so hop slots 1 and 2 are read crosswise.
  return {seconds_to_ps(hop[0]), seconds_to_ps(hop[2]), seconds_to_ps(hop[1]), seconds_to_ps(hop[3])};
}

void tdb_edge_to_re_hop_order(const TDB_4_DELAYS& edge, float hop[4]) {
  hop[0] = ps_to_seconds(edge.max_rise);
  hop[1] = ps_to_seconds(edge.max_fall);
  hop[2] = ps_to_seconds(edge.min_rise);
  hop[3] = ps_to_seconds(edge.min_fall);
}

int TDB_RE_HOP_MANAGER::add_hop(int parent, unsigned gid) {
  // A parent must already exist, so every parent id is smaller than its child's; parent walks
  // therefore always end and the hops form trees.
  MSG_ASSERT(parent == INVALID_ID || (parent >= 0 && parent < get_num_hops()), "TDB");
  m_hops.push_back({parent, gid});
  return get_num_hops() - 1;
}

void TDB_RE_HOP_MANAGER::set_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm, int hop) {
  m_iterm_hops[iterm] = hop;
  m_hop_iterms[hop] = iterm;
}

void TDB_RE_HOP_MANAGER::set_re_hop_for_oterm(const CDB_ATOM_OTERM* oterm, int hop) {
  // emplace succeeds only for a new oterm, so each root is listed once in m_roots however often it
  // is set; the assignment then updates the hop on a repeat.
  if (m_oterm_hops.emplace(oterm, hop).second) m_roots.push_back(oterm);
  m_oterm_hops[oterm] = hop;
  m_hop_oterms[hop] = oterm;
}

int TDB_RE_HOP_MANAGER::get_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm) const {
  auto it = m_iterm_hops.find(iterm);
  return it == m_iterm_hops.end() ? INVALID_ID : it->second;
}

int TDB_RE_HOP_MANAGER::get_re_hop_for_oterm(const CDB_ATOM_OTERM* oterm) const {
  auto it = m_oterm_hops.find(oterm);
  return it == m_oterm_hops.end() ? INVALID_ID : it->second;
}

const CDB_ATOM_ITERM* TDB_RE_HOP_MANAGER::get_iterm_for_re_hop(int hop) const {
  auto it = m_hop_iterms.find(hop);
  return it == m_hop_iterms.end() ? nullptr : it->second;
}

const CDB_ATOM_OTERM* TDB_RE_HOP_MANAGER::get_oterm_for_re_hop(int hop) const {
  auto it = m_hop_oterms.find(hop);
  return it == m_hop_oterms.end() ? nullptr : it->second;
}

int TDB_RE_HOP_MANAGER::get_parent(int hop) const {
  // Out-of-range ids, INVALID_ID included, answer INVALID_ID, which ends any parent walk.
  return hop >= 0 && hop < get_num_hops() ? m_hops[hop].parent : INVALID_ID;
}

unsigned TDB_RE_HOP_MANAGER::get_gid(int hop) const {
  MSG_ASSERT(hop >= 0 && hop < get_num_hops(), "TDB");
  return m_hops[hop].gid;
}

void TDB_RE_HOP_MANAGER::clear() {
  m_hops.clear();
  m_iterm_hops.clear();
  m_oterm_hops.clear();
  m_hop_iterms.clear();
  m_hop_oterms.clear();
  m_roots.clear();
}

bool TDB_RE_HOP_MANAGER::dump(const FIO_PATH& path, const TDB_RE_HOP_DELAYS& delays, int level) const {
  std::tavrin_ofstream out;
  out.open(path.c_str());
  if (!out) return false;
  auto hop_text = [&](int hop) {
    const TDB_4_DELAYS d = tdb_re_hop_to_edge_order(delays.get_re_hop(hop).delays);
    return fmt::format("hop {} gid {} max {} {} min {} {}", hop, static_cast<int>(get_gid(hop)), d.max_rise,
                       d.max_fall, d.min_rise, d.min_fall);
  };
  // Sinks grouped under the root their chain ends at.
  std::unordered_map<int, std::vector<int>> sinks_of_root;
  for (int hop = 0; hop < get_num_hops(); ++hop) {
    // Only hops mapped to an iterm count as sinks; each is followed up to its hop with no parent.
    if (!get_iterm_for_re_hop(hop)) continue;
    int root = hop;
    while (get_parent(root) != INVALID_ID) root = get_parent(root);
    sinks_of_root[root].push_back(hop);
  }
  out << fmt::format("RE_HOPS {} hops, {} nets\n", get_num_hops(), m_roots.size());
  for (const CDB_ATOM_OTERM* oterm : m_roots) {
    const int root = get_re_hop_for_oterm(oterm);
    out << fmt::format("NET {}.{} root {}\n", oterm->get_my_node()->get_name(), oterm->get_wysiwyg_port_name(),
                       hop_text(root));
    for (int sink : sinks_of_root[root]) {
      const CDB_ATOM_ITERM* iterm = get_iterm_for_re_hop(sink);
      out << fmt::format("  SINK {}.{}\n", iterm->get_my_node()->get_name(), iterm->get_wysiwyg_port_name());
      // Level 2 and above also prints the chain from the sink up to and including the root; lower
      // levels stop at the sink line.
      if (level < 2) continue;
      for (int hop = sink; hop != INVALID_ID; hop = get_parent(hop)) out << "    " << hop_text(hop) << "\n";
    }
  }
  // False also when a write fails after the file opened.
  return static_cast<bool>(out);
}

const TDB_RE_HOP& TDB_RE_HOP_DELAYS::get_re_hop(int hop) const {
  static const TDB_RE_HOP k_unset;
  // Hops never set, or out of range, share one static record with all four delays unset, so the
  // dump prints TDB_NOT_SET for them.
  return hop >= 0 && hop < static_cast<int>(m_hops.size()) ? m_hops[hop] : k_unset;
}

void TDB_RE_HOP_DELAYS::set_re_hop(int hop, const TDB_RE_HOP& delays) {
  MSG_ASSERT(hop >= 0, "TDB");
  // Growing fills the gap with unset records, so hops may be set in any order.
  if (hop >= static_cast<int>(m_hops.size())) m_hops.resize(hop + 1);
  m_hops[hop] = delays;
}
