/*
 * Keeps the timing graph. Nodes and edges sit in fixed-size blocks addressed by id; a deleted slot
 * is marked with id -1 and its id is never handed out again. Each mutation keeps three things
 * consistent: the fanin/fanout id lists on both ends, the terminal-to-node maps, and the owning
 * cell's id lists. It also appends the affected node ids to the change record and fires the
 * observers registered for that callback type. Clocks and I/O delays remember their terminal as
 * well as their node id, so a node recreated for the same terminal picks them back up. verify
 * re-checks all of these cross-links.
 */
#include "tdb/tdb_netlist.h"

#include <algorithm>

#include "msg/msg.h"

namespace {
constexpr const char* k_tdb_module = "TDB";

// Removes only the first match; does nothing when the id is absent.
void erase_id(std::vector<int>& ids, int id) {
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it != ids.end()) ids.erase(it);
}
}  // namespace

// The corner manager only stores `this` here, so passing it before the netlist is fully built is
// harmless to the shown code.
TDB_NETLIST::TDB_NETLIST(int num_corners)
    : m_corners(this, tdb_standard_timing_models(num_corners)) {}

// Fired first in the destructor, while every member is still alive for the observers to read.
TDB_NETLIST::~TDB_NETLIST() {
  fire(TDB_CALLBACK_NETLIST_DELETE, [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_netlist_delete(this); });
}

// Because the loop runs over a snapshot, an observer attached during a callback is not called
// until the next fire of that type.
template <typename F>
void TDB_NETLIST::fire(int type, F&& call) {
  // A copy: an observer may detach itself from inside its callback.
  const auto observers = m_observers[type];
  for (TDB_CALLBACK_INTERFACE* o : observers) call(o);
}

// Walks every id handed out and skips deleted slots, so the result is in ascending id order.
std::vector<TDB_NODE*> TDB_NETLIST::get_valid_nodes() const {
  std::vector<TDB_NODE*> out;
  for (int id = 0; id < m_node_count; ++id)
    if (TDB_NODE* n = get_node(id)) out.push_back(n);
  return out;
}

std::vector<TDB_EDGE*> TDB_NETLIST::get_valid_edges() const {
  std::vector<TDB_EDGE*> out;
  for (int id = 0; id < m_edge_count; ++id)
    if (TDB_EDGE* e = get_edge(id)) out.push_back(e);
  return out;
}

// Grows the table to atom_id + 1 on demand: for example, size 3 and atom_id 5 gives size 6 with
// slots 3 and 4 empty. An occupied slot is an internal error.
TDB_NETLIST_CELL* TDB_NETLIST::create_cell(int atom_id, CDB_ATOM_NODE* atom) {
  MSG_ASSERT(atom_id >= 0, k_tdb_module);
  if (atom_id >= static_cast<int>(m_cells.size())) m_cells.resize(atom_id + 1);
  MSG_ASSERT(!m_cells[atom_id], k_tdb_module);
  m_cells[atom_id] = std::make_unique<TDB_NETLIST_CELL>(atom_id, atom);
  TDB_NETLIST_CELL* cell = m_cells[atom_id].get();
  fire(TDB_CALLBACK_ADD_CELL_TO_NETLIST, [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_add_cell_to_netlist(cell); });
  return cell;
}

// Null for a negative id, an id past the table, or a removed cell.
TDB_NETLIST_CELL* TDB_NETLIST::get_cell_from_atom_id(int atom_id) const {
  if (atom_id < 0 || atom_id >= static_cast<int>(m_cells.size())) return nullptr;
  return m_cells[atom_id].get();
}

std::vector<int> TDB_NETLIST::get_cell_atom_ids() const {
  std::vector<int> out;
  for (int id = 0; id < static_cast<int>(m_cells.size()); ++id)
    if (m_cells[id]) out.push_back(id);
  return out;
}

// Observers hear of the removal while the cell and its nodes are still intact.
void TDB_NETLIST::remove_cell(int atom_id) {
  TDB_NETLIST_CELL* cell = get_cell_from_atom_id(atom_id);
  if (!cell) return;
  fire(TDB_CALLBACK_REMOVE_CELL_FROM_NETLIST,
       [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_remove_cell_from_netlist(cell); });
  // Keeper nodes are also in m_buried, so these three lists cover every node. Each list is copied
  // because delete_node reaches forget_node_in_cell, which erases from the very vector being
  // walked.
  for (const auto* ids : {&cell->m_inputs, &cell->m_buried, &cell->m_outputs}) {
    const std::vector<int> copy = *ids;
    for (int id : copy)
      if (TDB_NODE* n = get_node(id)) delete_node(n);
  }
  // Only the pointer is reset, so create_cell may later reuse the same atom id.
  m_cells[atom_id].reset();
}

