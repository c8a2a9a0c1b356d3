// The device timing model and the table model follow the delay model.
#include <gtest/gtest.h>

#include "cdb/cdb_types.h"
#include "csu/csu_table_timing_model.h"
#include "dev/dev_device.h"
#include "fdi/fdi_timing_model.h"
#include "host_test/host_test.h"

namespace {

TEST(PtiModels, CellArcsOfTheLutFallWithTheInputIndex) {
  host_test::reset_process();
  // An invalid model kind yields no model.
  EXPECT_EQ(FDI_TIMING_MODEL::get_timing_model(0, 0, DEV_TIMING_MODEL_INVALID, nullptr, nullptr, false, false, true),
            nullptr);
  auto model = FDI_TIMING_MODEL::get_timing_model(0, 0, DEV_TIMING_MODEL_DEFAULT, nullptr, nullptr, false, false, true);
  ASSERT_NE(model, nullptr);
  const int expected_slow[] = {245, 245, 151, 145, 86, 48};
  for (unsigned i = 0; i < 6; ++i) {
    const FDI_CELL_DELAY* arc = model->get_lut_arc_delay(i, 1);
    ASSERT_NE(arc, nullptr);
    EXPECT_FLOAT_EQ(arc->get_delay(0, 0, 0), expected_slow[i] * 1e-12f);
    // expected_slow[i] * 4 / 5 is integer arithmetic done before scaling, so 151 gives 120 ps and
    // 86 gives 68 ps, both truncated.
    EXPECT_FLOAT_EQ(arc->get_delay(2, 0, 0), expected_slow[i] * 4 / 5 * 1e-12f);
  }
  EXPECT_FLOAT_EQ(model->get_lut_arc_delay(0, 1)->get_delay(0, 1, 0), 147e-12f);  // fast corner 0.6
  // Index 8 has no arc, unlike indices 0 to 5 above.
  EXPECT_EQ(model->get_lut_arc_delay(8, 1), nullptr);
}

TEST(PtiModels, TableModelUsesTheKindsAndThePin) {
  CSU_TABLE_TIMING_MODEL table;
  table.initialize(15, 0, false, false, false);
  // Two hops: 70 + 50 * 2; a LUT input C adds 20.
  EXPECT_EQ(table.get_ic_delay({CDB_ATOM_FF, DB_REG_OUT, CDB_ATOM_FF, DB_DATA_IN}, 0).get_delay(), 170);
  const CSU_TIMING_ELEMENT e = table.get_ic_delay({CDB_ATOM_FF, DB_REG_OUT, CDB_ATOM_LCELL_COMB, DB_DATAC}, 0);
  // Word 5 holds the delay, 170 for the two hops plus 20 for input C, and word 3 holds the sink
  // pin.
  EXPECT_EQ(e.m_words[5], 190);
  EXPECT_EQ(e.m_words[3], DB_DATAC);
}

}  // namespace
