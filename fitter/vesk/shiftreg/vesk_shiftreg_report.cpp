/*
 * Reports and then deletes the registers of each converted chain. A chain's registers are walked
 * from the tail back to its head, which is excluded, and are collected as instance-name ids. The
 * ids are folded by up to two bus levels into rows of the form base, outer and inner index lists,
 * and each row is written against the replacing column's name. vesk_shiftreg_report_and_remove
 * reports a chain before deleting it, because both steps walk the same registers through
 * get_prev_dff. The removed output terms and nodes are recorded in the pass, and convert_group
 * checks them to skip chains already consumed.
 */
#include "shiftreg/vesk_shiftreg_report.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "hdb/hdb_assignment.h"
#include "hdb/hdb_instance_name.h"
#include "rdb/rdb_report.h"
#include "shiftreg/vesk_shiftreg.h"
#include "util/vesk_message.h"
#include "zcu/zcu_framework.h"
#include "zcu/zcu_table.h"

namespace {

// `name` is the id of the base instance name.
struct BUS_NAME {
  int first_seen;
  int name;
  int levels;
  int idx1;
  int idx2;
};

// Holds one base name and one idx2 with every idx1 gathered under them.
struct GROUPED_BUS_NAME {
  int first_seen;
  int name;
  int levels;
  std::vector<int> idx1;
  int idx2;
};

// Holds one base name and one idx1 list with every idx2 that shares that exact list.
struct DOUBLE_GROUPED_BUS_NAME {
  int name;
  int levels;
  std::vector<int> idx1;
  std::vector<int> idx2;
};

}  // namespace

// Sorts a copy, then closes each run of consecutive values when the next value breaks it. Runs of
// three or more print as "a..b", pairs as "a,b" and singles as "a". The loop runs one index past
// the end so the last run is closed too. Example: 7,0,1,2,3 gives "0..3,7" and 4,5 gives "4,5".
// Equal values break a run, so 2,2 gives "2,2".
std::string vesk_shiftreg_index_list_text(std::vector<int> indexes) {
  VESK_ASSERT(!indexes.empty());
  if (indexes.size() == 1) return std::to_string(indexes.front());
  std::sort(indexes.begin(), indexes.end());
  std::string text = std::to_string(indexes.front());
  size_t run_start = 0;
  for (size_t i = 1; i <= indexes.size(); ++i) {
    if (i < indexes.size() && indexes[i] == indexes[i - 1] + 1) continue;
    const size_t run = i - run_start;
    const int last = indexes[i - 1];
    if (i < indexes.size()) {
      if (run == 1)
        text += "," + std::to_string(indexes[i]);
      else if (run == 2)
        text += "," + std::to_string(last) + "," + std::to_string(indexes[i]);
      else
        text += ".." + std::to_string(last) + "," + std::to_string(indexes[i]);
    } else if (run == 2) {
      text += "," + std::to_string(last);
    } else if (run > 2) {
      text += ".." + std::to_string(last);
    }
    run_start = i;
  }
  return text;
}

// Peels up to two bus levels through get_group: the first peel gives idx1 and the second gives
// idx2. Names with no group keep level 0 and index 0. A first sort by (first_seen, idx2, idx1)
// gathers idx1 lists, and a second sort by (first_seen, idx1 list, idx2) gathers the idx2 values
// of equal lists. Example: the pairs (idx2,idx1) (5,1), (5,2), (6,1) and (6,2) fold into one row
// with outer "[5,6]" and inner "[1,2]".
std::vector<VESK_SHIFTREG_BUS_ROW> vesk_shiftreg_group_bus_names(const std::vector<int>& ids) {
  std::vector<BUS_NAME> bus_names;
  std::map<int, int> seen;
  for (int id : ids) {
    const HDB_INSTANCE_NAME* name = HDB_NAME_MGR::get_iname(id);
    VESK_ASSERT(name);
    BUS_NAME bus{0, 0, 0, 0, 0};
    int index = 0;
    if (const HDB_INSTANCE_NAME* group = name->get_group(index)) {
      bus.levels = 1;
      bus.idx1 = index;
      name = group;
      if ((group = name->get_group(index))) {
        bus.levels = 2;
        bus.idx2 = index;
        name = group;
      }
    }
    bus.name = HDB_NAME_MGR::get_iname_id(name);
    // emplace keeps an existing entry, so first_seen is the rank at which the base name first
    // appeared.
    bus.first_seen = seen.emplace(bus.name, static_cast<int>(seen.size())).first->second;
    bus_names.push_back(bus);
  }
  std::stable_sort(bus_names.begin(), bus_names.end(), [](const BUS_NAME& a, const BUS_NAME& b) {
    return std::tie(a.first_seen, a.idx2, a.idx1) < std::tie(b.first_seen, b.idx2, b.idx1);
  });
  std::vector<GROUPED_BUS_NAME> grouped;
  for (const BUS_NAME& bus : bus_names) {
    if (!grouped.empty() && grouped.back().name == bus.name && grouped.back().idx2 == bus.idx2) {
      // Each (name, idx2, idx1) position must occur only once.
      VESK_ASSERT(grouped.back().idx1.back() != bus.idx1);
      grouped.back().idx1.push_back(bus.idx1);
      continue;
    }
    grouped.push_back({bus.first_seen, bus.name, bus.levels, {bus.idx1}, bus.idx2});
  }
  std::stable_sort(grouped.begin(), grouped.end(), [](const GROUPED_BUS_NAME& a, const GROUPED_BUS_NAME& b) {
    return std::tie(a.first_seen, a.idx1, a.idx2) < std::tie(b.first_seen, b.idx1, b.idx2);
  });
  std::vector<DOUBLE_GROUPED_BUS_NAME> doubled;
  for (const GROUPED_BUS_NAME& bus : grouped) {
    if (!doubled.empty() && doubled.back().name == bus.name && doubled.back().idx1 == bus.idx1) {
      VESK_ASSERT(doubled.back().idx2.back() != bus.idx2);
      doubled.back().idx2.push_back(bus.idx2);
      continue;
    }
    doubled.push_back({bus.name, bus.levels, bus.idx1, {bus.idx2}});
  }
  std::vector<VESK_SHIFTREG_BUS_ROW> rows;
  for (const DOUBLE_GROUPED_BUS_NAME& bus : doubled) {
    // At level 0 both suffixes stay empty, and at level 1 only the inner one is filled.
    VESK_SHIFTREG_BUS_ROW row{bus.name, "", ""};
    if (bus.levels == 2) row.outer = "[" + vesk_shiftreg_index_list_text(bus.idx2) + "]";
    if (bus.levels >= 1) row.inner = "[" + vesk_shiftreg_index_list_text(bus.idx1) + "]";
    rows.push_back(row);
  }
  return rows;
}

