// Design partitions: one top partition, optionally with one reconfigurable
// child that owns a hierarchy branch of the flat atom netlist.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class HDB_INSTANCE_NAME;
class ZDB_PROJECT_DB;

class ZHD_PARTITION {
 public:
  // Partition states; the project database is kept per state.
  enum STATE { UNSPECIFIED = 0 };
  static const STATE s_unspecified;

  ZHD_PARTITION(std::string name, std::string hpath, bool reconfigurable, ZHD_PARTITION* parent,
                CDB_ATOM_NETLIST* netlist, ZDB_PROJECT_DB* project_db);
  const std::string& get_name() const { return m_name; }
  // Hierarchy path of the partition's root instance; "" for the top.
  const std::string& get_hpath() const { return m_hpath; }
  bool is_reconfigurable() const { return m_reconfigurable; }
  ZHD_PARTITION* get_parent() const { return m_parent; }
  // The atoms of every partition live in the one flat netlist of the design.
  CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }
  // The project database the partition's files go to in `state`; the
  // partitions of a design share one.
  ZDB_PROJECT_DB* get_project_db(STATE state) const;

 private:
  std::string m_name;
  std::string m_hpath;
  bool m_reconfigurable;
  ZHD_PARTITION* m_parent;
  CDB_ATOM_NETLIST* m_netlist;
  ZDB_PROJECT_DB* m_project_db;
};

class ZHD_DESIGN {
 public:
  // The project database lives in `project_directory`.
  ZHD_DESIGN(CDB_ATOM_NETLIST* netlist, const std::string& project_directory);
  ~ZHD_DESIGN();
  ZHD_PARTITION* get_top_partition() { return m_partitions.front().get(); }
  // Every partition, the top first.
  std::vector<ZHD_PARTITION*> get_partitions() const;
  // Adds the reconfigurable child of the top for the hierarchy below `hpath`.
  ZHD_PARTITION* add_reconfigurable_partition(const std::string& name, const std::string& hpath);
  // The innermost partition holding the instance at `hpath` ("a|b|c").
  ZHD_PARTITION* get_partition_of(const std::string& hpath) const;
  ZHD_PARTITION* get_partition_of(const HDB_INSTANCE_NAME* instance) const;

 private:
  CDB_ATOM_NETLIST* m_netlist;
  std::unique_ptr<ZDB_PROJECT_DB> m_project_db;
  std::vector<std::unique_ptr<ZHD_PARTITION>> m_partitions;
};

class ZHD_ROOT {
 public:
  ZHD_ROOT(CDB_ATOM_NETLIST* netlist, const std::string& project_directory)
      : m_design(netlist, project_directory) {}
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
