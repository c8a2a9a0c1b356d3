// The compile framework and its facade. The facade knows the device family
// and the compile namespace (the compile entry) of the current design.
#pragma once

#include "rdb/rdb_report.h"
#include "zcu/cdb_db_entries.h"

class CMP_FACADE {
 public:
  CMP_FACADE(int family, CDB_ATOM_NETLIST* netlist) : m_family(family), m_entry(netlist) {}
  // The device family code (28, 48, 50, 15, ...).
  int get_family() const { return m_family; }
  CDB_CMP_ENTRY* get_current_namespace() { return &m_entry; }
  // The compile report that passes add their tables to.
  RDB_REPORT* get_report() { return &m_report; }

 private:
  int m_family;
  CDB_CMP_ENTRY m_entry;
  RDB_REPORT m_report;
};

class ZCU_FRAMEWORK {
 public:
  // The framework, or null when no design is loaded.
  static ZCU_FRAMEWORK* get_zcu_instance();
  CMP_FACADE* get_facade();
};
