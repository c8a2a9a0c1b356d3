/*
 * Reads and writes an edge's per-corner delays and sense through its owning netlist. Each edit
 * calls the netlist's before_edge_edit first, so attached analysis still sees the old values. Then
 * it writes, then calls notify_edge_delay_change, which records both endpoints and fires
 * observers. Overloads without a corner use the netlist's current corner.
 */
#include "tdb/tdb_edge.h"

#include <algorithm>

#include "msg/msg.h"
#include "tdb/tdb_netlist.h"

// Null for a slot never filled by create_edge (no netlist) or when the endpoint id no longer names
// a live node.
TDB_NODE* TDB_EDGE::get_src_node() const { return m_netlist ? m_netlist->get_node(m_src) : nullptr; }
TDB_NODE* TDB_EDGE::get_dst_node() const { return m_netlist ? m_netlist->get_node(m_dst) : nullptr; }

// Unlike set_4_delays, this notifies even when the sense is unchanged. Bits of `sense` beyond the
// field are dropped by the mask.
void TDB_EDGE::set_sense(int sense) {
  m_netlist->before_edge_edit(*this);
  m_flags = (m_flags & ~tdb_edge_flag::SENSE_MASK) |
            ((static_cast<unsigned>(sense) << tdb_edge_flag::SENSE_SHIFT) & tdb_edge_flag::SENSE_MASK);
  m_netlist->notify_edge_delay_change(this);
}

TDB_4_DELAYS TDB_EDGE::get_4_delays() const { return get_4_delays(m_netlist->get_current_corner()); }

TDB_4_DELAYS TDB_EDGE::get_4_delays(int corner) const {
  MSG_ASSERT(corner >= 0 && corner < m_netlist->get_num_corners(), "TDB");
  return m_delays[corner];
}

void TDB_EDGE::set_4_delays(const TDB_4_DELAYS& delays) {
  set_4_delays(delays, m_netlist->get_current_corner());
}

void TDB_EDGE::set_4_delays(const TDB_4_DELAYS& delays, int corner) {
  MSG_ASSERT(corner >= 0 && corner < m_netlist->get_num_corners(), "TDB");
  // An unchanged value skips both the pre-edit hook and the notifications.
  if (m_delays[corner] == delays) return;
  m_netlist->before_edge_edit(*this);
  m_delays[corner] = delays;
  m_netlist->notify_edge_delay_change(this);
}

void TDB_EDGE::set_4_delays(int max_rise, int min_rise, int max_fall, int min_fall) {
  set_4_delays(TDB_4_DELAYS{max_rise, min_rise, max_fall, min_fall});
}

// For example, with max_rise 5 and max_fall 7, MAX with an edge that is neither rise nor fall
// returns 7. MIN picks the smaller of min_rise and min_fall instead.
int TDB_EDGE::get_delay(TDB_MAXMIN maxmin, TDB_DELAY_EDGE edge, int corner) const {
  const TDB_4_DELAYS d = get_4_delays(corner);
  const int rise = maxmin == TDB_MAXMIN_MAX ? d.max_rise : d.min_rise;
  const int fall = maxmin == TDB_MAXMIN_MAX ? d.max_fall : d.min_fall;
  if (edge == TDB_DELAY_EDGE_RISE) return rise;
  if (edge == TDB_DELAY_EDGE_FALL) return fall;
  return maxmin == TDB_MAXMIN_MAX ? std::max(rise, fall) : std::min(rise, fall);
}

int TDB_EDGE::get_max_delay() const {
  return get_delay(TDB_MAXMIN_MAX, TDB_DELAY_EDGE_BOTH, m_netlist->get_current_corner());
}
