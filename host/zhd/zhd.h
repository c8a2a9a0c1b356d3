// Design partitions: one top partition, optionally with one reconfigurable
// child that owns a hierarchy branch of the flat atom netlist.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;

class ZHD_PARTITION {
 public:
  // Partition states; the project database is kept per state.
  enum STATE { UNSPECIFIED = 0 };
  static const STATE s_unspecified;

  ZHD_PARTITION(std::string name, std::string hpath, bool reconfigurable, ZHD_PARTITION* parent,
                CDB_ATOM_NETLIST* netlist);
  const std::string& get_name() const { return m_name; }
  // Hierarchy path of the partition's root instance; "" for the top.
  const std::string& get_hpath() const { return m_hpath; }
  bool is_reconfigurable() const { return m_reconfigurable; }
  ZHD_PARTITION* get_parent() const { return m_parent; }
  // The atoms of every partition live in the one flat netlist of the design.
  CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }

 private:
  std::string m_name;
  std::string m_hpath;
  bool m_reconfigurable;
  ZHD_PARTITION* m_parent;
  CDB_ATOM_NETLIST* m_netlist;
};

class ZHD_DESIGN {
 public:
  explicit ZHD_DESIGN(CDB_ATOM_NETLIST* netlist);
  ZHD_PARTITION* get_top_partition() { return m_partitions.front().get(); }
  // Every partition, the top first.
  std::vector<ZHD_PARTITION*> get_partitions() const;
  // Adds the reconfigurable child of the top for the hierarchy below `hpath`.
  ZHD_PARTITION* add_reconfigurable_partition(const std::string& name, const std::string& hpath);
  // The innermost partition holding the instance at `hpath` ("a|b|c").
  ZHD_PARTITION* get_partition_of(const std::string& hpath) const;

 private:
  CDB_ATOM_NETLIST* m_netlist;
  std::vector<std::unique_ptr<ZHD_PARTITION>> m_partitions;
};

class ZHD_ROOT {
 public:
  explicit ZHD_ROOT(CDB_ATOM_NETLIST* netlist) : m_design(netlist) {}
  // The root of the current design; null when none is loaded.
  static ZHD_ROOT* get();
  // The design by name; the empty name (or null) is the current design.
  ZHD_DESIGN* get_design(const char* name);
  // Prefix of dump file paths written for this design.
  const std::string& get_dump_prefix() const { return m_dump_prefix; }
  void set_dump_prefix(std::string prefix) { m_dump_prefix = std::move(prefix); }

 private:
  ZHD_DESIGN m_design;
  std::string m_dump_prefix;
};
