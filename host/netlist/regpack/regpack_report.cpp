/*
 * Writes the engine's DSP report into the folder the customisation gives. The details table has
 * one row per DSP atom of the flattened netlist, giving its path, basic mode, registered stages
 * and the customised cells. The summary table holds the DSP count followed by the customised rows.
 * Both tables are dropped and rebuilt on each call. create_usage_string formats a used/total count
 * with a whole-number percentage.
 */
#include <fmt/format.h>

#include "cdb/cdb_atom_iterator.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cut/cut_block_util.h"
#include "rdb/rdb_report.h"
#include "regpack/regpack_packer.h"
#include "zcu/zcu_table.h"

namespace REGPACK {

namespace {

// "I", "P1", "P2", "O" for the register levels in use.
std::string registered_stages(const CDB_ATOM_NODE* dsp, const CUT_MAC_UNIFIED_UTIL& util) {
  std::string text;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!text.empty()) text += " ";
    text += name;
  };
  bool inputs = false, outputs = false;
  // The input level counts as registered when any input port has a stage-0 register, and the
  // output level when any output port is registered. The pipeline levels are read from port AX
  // alone.
  for (int port : CUT_MAC_INPUT_PORT_TYPES) inputs |= util.is_input_port_registered(dsp, port, 0);
  for (int port : CUT_MAC_OUTPUT_PORT_TYPES) outputs |= util.is_output_port_registered(dsp, port);
  add(inputs, "I");
  add(util.is_input_port_registered(dsp, DB_MAC_AX, 1), "P1");
  add(util.is_input_port_registered(dsp, DB_MAC_AX, 2), "P2");
  add(outputs, "O");
  // A DSP with no level in use shows "None"; registered inputs and outputs with no pipeline give
  // "I O".
  return text.empty() ? RDB_NONE : text;
}

RDB_ROW* row_of(const std::vector<std::string>& texts) {
  auto* row = new RDB_ROW;
  for (const std::string& text : texts) row->add_element(new RDB_TABLE_STRING_ELEMENT(text));
  return row;
}

}  // namespace

bool print_dsp_report(CDB_ATOM_NETLIST* netlist, CUT_MAC_UNIFIED_UTIL* util, REPORT_CUSTOMIZATION* custom) {
  RDB_FOLDER* folder = custom ? custom->get_results_folder() : nullptr;
  if (!folder || !netlist || !util) return false;
  std::vector<std::string> headers = {"DSP", "Mode", "Registered Stages"};
  custom->add_details_column_headers(headers);
  const std::string details_name = custom->get_details_table_name();
  // Removing the old table first means a second run replaces it instead of adding a duplicate
  // beside it.
  folder->remove_table_by_name(details_name);
  RDB_TABLE_OBJECT* details = zcu_get_table_object(folder, details_name.c_str(), headers);
  int total = 0;
  for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_mac()) continue;
    std::vector<std::string> cells = {atom->get_string_hpath(), std::to_string(util->get_basic_mode(atom)),
                                      registered_stages(atom, *util)};
    // The row number passed is total before the increment, so after the loop total is the number
    // of DSP rows.
    custom->add_details_cells(atom, total++, cells);
    details->add_row(row_of(cells));
  }
  zcu_check_and_remove_empty_table(folder, details_name.c_str());
  const std::string summary_name = custom->get_summary_table_name();
  folder->remove_table_by_name(summary_name);
  RDB_TABLE_OBJECT* summary = zcu_get_table_object(folder, summary_name.c_str(), {"Resource", "Usage"});
  // The count row always comes first; the customisation can only append rows after it.
  std::vector<std::vector<std::string>> rows = {{"Fixed point DSP blocks", std::to_string(total)}};
  custom->add_summary_rows(total, rows);
  for (const auto& row : rows) summary->add_row(row_of(row));
  return true;
}

std::string create_usage_string(int used, int total) {
  // long long keeps 100 * used from overflowing int. Integer division drops the fraction, and a
  // total of 0 or less gives 0. Example: 7 of 9 gives 77, printed "7 / 9 ( 77 % )".
  const long long percent = total > 0 ? 100LL * used / total : 0;
  return fmt::format("{} / {} ( {} % )", used, total, percent);
}

}  // namespace REGPACK
