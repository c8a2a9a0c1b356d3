// The report rows of a converted shift register in bus notation.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "rdb/rdb_report.h"
#include "shiftreg/vesk_shiftreg_convert.h"
#include "shiftreg/vesk_shiftreg_report.h"
#include "vesk_shiftreg_fixture.h"

namespace {

TEST(VeskShiftregReport, IndexListText) {
  const std::pair<std::vector<int>, const char*> cases[] = {
      {{0, 1, 2, 3, 7}, "0..3,7"}, {{0, 1}, "0,1"},          {{0, 2}, "0,2"},       {{0, 1, 3}, "0,1,3"},
      {{5, 6, 7, 9, 10}, "5..7,9,10"}, {{4}, "4"}, {{7, 3, 1, 2}, "1..3,7"}, {{0, 2, 3, 4, 6}, "0,2..4,6"}};
  for (const auto& [indexes, text] : cases) EXPECT_EQ(vesk_shiftreg_index_list_text(indexes), text);
}

TEST(VeskShiftregReport, BusGrouping) {
  std::vector<std::string> two_level, one_level;
  for (int i = 15; i >= 1; --i) two_level.push_back("top|x[" + std::to_string(i) + "][5]");
  for (int i = 8; i >= 1; --i) one_level.push_back("r[" + std::to_string(i) + "]");
  const auto rows2 = vesk_shiftreg_group_bus_names(two_level);
  ASSERT_EQ(rows2.size(), 1u);
  EXPECT_EQ(rows2[0].name + rows2[0].outer + rows2[0].inner, "top|x[1..15][5]");
  const auto rows1 = vesk_shiftreg_group_bus_names(one_level);
  ASSERT_EQ(rows1.size(), 1u);
  EXPECT_EQ(rows1[0].name + rows1[0].outer + rows1[0].inner, "r[1..8]");
  const auto plain = vesk_shiftreg_group_bus_names({"c", "b", "a"});
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0].name, "c");
  EXPECT_EQ(plain[1].name, "b");
  EXPECT_EQ(plain[2].name, "a");
  EXPECT_EQ(plain[2].inner, "");
}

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
  const RDB_FOLDER* folder =
      rdb_get_folder_by_name(current, (current->get_name() + " " + RDB_PHYSICAL_SYNTH_OPTIMIZATIONS).c_str(), false);
  ASSERT_NE(folder, nullptr);
  const RDB_TABLE_OBJECT* table = nullptr;
  for (const auto& t : folder->tables())
    if (t->get_name() == VESK_SHIFTREG_TABLE_NAME) table = t.get();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rows().size(), 5u);
  for (int bit = 0; bit < 4; ++bit) {
    const auto texts = table->rows()[bit + 1]->get_texts();
    EXPECT_EQ(texts[0], "x[1..8][" + std::to_string(bit) + "]");
    EXPECT_TRUE(has(texts[1], "sr_lutram_dout" + std::to_string(bit)));
  }
}

TEST(VeskShiftregReport, NoReportNoRows) {
  SHIFTREG_FIXTURE f;
  auto regs = f.chain("r", 9, f.b.input("d"));
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  vesk_shiftreg_report_rows(&pass, regs[3], regs[8], regs[0], nullptr);
  const RDB_FOLDER* current = VESK_DESIGN::Get()->m_fitcc_env->get_cmp()->get_report()->get_current_folder();
  EXPECT_TRUE(current->tables().empty());
  EXPECT_TRUE(current->folders().empty());
}

}  // namespace