TDB_NODE* TDB_NETLIST::create_node(const TDB_NODE_SPEC& spec, TDB_NETLIST_CELL* cell,
                                   TDB_CELL_ROLE role) {
  // Ids grow by one, so a new block is needed exactly when the id is the first of a block. Block
  // index is id >> TDB_BLOCK_SHIFT and slot is id & (TDB_BLOCK_SIZE - 1): with blocks of 256, id
  // 300 is block 1, slot 44.
  const int id = m_node_count++;
  if ((id >> TDB_BLOCK_SHIFT) >= static_cast<int>(m_node_blocks.size()))
    m_node_blocks.push_back(std::make_unique<NODE_BLOCK>());
  TDB_NODE& node = (*m_node_blocks[id >> TDB_BLOCK_SHIFT])[id & (TDB_BLOCK_SIZE - 1)];
  node.m_id = id;
  node.m_flags = spec.flags;
  node.m_netlist = this;
  node.m_atom = spec.atom;
  node.m_iterm = spec.iterm;
  node.m_oterm = spec.oterm;
  node.m_name = spec.name;
  node.m_fanin_type = spec.fanin_type;
  // A later node for the same terminal overwrites the map entry. An output delay stored by
  // terminal is copied to the new node id.
  if (spec.iterm) {
    m_iterm_nodes[spec.iterm] = id;
    if (auto it = m_output_delays.by_term.find(spec.iterm); it != m_output_delays.by_term.end())
      m_output_delays.by_node[id] = it->second;
  }
  if (spec.oterm) {
    m_oterm_nodes[spec.oterm] = id;
    if (auto it = m_input_delays.by_term.find(spec.oterm); it != m_input_delays.by_term.end())
      m_input_delays.by_node[id] = it->second;
    // A rebuilt cell takes its clock back.
    for (auto& clock : m_clocks)
      if (clock.source_oterm == spec.oterm) {
        clock.source_id = id;
        node.m_flags |= tdb_node_flag::CLOCK_SOURCE;
        node.m_clock_id = clock.id;
        m_changes.clocks_changed = true;
      }
  }
  if (cell) {
    node.m_cell_atom_id = cell->m_atom_id;
    switch (role) {
      case TDB_CELL_ROLE_INPUT: cell->m_inputs.push_back(id); break;
      case TDB_CELL_ROLE_OUTPUT: cell->m_outputs.push_back(id); break;
      case TDB_CELL_ROLE_KEEPER:
        cell->m_keepers.push_back(id);
        cell->m_buried.push_back(id);
        break;
      case TDB_CELL_ROLE_BURIED: cell->m_buried.push_back(id); break;
    }
  }
  // A new node needs its arrival and its required times, even with no edge
  // yet (an output port left without a driver still has its required time).
  m_changes.forward_nodes.push_back(id);
  m_changes.backward_nodes.push_back(id);
  fire(TDB_CALLBACK_NODE_CREATE, [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_node_create(&node); });
  return &node;
}

void TDB_NETLIST::forget_node_in_cell(TDB_NODE* node) {
  TDB_NETLIST_CELL* cell = get_cell_from_atom_id(node->m_cell_atom_id);
  if (!cell) return;
  for (auto* ids : {&cell->m_inputs, &cell->m_outputs, &cell->m_keepers, &cell->m_buried})
    erase_id(*ids, node->m_id);
}

// Edges are removed from the back so each delete_edge erases the last list element; the loops end
// because delete_edge takes the id out of these same lists. Observers then see a node with no
// edges but a still-valid id. The id becomes -1 only at the end, so get_node still finds the node
// during the clean-up.
void TDB_NETLIST::delete_node(TDB_NODE* node) {
  MSG_ASSERT(node && !node->is_deleted(), k_tdb_module);
  while (!node->m_fanin.empty()) delete_edge(get_edge(node->m_fanin.back()));
  while (!node->m_fanout.empty()) delete_edge(get_edge(node->m_fanout.back()));
  fire(TDB_CALLBACK_NODE_DELETE, [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_node_delete(node); });
  if (node->m_iterm) m_iterm_nodes.erase(node->m_iterm);
  if (node->m_oterm) m_oterm_nodes.erase(node->m_oterm);
  forget_node_in_cell(node);
  ++m_deletions;
  m_input_delays.by_node.erase(node->m_id);
  m_output_delays.by_node.erase(node->m_id);
  // Only source_id is cleared; source_oterm stays so create_node can restore the clock when the
  // cell is rebuilt.
  for (auto& clock : m_clocks)
    if (clock.source_id == node->m_id) {
      clock.source_id = -1;
      m_changes.clocks_changed = true;
    }
  node->m_id = -1;
}

