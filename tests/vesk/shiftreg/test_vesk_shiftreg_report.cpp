// The report rows of a converted shift register in bus notation.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "hdb/hdb_assignment.h"
#include "hdb/hdb_instance_name.h"
#include "rdb/rdb_report.h"
#include "shiftreg/vesk_shiftreg_convert.h"
#include "shiftreg/vesk_shiftreg_report.h"
#include "vesk_shiftreg_fixture.h"

namespace {

// Indexes are sorted first, and runs of three or more collapse to "a..b". For example {7, 3, 1, 2}
// becomes 1, 2, 3, 7 and prints "1..3,7", while the pairs {0, 1} and {5, 6} in "5..7,9,10" stay
// comma-separated.
TEST(VeskShiftregReport, IndexListText) {
  const std::pair<std::vector<int>, const char*> cases[] = {
      {{0, 1, 2, 3, 7}, "0..3,7"}, {{0, 1}, "0,1"},          {{0, 2}, "0,2"},       {{0, 1, 3}, "0,1,3"},
      {{5, 6, 7, 9, 10}, "5..7,9,10"}, {{4}, "4"}, {{7, 3, 1, 2}, "1..3,7"}, {{0, 2, 3, 4, 6}, "0,2..4,6"}};
  for (const auto& [indexes, text] : cases) EXPECT_EQ(vesk_shiftreg_index_list_text(indexes), text);
}

// Rows of registers given by instance-name id, as "base[outer][inner]".
std::vector<std::string> bus_rows(const std::vector<std::string>& paths) {
  // Each path is parsed into an instance name and its id taken from the name manager, which is the
  // form the grouping works on.
  std::vector<int> ids;
  for (const std::string& path : paths) {
    const HDB_INSTANCE_NAME name(path);
    ids.push_back(HDB_NAME_MGR::get_iname_id(&name));
  }
  std::vector<std::string> rows;
  for (const VESK_SHIFTREG_BUS_ROW& row : vesk_shiftreg_group_bus_names(ids))
    rows.push_back(HDB_NAME_MGR::get_iname(row.name)->get_hpath_to_root() + row.outer + row.inner);
  return rows;
}

TEST(VeskShiftregReport, BusGroupingByInstanceNameGroups) {
  SHIFTREG_FIXTURE f;
  f.start();
  std::vector<std::string> two_level, one_level;
  // Both lists are built in descending order, so the expected rows also show that indexes come out
  // sorted.
  for (int i = 15; i >= 1; --i) two_level.push_back("top|x[" + std::to_string(i) + "][5]");
  for (int i = 8; i >= 1; --i) one_level.push_back("r[" + std::to_string(i) + "]");
  using ROWS = std::vector<std::string>;
  const std::pair<ROWS, ROWS> cases[] = {
      {two_level, {"top|x[1..15][5]"}},
      {one_level, {"r[1..8]"}},
      {{"c", "b", "a"}, {"c", "b", "a"}},
      // Outer indexes with the same inner list fold into one row.
      {{"x[2][6]", "x[2][5]", "x[1][6]", "x[1][5]"}, {"x[1,2][5,6]"}},
      {{"x[2][6]", "x[1][5]"}, {"x[1][5]", "x[2][6]"}},
      // A bar ends a level: "a[1]|b" is no member of a bus; bases in order
      // of first appearance.
      {{"a[1]|b", "q[3]", "a[1]|c[0]", "q[2]"}, {"a[1]|b", "q[2,3]", "a[1]|c[0]"}},
  };
  // Names the failing case by its first path.
  for (const auto& [paths, rows] : cases) EXPECT_EQ(bus_rows(paths), rows) << paths.front();
}

// Four chains of 9 registers are named x[0..8][bit] and converted together at location (3, 3).
// Each chain's head x[0][bit] is not among the replaced registers, so each row lists x[1..8][bit].
// The RAM names are x[0][0] with ~sr_lutram_dout and the column number.
TEST(VeskShiftregReport, RowsOfAConvertedCandidate) {
  SHIFTREG_FIXTURE f;
  std::vector<VESK_SHIFTREG_CHAIN> chains;
  for (int bit = 0; bit < 4; ++bit) {
    std::vector<std::string> names;
    for (int i = 0; i <= 8; ++i) names.push_back("x[" + std::to_string(i) + "][" + std::to_string(bit) + "]");
    auto regs = f.chain("", 9, f.b.input("in" + std::to_string(bit)), {}, 2, 2, names);
    f.b.output("o" + std::to_string(bit), regs.back());
    chains.push_back({9, regs.front(), regs.back()});
  }
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  vesk_shiftreg_convert_candidate(&pass, chains, 3, 3);
  RDB_FOLDER* current = VESK_DESIGN::Get()->m_fitcc_env->get_cmp()->get_report()->get_current_folder();
  // The optimisations folder is looked up under the current folder, the "Stage 1" folder opened by
  // start(), with that folder's name in front of its own.
  const RDB_FOLDER* folder =
      rdb_get_folder_by_name(current, (current->get_name() + " " + RDB_PHYSICAL_SYNTH_OPTIMIZATIONS).c_str(), false);
  ASSERT_NE(folder, nullptr);
  const RDB_TABLE_OBJECT* table = folder->find_table(RDB_PHYSICAL_SYNTH_SHIFTREGT_TO_RAM_DETAILS);
  ASSERT_NE(table, nullptr);
  // One row per chain, the bus of its removed registers against its column.
  EXPECT_EQ(table->to_text(),
            "Shift Registers Replaced by RAM\n"
            "  Register Name ; RAM Name\n"
            "  x[1..8][0]    ; x[0][0]~sr_lutram_dout0\n"
            "  x[1..8][1]    ; x[0][0]~sr_lutram_dout1\n"
            "  x[1..8][2]    ; x[0][0]~sr_lutram_dout2\n"
            "  x[1..8][3]    ; x[0][0]~sr_lutram_dout3\n");
}

TEST(VeskShiftregReport, NoReportNoRows) {
  SHIFTREG_FIXTURE f;
  auto regs = f.chain("r", 9, f.b.input("d"));
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  // With a null last argument, nothing may be added to the current report folder: no table and no
  // subfolder.
  vesk_shiftreg_report_rows(&pass, regs[3], regs[8], regs[0], nullptr);
  const RDB_FOLDER* current = VESK_DESIGN::Get()->m_fitcc_env->get_cmp()->get_report()->get_current_folder();
  EXPECT_TRUE(current->tables().empty());
  EXPECT_TRUE(current->folders().empty());
}

}  // namespace
