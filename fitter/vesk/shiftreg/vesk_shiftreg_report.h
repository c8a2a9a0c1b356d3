// The report of a converted shift register (replaced registers in bus
// notation against the memory column that replaced them) and the removal of
// those registers.
#pragma once

#include <string>
#include <vector>

#include "ztl/ztl_hash_lite.h"

class CDB_ATOM_NODE;
class RDB_REPORT;
class VESK_SHIFTREG;
struct VESK_SHIFTREG_CHAIN;

// One row: the id of the base instance name (HDB_NAME_MGR) and its bus
// suffixes ("x", "[1..15]", "[5]").
struct VESK_SHIFTREG_BUS_ROW {
  int name;
  std::string outer;
  std::string inner;
};

void vesk_shiftreg_report_and_remove(VESK_SHIFTREG* pass, const std::vector<VESK_SHIFTREG_CHAIN>& candidate,
                                     const ZTL_HASH_LITE<CDB_ATOM_NODE*, CDB_ATOM_NODE*>& tail_to_column);
// The rows of one chain into the report's table; nothing without a report.
void vesk_shiftreg_report_rows(VESK_SHIFTREG* pass, CDB_ATOM_NODE* column, CDB_ATOM_NODE* tail, CDB_ATOM_NODE* head,
                               RDB_REPORT* report);
// Registers, by instance-name id, grouped into bus rows by their names' bus
// groups, in order of first appearance.
std::vector<VESK_SHIFTREG_BUS_ROW> vesk_shiftreg_group_bus_names(const std::vector<int>& ids);
// "0..3,7" for 0,1,2,3,7; the list must not be empty.
std::string vesk_shiftreg_index_list_text(std::vector<int> indexes);