// Returns early when there is no column name or no report. Otherwise it finds or creates the
// results folder and its table, and adds one row per bus row of the chain.
void vesk_shiftreg_report_rows(VESK_SHIFTREG* pass, CDB_ATOM_NODE* column, CDB_ATOM_NODE* tail, CDB_ATOM_NODE* head,
                               RDB_REPORT* report) {
  const HDB_INSTANCE_NAME* column_name = column ? column->get_instance_name() : nullptr;
  if (!column_name) return;
  // Register names are given below the same root as the column's.
  const HDB_NAMESPACE& name_space = column_name->get_namespace();
  const std::string ram_name = column_name->get_hierarchy_path(name_space);
  if (!report) return;
  RDB_FOLDER* current_folder = report->get_current_folder();
  VESK_ASSERT(current_folder != NULL);
  const std::string results_name = current_folder->get_name() + " " + RDB_PHYSICAL_SYNTH_OPTIMIZATIONS;
  RDB_FOLDER* results_folder = rdb_get_folder_by_name(current_folder, results_name.c_str(), true);
  VESK_ASSERT(results_folder != NULL);
  RDB_TABLE_OBJECT* dff_table = zcu_get_table_object(results_folder, RDB_PHYSICAL_SYNTH_SHIFTREGT_TO_RAM_DETAILS,
                                                     {RDB_REC_DFF_NAME, RDB_SYNTH_RAM_NAME});
  VESK_ASSERT(dff_table != NULL);
  std::vector<int> ids;
  // The walk runs from the tail back to the head, and the head itself is not listed.
  for (CDB_ATOM_NODE* reg = tail; reg && reg != head; reg = pass->get_prev_dff(reg))
    ids.push_back(HDB_NAME_MGR::get_iname_id(reg->get_instance_name()));
  for (const VESK_SHIFTREG_BUS_ROW& bus : vesk_shiftreg_group_bus_names(ids)) {
    const HDB_INSTANCE_NAME* iname = HDB_NAME_MGR::get_iname(bus.name);
    VESK_ASSERT(iname);
    const std::string dff_name = iname->get_hierarchy_path(name_space) + bus.outer + bus.inner;
    RDB_ROW* row = new RDB_ROW;
    row->add_element(rdb_create_table_element_from_iname(iname, dff_name.c_str()));
    row->add_element(rdb_create_table_element_from_iname(column_name, ram_name.c_str()));
    dff_table->add_row(row);
  }
  zcu_check_and_remove_empty_table(results_folder, RDB_PHYSICAL_SYNTH_SHIFTREGT_TO_RAM_DETAILS);
}

// Without a fitting environment the report is null, and so is the column of any chain missing from
// the map. report_rows then writes nothing, but removal still runs. A chain whose head is its tail
// has nothing to remove.
void vesk_shiftreg_report_and_remove(VESK_SHIFTREG* pass, const std::vector<VESK_SHIFTREG_CHAIN>& candidate,
                                     const ZTL_HASH_LITE<CDB_ATOM_NODE*, CDB_ATOM_NODE*>& tail_to_column) {
  const FITCC_ENV* env = VESK_DESIGN::Get()->m_fitcc_env;
  RDB_REPORT* report = env ? const_cast<FITCC_ENV*>(env)->get_cmp()->get_report() : nullptr;
  VESK_AMU* amu = VESK_AMU::Get();
  for (const VESK_SHIFTREG_CHAIN& chain : candidate) {
    auto it = tail_to_column.find(chain.tail);
    vesk_shiftreg_report_rows(pass, it == tail_to_column.end() ? nullptr : it->second, chain.tail, chain.head, report);
    if (chain.head == chain.tail) continue;
    // Each predecessor is taken before its successor is touched: once the
    // data input is gone the chain can no longer be walked.
    std::vector<CDB_ATOM_NODE*> removed;
    for (CDB_ATOM_NODE* reg = chain.tail; reg && reg != chain.head; reg = pass->get_prev_dff(reg))
      removed.push_back(reg);
    for (CDB_ATOM_NODE* reg : removed) {
      // convert_group looks these pointers up by value to skip chains whose registers are gone.
      pass->m_removed_oterms[reg->get_output_term_by_type(DB_REG_OUT)] = true;
      pass->m_removed_nodes.insert(reg);
      // The data input is disconnected before the atom is deleted.
      amu->disconnect_iterm(reg->get_input_term_by_type(DB_DATA_IN), nullptr, false);
      amu->delete_atom(reg);
      ++pass->m_stats.removed;
    }
  }
}