TDB_EDGE* TDB_NETLIST::create_edge(TDB_NODE* src, TDB_NODE* dst, TDB_EDGE_TYPE type,
                                   int port_type, int sense) {
  MSG_ASSERT(src && dst && !src->is_deleted() && !dst->is_deleted(), k_tdb_module);
  const int id = m_edge_count++;
  if ((id >> TDB_BLOCK_SHIFT) >= static_cast<int>(m_edge_blocks.size()))
    m_edge_blocks.push_back(std::make_unique<EDGE_BLOCK>());
  TDB_EDGE& edge = (*m_edge_blocks[id >> TDB_BLOCK_SHIFT])[id & (TDB_BLOCK_SIZE - 1)];
  edge.m_id = id;
  // The type is shifted in unmasked; only the sense is clipped to its field.
  edge.m_flags = (static_cast<unsigned>(type) << tdb_edge_flag::TYPE_SHIFT) |
                 ((static_cast<unsigned>(sense) << tdb_edge_flag::SENSE_SHIFT) & tdb_edge_flag::SENSE_MASK);
  edge.m_src = src->m_id;
  edge.m_dst = dst->m_id;
  edge.m_port_type = port_type;
  edge.m_netlist = this;
  src->m_fanout.push_back(id);
  dst->m_fanin.push_back(id);
  m_changes.new_edges.push_back(id);
  // Marks dst for arrival and src for required-time recomputation.
  record_edge_change(edge);
  fire(TDB_CALLBACK_EDGE_CREATE, [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_edge_create(&edge, this); });
  return &edge;
}

void TDB_NETLIST::delete_edge(TDB_EDGE* edge) {
  MSG_ASSERT(edge && !edge->is_deleted(), k_tdb_module);
  // Observers and the change record run before unlinking, while m_src and m_dst still hold the
  // endpoints.
  fire(TDB_CALLBACK_EDGE_DELETE, [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_edge_delete(edge, this); });
  record_edge_change(*edge);
  if (TDB_NODE* src = get_node(edge->m_src)) erase_id(src->m_fanout, edge->m_id);
  if (TDB_NODE* dst = get_node(edge->m_dst)) erase_id(dst->m_fanin, edge->m_id);
  ++m_deletions;
  edge->m_id = -1;
}

void TDB_NETLIST::swap_src_node(TDB_EDGE* edge, TDB_NODE* new_src) {
  MSG_ASSERT(edge && !edge->is_deleted() && new_src && !new_src->is_deleted(), k_tdb_module);
  TDB_NODE* old_src = get_node(edge->m_src);
  // The same node means nothing changes: no record and no callback.
  if (old_src == new_src) return;
  // Recorded both before and after the move, so both the old and the new source get their required
  // times recomputed. Adding the edge to new_edges lets the analyser check its levels again.
  record_edge_change(*edge);
  if (old_src) erase_id(old_src->m_fanout, edge->m_id);
  edge->m_src = new_src->m_id;
  new_src->m_fanout.push_back(edge->m_id);
  // old_src may be null when the old source was already deleted; the observer receives it as is.
  m_changes.new_edges.push_back(edge->m_id);
  record_edge_change(*edge);
  fire(TDB_CALLBACK_EDGE_SWAP_SRC_NODE,
       [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_edge_swap_src_node(edge, old_src, this); });
}

void TDB_NETLIST::swap_dst_node(TDB_EDGE* edge, TDB_NODE* new_dst) {
  MSG_ASSERT(edge && !edge->is_deleted() && new_dst && !new_dst->is_deleted(), k_tdb_module);
  TDB_NODE* old_dst = get_node(edge->m_dst);
  if (old_dst == new_dst) return;
  record_edge_change(*edge);
  if (old_dst) erase_id(old_dst->m_fanin, edge->m_id);
  edge->m_dst = new_dst->m_id;
  new_dst->m_fanin.push_back(edge->m_id);
  m_changes.new_edges.push_back(edge->m_id);
  record_edge_change(*edge);
  fire(TDB_CALLBACK_EDGE_SWAP_DST_NODE,
       [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_edge_swap_dst_node(edge, old_dst, this); });
}

