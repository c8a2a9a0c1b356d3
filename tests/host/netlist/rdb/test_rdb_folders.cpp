/*
 * Tests finding or creating sub-folders of a report folder, creating zcu tables once with a header
 * row, and removing only the tables that hold nothing but that header. Every folder is a local
 * object, so the tests share nothing.
 */
#include <gtest/gtest.h>

#include "rdb/rdb_report.h"
#include "zcu/zcu_table.h"

TEST(RdbFolders, SubFolderFoundOrCreatedOnRequest) {
  RDB_FOLDER stage("stage 1");
  // With create false a missing sub-folder gives null. With true it is made once, and later calls
  // return that same folder.
  EXPECT_EQ(rdb_get_folder_by_name(&stage, RDB_PHYSICAL_SYNTH_OPTIMIZATIONS, false), nullptr);
  RDB_FOLDER* results = rdb_get_folder_by_name(&stage, RDB_PHYSICAL_SYNTH_OPTIMIZATIONS, true);
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(rdb_get_folder_by_name(&stage, RDB_PHYSICAL_SYNTH_OPTIMIZATIONS, true), results);
  EXPECT_EQ(stage.folders().size(), 1u);
  // A null parent gives null even when creation is requested.
  EXPECT_EQ(rdb_get_folder_by_name(nullptr, "x", true), nullptr);
}

TEST(ZcuTables, TableCreatedOnceWithHeaders) {
  RDB_FOLDER folder("f");
  RDB_TABLE_OBJECT* table = zcu_get_table_object(&folder, "T", {"Node", "Unpacked"});
  ASSERT_NE(table, nullptr);
  // A new table starts with a single row that holds the header texts.
  ASSERT_EQ(table->rows().size(), 1u);
  EXPECT_EQ(table->rows()[0]->get_texts(), (std::vector<std::string>{"Node", "Unpacked"}));
  // A second call with the same name returns the existing table and ignores the new headers.
  EXPECT_EQ(zcu_get_table_object(&folder, "T", {"other"}), table);
  EXPECT_EQ(folder.tables().size(), 1u);
  EXPECT_EQ(zcu_get_table_object(nullptr, "T", {}), nullptr);
}

TEST(ZcuTables, OnlyHeaderOnlyTablesAreRemoved) {
  RDB_FOLDER folder("f");
  zcu_get_table_object(&folder, "empty", {"a"});
  zcu_get_table_object(&folder, "full", {"a"})->add_row(rdb_create_row({"1"}));
  // Removal returns true only when the table exists and has no row besides its header.
  EXPECT_TRUE(zcu_check_and_remove_empty_table(&folder, "empty"));
  EXPECT_FALSE(zcu_check_and_remove_empty_table(&folder, "full"));
  EXPECT_FALSE(zcu_check_and_remove_empty_table(&folder, "missing"));
  ASSERT_EQ(folder.tables().size(), 1u);
  EXPECT_EQ(folder.tables()[0]->get_name(), "full");
}
