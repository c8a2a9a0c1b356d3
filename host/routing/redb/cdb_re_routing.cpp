/*
 * Builds and queries the routing database: add_source starts a tree, add_element and add_sink hang
 * records under a parent through add_record, and set_alias makes a record stand for another. Ports
 * are interned once in a shared table. Maps from terminals to records answer the sink and source
 * queries without walking trees. get_parent and PATH_ITER both pass through aliases on their way
 * toward the source.
 */
#include "redb/cdb_re_routing.h"

#include <ostream>
#include <stdexcept>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "dev/dmgr_utility.h"
#include "dev/dev_device.h"
#include "dev/dsym_dev_element.h"
#include "dev/vimo_util.h"
#include "msg/msg.h"

namespace {
// The module compiles these checks from the host's headers: they report
// under its tag.
constexpr const char* HEADER_TAG = "VESK";
}  // namespace

// Steps to the parent or, when that parent is an alias, to the record it stands for. A source
// entry's parent is -1, which is also the end iterator's index, so the walk stops there.
CDB_RE_ROUTING::PATH_ITER& CDB_RE_ROUTING::PATH_ITER::operator++() {
  const int parent = m_routing->get_record(m_index).parent;
  m_index = parent >= 0 && m_routing->is_alias(parent) ? m_routing->resolve_alias(parent) : parent;
  return *this;
}

// Grows the child and alias vectors together with the records, so one index addresses them all.
int CDB_RE_ROUTING::add_record(int parent, int id) {
  const int index = size();
  m_records.push_back({id});
  m_last_child.push_back(-1);
  m_alias_bits.push_back(false);
  if (parent >= 0) {
    // The parent is fetched after the push_back, so the reference does not point into storage that
    // the growth may have moved.
    RECORD& p = m_records.at(size_t(parent));
    m_records.back().parent = parent;
    // m_last_child appends in constant time: a first child goes into first_child, and a later one
    // goes after the previous last child.
    if (m_last_child[parent] < 0)
      p.first_child = index;
    else
      m_records[m_last_child[parent]].next_sibling = index;
    m_last_child[parent] = index;
  }
  return index;
}

int CDB_RE_ROUTING::add_port(const CDB_ATOM_LOGICAL_PORT& port, bool input) {
  // The id offered is the table size, so a new port gets the next id. A port already present keeps
  // its first id and its first input flag.
  auto [it, inserted] = m_port_ids.emplace(port, static_cast<int>(m_ports.size()));
  if (inserted) {
    m_ports.push_back(port);
    m_port_info.emplace_back(input);
  }
  return it->second;
}

int CDB_RE_ROUTING::add_source(const CDB_ATOM_OTERM* oterm, bool arith) {
  const int index = add_record(-1, add_port(CDB_ATOM_LOGICAL_PORT(oterm), false));
  // emplace keeps an earlier entry for the same oterm and arith pair, while m_sources still lists
  // the new record.
  m_source_of.emplace(std::make_pair(oterm, arith), index);
  m_sources.push_back(index);
  return index;
}

int CDB_RE_ROUTING::add_element(int parent, unsigned gid) {
  // Element ids are gids whose int value is below -1, which keeps them apart from port ids (0 and
  // up) and from -1.
  MSG_ASSERT(static_cast<int>(gid) < -1, "CDB");
  return add_record(parent, static_cast<int>(gid));
}

int CDB_RE_ROUTING::add_sink(int parent, const CDB_ATOM_ITERM* iterm) {
  const int index = add_record(parent, add_port(CDB_ATOM_LOGICAL_PORT(iterm), true));
  m_sinks.emplace(iterm, index);
  return index;
}

void CDB_RE_ROUTING::set_alias(int record, int target) {
  MSG_ASSERT(record >= 0 && record < size() && target >= 0 && target < size() && record != target, "CDB");
  const int offset = target - record;
  // INT16_MIN is reserved as the table marker, so it is excluded from the range. Example: record
  // 10 standing for 4 stores -6, while record 0 standing for 40000 goes into m_alias_table.
  if (offset > INT16_MIN && offset <= INT16_MAX) {
    m_records[record].alias_offset = static_cast<int16_t>(offset);
  } else {
    m_records[record].alias_offset = ALIAS_IN_TABLE;
    m_alias_table[record] = target;
  }
  m_alias_bits[record] = true;
}

bool CDB_RE_ROUTING::is_alias(int index) const {
  return index >= 0 && size_t(index) < m_alias_bits.size() && m_alias_bits[index];
}

const CDB_ATOM_LOGICAL_PORT* CDB_RE_ROUTING::leaf_port(int index) const {
  const int id = get_id(index);
  return id >= 0 && is_input_port(id) ? &m_ports[id] : nullptr;
}

