/*
 * Models a design's partitions: a ZHD_DESIGN starts with a non-reconfigurable "top" partition
 * whose hierarchy path is empty, and may gain one reconfigurable partition beneath it. Lookups by
 * hierarchy path return the newest partition whose root is a prefix ending at a '|' boundary, with
 * top matching anything else. ZHD_ROOT reaches the partitions through the current host design.
 */
#include "zhd/zhd.h"

#include "design/host_design.h"
#include "msg/msg.h"

const ZHD_PARTITION::STATE ZHD_PARTITION::s_unspecified = ZHD_PARTITION::UNSPECIFIED;

ZHD_PARTITION::ZHD_PARTITION(std::string name, std::string hpath, bool reconfigurable,
                             ZHD_PARTITION* parent, CDB_ATOM_NETLIST* netlist)
    : m_name(std::move(name)),
      m_hpath(std::move(hpath)),
      m_reconfigurable(reconfigurable),
      m_parent(parent),
      m_netlist(netlist) {}

ZHD_DESIGN::ZHD_DESIGN(CDB_ATOM_NETLIST* netlist) : m_netlist(netlist) {
  // The top partition stays first, and later additions use front() as their parent.
  m_partitions.push_back(std::make_unique<ZHD_PARTITION>("top", "", false, nullptr, netlist));
}

std::vector<ZHD_PARTITION*> ZHD_DESIGN::get_partitions() const {
  std::vector<ZHD_PARTITION*> all;
  for (const auto& partition : m_partitions) all.push_back(partition.get());
  return all;
}

ZHD_PARTITION* ZHD_DESIGN::add_reconfigurable_partition(const std::string& name,
                                                        const std::string& hpath) {
  // The stand-in models one reconfigurable region below the top.
  MSG_ASSERT(m_partitions.size() == 1 && !hpath.empty(), "ZHD");
  m_partitions.push_back(
      std::make_unique<ZHD_PARTITION>(name, hpath, true, m_partitions.front().get(), m_netlist));
  return m_partitions.back().get();
}

ZHD_PARTITION* ZHD_DESIGN::get_partition_of(const std::string& hpath) const {
  // Searched newest first so the reconfigurable partition wins over top, whose empty root matches
  // any path; root "a|b" matches "a|b" and "a|b|c" but not "a|bc".
  for (auto it = m_partitions.rbegin(); it != m_partitions.rend(); ++it) {
    const std::string& root = (*it)->get_hpath();
    if (root.empty()) return it->get();
    if (hpath.compare(0, root.size(), root) == 0 &&
        (hpath.size() == root.size() || hpath[root.size()] == '|'))
      return it->get();
  }
  return nullptr;
}

ZHD_ROOT* ZHD_ROOT::get() {
  HOST_DESIGN* design = HOST_DESIGN::current();
  // Null when there is no current host design.
  return design ? &design->partitions() : nullptr;
}

ZHD_DESIGN* ZHD_ROOT::get_design(const char* name) {
  // Only a null or empty name selects the single design; any other name gives null.
  return (name == nullptr || *name == '\0') ? &m_design : nullptr;
}