// Only informs observers; the graph and the change record are untouched.
void TDB_NETLIST::mark_node_as_duplicate(TDB_NODE* old_node, TDB_NODE* copy) {
  fire(TDB_CALLBACK_NODE_WAS_MARKED_AS_DUPLICATE,
       [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_node_was_marked_as_duplicate(old_node, copy); });
}

void TDB_NETLIST::mark_edge_as_duplicate(TDB_EDGE* old_edge, TDB_EDGE* copy) {
  fire(TDB_CALLBACK_EDGE_WAS_MARKED_AS_DUPLICATE,
       [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_edge_was_marked_as_duplicate(old_edge, copy); });
}

// Ids are appended without de-duplication, so a node can appear many times.
void TDB_NETLIST::record_edge_change(const TDB_EDGE& edge) {
  m_changes.forward_nodes.push_back(edge.m_dst);
  m_changes.backward_nodes.push_back(edge.m_src);
}

// The change is always recorded and RECORD_EDGE_DELAY_CHANGE observers are always fired.
// EDGE_DELAY_CHANGE observers are fired only while the edge-delay callback flag is on.
void TDB_NETLIST::notify_edge_delay_change(TDB_EDGE* edge) {
  record_edge_change(*edge);
  fire(TDB_CALLBACK_RECORD_EDGE_DELAY_CHANGE,
       [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_record_edge_delay_change(edge); });
  if (m_edge_delay_callback)
    fire(TDB_CALLBACK_EDGE_DELAY_CHANGE, [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_edge_delay_change(edge); });
}

void TDB_NETLIST::notify_corner_change() {
  fire(TDB_CALLBACK_CORNER_CHANGE, [&](TDB_CALLBACK_INTERFACE* o) { o->tdb_callback_corner_change(this); });
}

TDB_NODE* TDB_NETLIST::get_tdb_node_from_oterm(const CDB_ATOM_OTERM* oterm) const {
  auto it = m_oterm_nodes.find(oterm);
  return it == m_oterm_nodes.end() ? nullptr : get_node(it->second);
}

TDB_NODE* TDB_NETLIST::get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const {
  auto it = m_iterm_nodes.find(iterm);
  return it == m_iterm_nodes.end() ? nullptr : get_node(it->second);
}

// Returns the first interconnect edge in fanin order.
TDB_EDGE* TDB_NETLIST::get_ic_edge_to_iterm(const CDB_ATOM_ITERM* iterm) const {
  TDB_NODE* node = get_tdb_node_from_iterm(iterm);
  if (!node) return nullptr;
  for (TDB_EDGE* e : node->fanin_edges())
    if (e->is_interconnect()) return e;
  return nullptr;
}

// The clock id is its index in m_clocks. The source terminal is kept so the clock survives a
// rebuild of its cell. The new clock starts with the default waveform: rise 0, fall half a period
// later.
int TDB_NETLIST::add_clock(const std::string& name, int period, TDB_NODE* source) {
  MSG_ASSERT(source && period > 0, k_tdb_module);
  const int id = static_cast<int>(m_clocks.size());
  m_clocks.push_back({id, name, period, source->m_id, source->m_oterm});
  source->m_flags |= tdb_node_flag::CLOCK_SOURCE;
  source->m_clock_id = id;
  m_changes.clocks_changed = true;
  return id;
}

void TDB_NETLIST::set_clock_period(int clock_id, int period) {
  MSG_ASSERT(clock_id >= 0 && clock_id < static_cast<int>(m_clocks.size()) && period > 0, k_tdb_module);
  TDB_CLOCK& clock = m_clocks[clock_id];
  clock.period = period;
  // A waveform that no longer fits the period falls back to the default.
  if (clock.rise >= period || clock.fall >= clock.rise + period) clock.rise = 0, clock.fall = -1;
  m_changes.clocks_changed = true;
}

void TDB_NETLIST::set_clock_waveform(int clock_id, int rise, int fall) {
  MSG_ASSERT(clock_id >= 0 && clock_id < static_cast<int>(m_clocks.size()), k_tdb_module);
  TDB_CLOCK& clock = m_clocks[clock_id];
  // Example: with period 1000 and rise 200, fall may be from 201 to 1199.
  MSG_ASSERT(rise >= 0 && rise < clock.period && fall > rise && fall < rise + clock.period, k_tdb_module);
  clock.rise = rise;
  clock.fall = fall;
  m_changes.clocks_changed = true;
}

// Without a terminal only the node entry is kept, so it is lost when the node is deleted. Any I/O
// delay edit sets clocks_changed.
void TDB_NETLIST::set_io_delay(IO_DELAYS& delays, TDB_NODE* node, const void* term, TDB_IO_DELAY delay) {
  MSG_ASSERT(node && !node->is_deleted() && delay.clock >= 0 && delay.clock < static_cast<int>(m_clocks.size()),
             k_tdb_module);
  delays.by_node[node->m_id] = delay;
  if (term) delays.by_term[term] = delay;
  m_changes.clocks_changed = true;
}