int CDB_RE_ROUTING::get_sink_index(const CDB_ATOM_ITERM* iterm) const {
  MSG_ASSERT(m_atom_netlist, HEADER_TAG);
  auto it = m_sinks.find(iterm);
  if (it == m_sinks.end()) return -1;
  const CDB_ATOM_LOGICAL_PORT* port = leaf_port(it->second);
  // The leaf's stored port is compared with the iterm's logical port built now, so a leaf whose
  // iterm now maps to another port no longer counts.
  return port && *port == CDB_ATOM_LOGICAL_PORT(iterm) ? it->second : -1;
}

int CDB_RE_ROUTING::get_unaliased_sink_index(const CDB_ATOM_ITERM* iterm) const {
  MSG_ASSERT(m_atom_netlist, HEADER_TAG);
  const int index = get_sink_index(iterm);
  return index >= 0 && is_alias(index) ? -1 : index;
}

int CDB_RE_ROUTING::get_source_index(const CDB_ATOM_OTERM* oterm, bool arith) const {
  auto it = m_source_of.find({oterm, arith});
  return it == m_source_of.end() ? -1 : it->second;
}

int CDB_RE_ROUTING::source_has_port(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_LOGICAL_PORT& port,
                                    bool arith) const {
  MSG_ASSERT(m_atom_netlist, HEADER_TAG);
  const int index = get_source_index(oterm, arith);
  return index >= 0 && m_ports[get_id(index)] == port ? index : -1;
}

int CDB_RE_ROUTING::resolve_alias(int index) const {
  if (index < 0 || index >= size()) throw std::out_of_range("Key not found");
  const int16_t offset = m_records[index].alias_offset;
  if (offset != ALIAS_IN_TABLE) return index + offset;
  auto it = m_alias_table.find(index);
  if (it == m_alias_table.end()) throw std::out_of_range("Key not found");
  return it->second;
}

int CDB_RE_ROUTING::get_parent(int index) const {
  const int parent = get_record(index).parent;
  // An alias parent is skipped together with the record it stands for, and the result is that
  // record's parent.
  return parent >= 0 && is_alias(parent) ? get_record(resolve_alias(parent)).parent : parent;
}

CDB_RE_ROUTING::PATH_RANGE CDB_RE_ROUTING::path_to_source(int index) const {
  return {PATH_ITER(this, index), PATH_ITER(this, -1)};
}

void CDB_RE_ROUTING::get_leaves(int index, std::vector<int>& out) const {
  const RECORD& record = get_record(index);
  // A record without children counts as a leaf, so a childless source entry or element is reported
  // too.
  if (record.first_child < 0) {
    out.push_back(index);
    return;
  }
  for (int child = record.first_child; child >= 0; child = m_records[child].next_sibling) get_leaves(child, out);
}

ZSYM CDB_RE_ROUTING::get_symbol(int index) const {
  const int id = get_id(index);
  if (id >= 0) return m_ports.at(size_t(id)).get_port();
  // Without a current device or a known element, the symbol is a default ZSYM.
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  const DYGR_ROUTE_ELEMENT* element =
      device ? device->get_die_info()->get_route_info()->get_route_element(static_cast<unsigned>(id)) : nullptr;
  return element ? dsym_enum_to_symbol(element->get_element_enum()) : ZSYM();
}

CDB_ATOM_ITERM* CDB_RE_ROUTING::get_input_port_iterm(int index) const {
  const std::vector<CDB_ATOM_LOGICAL_PORT>& ports = m_ports;
  const std::vector<CDB_RE_PORT_INFO>& port_info = m_port_info;
  const int port_id = get_id(index);
  MSG_ASSERT(ports.size() == port_info.size(), HEADER_TAG);
  MSG_ASSERT(port_id >= 0 && size_t(port_id) < port_info.size(), HEADER_TAG);
  MSG_ASSERT(port_info[port_id].is_input_atom_port(), HEADER_TAG);
  const CDB_ATOM_LOGICAL_PORT& port = ports[port_id];
  const CDB_ATOM_NODE* atom = m_atom_netlist->get_atom_by_id(static_cast<unsigned>(port.get_atom_id()));
  // An atom id that the netlist no longer resolves yields null rather than a terminal.
  return atom ? atom->get_input_term_by_type(port.get_port(), port.get_index()) : nullptr;
}

CDB_ATOM_OTERM* CDB_RE_ROUTING::get_output_port_oterm(int index) const {
  const int port_id = get_id(index);
  MSG_ASSERT(port_id >= 0 && !is_input_port(port_id), "CDB");
  const CDB_ATOM_LOGICAL_PORT& port = m_ports[port_id];
  const CDB_ATOM_NODE* atom = m_atom_netlist->get_atom_by_id(static_cast<unsigned>(port.get_atom_id()));
  return atom ? atom->get_output_term_by_type(port.get_port(), port.get_index()) : nullptr;
}
