/*
 * Tests the project database in two ways. First, a directory model is made at most once per path,
 * is found afterwards and is backed by a real directory under the database root. Second, a
 * reconfigurable partition of the current design resolves to the same project database as the
 * design's top partition.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "design_builder.h"
#include "hdb/hdb_instance_name.h"
#include "host_test/host_test.h"
#include "zdb/zdb.h"
#include "zhd/zhd.h"

namespace {

TEST(ZdbTest, ADirectoryModelIsMadeOnceAndFoundAfterwards) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "vesk_zdb_test";
  // Leftovers from an earlier run are removed first, so the first find_model returns null and the
  // is_directory check proves this run made the directory.
  std::filesystem::remove_all(root);
  ZDB_PROJECT_DB db(root.string());
  ZDB_PATH path = db.get_path(true);
  path.set_model_name("mifs");
  EXPECT_EQ(db.find_model(path), nullptr);
  ZDB_MODEL* model = db.create_model(path, ZDB_DIRECTORY_MODEL::s_model_type_string, true);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(db.find_model(path), model);
  // Creating again at a path that already holds a model returns that same model, not a second one.
  EXPECT_EQ(db.create_model(path, ZDB_DIRECTORY_MODEL::s_model_type_string, true), model);
  const auto* directory = dynamic_cast<ZDB_DIRECTORY_MODEL*>(model);
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory->get_fio_path().str(), (root / "mifs").string());
  EXPECT_TRUE(std::filesystem::is_directory(root / "mifs"));
  ZDB_PATH other = db.get_path(true);
  other.set_model_name("notes");
  // A type string other than the directory model's yields null.
  EXPECT_EQ(db.create_model(other, "file", true), nullptr);
  std::filesystem::remove_all(root);
}

TEST(ZdbTest, PartitionsShareTheDesignsProjectDatabase) {
  // Resetting at both ends keeps this test's current design from reaching other tests.
  host_test::reset_process();
  DESIGN_BUILDER().make_current();
  ZHD_DESIGN* design = ZHD_ROOT::get()->get_design("");
  ZHD_PARTITION* pr = design->add_reconfigurable_partition("pr", "core|pr");
  const HDB_INSTANCE_NAME inside("core|pr|r");
  EXPECT_EQ(design->get_partition_of(&inside), pr);
  ZDB_PROJECT_DB* db = pr->get_project_db(ZHD_PARTITION::s_unspecified);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db, design->get_top_partition()->get_project_db(ZHD_PARTITION::s_unspecified));
  // This is the fixture design's database directory, shared by every partition.
  EXPECT_EQ(db->get_directory(), "fixture_db");
  host_test::reset_process();
}

}  // namespace