void TDB_NETLIST::set_input_delay(TDB_NODE* node, TDB_IO_DELAY delay) {
  // Input delays follow the node's oterm and output delays its iterm, matching the lookups in
  // create_node.
  set_io_delay(m_input_delays, node, node ? node->m_oterm : nullptr, delay);
}

void TDB_NETLIST::set_output_delay(TDB_NODE* node, TDB_IO_DELAY delay) {
  set_io_delay(m_output_delays, node, node ? node->m_iterm : nullptr, delay);
}

const TDB_IO_DELAY* TDB_NETLIST::input_delay(int node_id) const {
  // An empty map returns at once, sparing the lookup in the analyser's common case.
  if (m_input_delays.by_node.empty()) return nullptr;
  auto it = m_input_delays.by_node.find(node_id);
  return it == m_input_delays.by_node.end() ? nullptr : &it->second;
}

const TDB_IO_DELAY* TDB_NETLIST::output_delay(int node_id) const {
  if (m_output_delays.by_node.empty()) return nullptr;
  auto it = m_output_delays.by_node.find(node_id);
  return it == m_output_delays.by_node.end() ? nullptr : &it->second;
}

std::vector<int> TDB_NETLIST::output_delay_nodes() const {
  std::vector<int> out;
  // by_node is an ordered map, so ids come out ascending.
  for (const auto& [id, delay] : m_output_delays.by_node) out.push_back(id);
  return out;
}

TDB_RE_HOP_DELAYS& TDB_NETLIST::get_re_hop_delays(int corner) {
  MSG_ASSERT(corner >= 0 && corner < get_num_corners(), k_tdb_module);
  return m_hop_delays[corner];
}

// Attaching twice or detaching an absent observer is a no-op, so each observer appears at most
// once per type.
void TDB_NETLIST::attach_or_detach_observer(TDB_CALLBACK_INTERFACE* observer, int type, bool on) {
  MSG_ASSERT(type >= 0 && type < TDB_CALLBACK_TYPE_COUNT, k_tdb_module);
  auto& list = m_observers[type];
  auto it = std::find(list.begin(), list.end(), observer);
  if (on && it == list.end()) list.push_back(observer);
  if (!on && it != list.end()) list.erase(it);
}

void TDB_NETLIST::verify() const {
  // Each live edge must name two live nodes and appear exactly once in its source's fanout and in
  // its destination's fanin.
  for (int id = 0; id < m_edge_count; ++id) {
    const TDB_EDGE* e = get_edge(id);
    if (!e) continue;
    const TDB_NODE* src = get_node(e->m_src);
    const TDB_NODE* dst = get_node(e->m_dst);
    MSG_ASSERT(e->m_id == id && src && dst, k_tdb_module);
    MSG_ASSERT(std::count(src->m_fanout.begin(), src->m_fanout.end(), id) == 1, k_tdb_module);
    MSG_ASSERT(std::count(dst->m_fanin.begin(), dst->m_fanin.end(), id) == 1, k_tdb_module);
  }
  // The reverse direction: every listed edge must be live and point back to this node, and each
  // terminal map must lead back to the node.
  for (int id = 0; id < m_node_count; ++id) {
    const TDB_NODE* n = get_node(id);
    if (!n) continue;
    MSG_ASSERT(n->m_id == id, k_tdb_module);
    for (int e : n->m_fanin) MSG_ASSERT(get_edge(e) && get_edge(e)->m_dst == id, k_tdb_module);
    for (int e : n->m_fanout) MSG_ASSERT(get_edge(e) && get_edge(e)->m_src == id, k_tdb_module);
    if (n->m_iterm) MSG_ASSERT(get_tdb_node_from_iterm(n->m_iterm) == n, k_tdb_module);
    if (n->m_oterm) MSG_ASSERT(get_tdb_node_from_oterm(n->m_oterm) == n, k_tdb_module);
  }
  // Keepers are covered through m_buried. Every node a cell lists must be live and carry the
  // cell's atom.
  for (const auto& cell : m_cells) {
    if (!cell) continue;
    for (const auto* ids : {&cell->m_inputs, &cell->m_outputs, &cell->m_buried})
      for (int id : *ids) MSG_ASSERT(get_node(id) && get_node(id)->m_atom == cell->m_atom, k_tdb_module);
  }
}
