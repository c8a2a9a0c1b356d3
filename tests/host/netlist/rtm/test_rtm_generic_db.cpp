/*
 * Tests the process-wide generic RTM database. Writing stores a copy that outlives the caller's
 * object and ignores later changes to it, writing the stored one back keeps its edits, and
 * reset_process clears it back to null.
 */
#include <gtest/gtest.h>

#include "host_test/host_test.h"
#include "rtm/rtm_generic_db.h"

namespace {

TEST(RtmGenericDb, AWrittenCopyOutlivesTheWritersDatabaseUntilReset) {
  host_test::reset_process();
  EXPECT_EQ(rtm_get_generic_rtm_db(), nullptr);
  {
    RTM_GENERIC_DB mine;
    mine["clk"] = 2;
    rtm_write_to_generic_rtm_db(&mine);
    mine["clk"] = 9;
  }
  RTM_GENERIC_DB* db = rtm_get_generic_rtm_db();
  ASSERT_NE(db, nullptr);
  // The change to 9 was made after the write, so the stored copy still reads 2.
  EXPECT_EQ((*db)["clk"], 2);
  (*db)["clk"] += 3;
  // Writing the stored database back onto itself keeps the added 3, so the value reads 5.
  rtm_write_to_generic_rtm_db(db);
  EXPECT_EQ((*rtm_get_generic_rtm_db())["clk"], 5);
  host_test::reset_process();
  EXPECT_EQ(rtm_get_generic_rtm_db(), nullptr);
}

}  // namespace
