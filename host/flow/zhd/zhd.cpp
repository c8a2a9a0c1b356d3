/*
 * Builds a design's partitions over one netlist and one project database that the design owns: the
 * top partition at construction, then at most one reconfigurable child. get_partition_of maps a
 * hierarchy path to a partition by matching a prefix that ends on a '|' boundary. ZHD_ROOT reaches
 * the current design's partitions.
 */
#include "zhd/zhd.h"

#include "design/host_design.h"
#include "hdb/hdb_instance_name.h"
#include "msg/msg.h"
#include "zdb/zdb.h"

const ZHD_PARTITION::STATE ZHD_PARTITION::s_unspecified = ZHD_PARTITION::UNSPECIFIED;

ZHD_PARTITION::ZHD_PARTITION(std::string name, std::string hpath, bool reconfigurable,
                             ZHD_PARTITION* parent, CDB_ATOM_NETLIST* netlist,
                             ZDB_PROJECT_DB* project_db)
    : m_name(std::move(name)),
      m_hpath(std::move(hpath)),
      m_reconfigurable(reconfigurable),
      m_parent(parent),
      m_netlist(netlist),
      m_project_db(project_db) {}

// The state is ignored, so every state returns the same shared database.
ZDB_PROJECT_DB* ZHD_PARTITION::get_project_db(STATE) const { return m_project_db; }

ZHD_DESIGN::ZHD_DESIGN(CDB_ATOM_NETLIST* netlist, const std::string& project_directory)
    : m_netlist(netlist), m_project_db(std::make_unique<ZDB_PROJECT_DB>(project_directory)) {
  // The top has an empty hpath and no parent. It always stays first, which is what
  // get_top_partition relies on.
  m_partitions.push_back(
      std::make_unique<ZHD_PARTITION>("top", "", false, nullptr, netlist, m_project_db.get()));
}

ZHD_DESIGN::~ZHD_DESIGN() = default;

std::vector<ZHD_PARTITION*> ZHD_DESIGN::get_partitions() const {
  std::vector<ZHD_PARTITION*> all;
  for (const auto& partition : m_partitions) all.push_back(partition.get());
  return all;
}

ZHD_PARTITION* ZHD_DESIGN::add_reconfigurable_partition(const std::string& name,
                                                        const std::string& hpath) {
  // The stand-in models one reconfigurable region below the top.
  MSG_ASSERT(m_partitions.size() == 1 && !hpath.empty(), "ZHD");
  m_partitions.push_back(std::make_unique<ZHD_PARTITION>(
      name, hpath, true, m_partitions.front().get(), m_netlist, m_project_db.get()));
  return m_partitions.back().get();
}

ZHD_PARTITION* ZHD_DESIGN::get_partition_of(const std::string& hpath) const {
  // Partitions are searched in reverse, so the child is tried before the top, whose empty hpath
  // matches any path. For a root of "a|b", "a|b" and "a|b|c" match, but "a|bc" does not, because
  // the character after the prefix is 'c'.
  for (auto it = m_partitions.rbegin(); it != m_partitions.rend(); ++it) {
    const std::string& root = (*it)->get_hpath();
    if (root.empty()) return it->get();
    if (hpath.compare(0, root.size(), root) == 0 &&
        (hpath.size() == root.size() || hpath[root.size()] == '|'))
      return it->get();
  }
  // Reached only when no partition has an empty hpath, and the top added by the constructor always
  // has one.
  return nullptr;
}

ZHD_PARTITION* ZHD_DESIGN::get_partition_of(const HDB_INSTANCE_NAME* instance) const {
  // A null instance becomes the empty path, which only the top matches.
  return get_partition_of(instance ? instance->get_hpath_to_root() : std::string());
}

ZHD_ROOT* ZHD_ROOT::get() {
  HOST_DESIGN* design = HOST_DESIGN::current();
  return design ? &design->partitions() : nullptr;
}

ZHD_DESIGN* ZHD_ROOT::get_design(const char* name) {
  // Any other name gives null.
  return (name == nullptr || *name == '\0') ? &m_design : nullptr;
}
