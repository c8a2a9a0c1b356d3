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
  EXPECT_EQ(FDI_TIMING_MODEL::get_timing_model(0, 0, DEV_TIMING_MODEL_INVALID, nullptr, nullptr, false, false, true),
            nullptr);
  auto model = FDI_TIMING_MODEL::get_timing_model(0, 0, DEV_TIMING_MODEL_DEFAULT, nullptr, nullptr, false, false, true);
  ASSERT_NE(model, nullptr);
  const int expected_slow[] = {245, 245, 151, 145, 86, 48};
  for (unsigned i = 0; i < 6; ++i) {
    const FDI_CELL_DELAY* arc = model->get_lut_arc_delay(i, 1);
    ASSERT_NE(arc, nullptr);
    EXPECT_FLOAT_EQ(arc->get_delay(0, 0, 0), expected_slow[i] * 1e-12f);
    EXPECT_FLOAT_EQ(arc->get_delay(2, 0, 0), expected_slow[i] * 4 / 5 * 1e-12f);
  }
  EXPECT_FLOAT_EQ(model->get_lut_arc_delay(0, 1)->get_delay(0, 1, 0), 147e-12f);  // fast corner 0.6
  EXPECT_EQ(model->get_lut_arc_delay(8, 1), nullptr);
}

TEST(PtiModels, EveryFamilysLutArcsGetFasterTowardsTheLastInput) {
  // Resynthesis puts the most critical signal on the last input and prices
  // the inputs by these arcs.
  for (int family : {DEV_FAMILY_BRENLOW20KT, DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL, DEV_FAMILY_SOLBRIGHT}) {
    const FDI_TIMING_MODEL model(family);
    for (int point = 0; point < 2; ++point) {
      float previous = 1.0f;
      for (unsigned i = 0; i < 6; ++i) {
        const float delay = model.get_lut_arc_delay(i, 1)->get_delay(0, point, 0);
        EXPECT_LE(delay, previous) << family << " input " << i;
        previous = delay;
      }
      EXPECT_LT(model.get_lut_arc_delay(5, 1)->get_delay(0, point, 0),
                model.get_lut_arc_delay(0, 1)->get_delay(0, point, 0) / 2)
          << family;
    }
  }
}

TEST(PtiModels, TableModelUsesTheKindsAndThePin) {
  CSU_TABLE_TIMING_MODEL table;
  table.initialize(15, 0, false, false, false);
  // Two hops: 70 + 50 * 2; a LUT input C adds 20.
  EXPECT_EQ(table.get_ic_delay({CDB_ATOM_FF, DB_REG_OUT, CDB_ATOM_FF, DB_DATA_IN}, 0).get_delay(), 170);
  const CSU_TIMING_ELEMENT e = table.get_ic_delay({CDB_ATOM_FF, DB_REG_OUT, CDB_ATOM_LCELL_COMB, DB_DATAC}, 0);
  EXPECT_EQ(e.m_words[5], 190);
  EXPECT_EQ(e.m_words[3], DB_DATAC);
}

}  // namespace

#include "cga/cga.h"
#include "pti/pti_connection.h"
#include "pti/pti_delay_annotator.h"
#include "pti/pti_clock_delay.h"
#include "pti/pti_delay_model.h"
#include "tdc_fixture.h"

namespace {

TEST(PtiModels, DistanceFormulaByHand) {
  // max = base + per hop * (|dx| + |dy|), plus the LUT pin's entry; a LAB or
  // an ALE inside takes its own value; min = 4/5 of max.
  const struct {
    int family;
    PTI_CONNECTION c;
    int max, min;
  } cases[] = {
      {15, {0, 0, 3, 4}, 70 + 50 * 7, 336},
      {15, {3, 4, 0, 0}, 420, 336},           // negative steps count alike
      {15, {5, 1, 2, 3, false, false, 2}, 70 + 50 * 5 + 20, 272},  // into LUT pin C
      {28, {1, 1, 1, 1}, 60, 48},             // same spot, not one LAB: no hop
      {28, {1, 1, 1, 1, true, false, 0}, 70 + 30, 80},  // inside one LAB, pin A
      {48, {0, 0, 9, 0, false, true}, 15, 12},          // dedicated inside one ALE
      {50, {2, 7, 2, 0}, 75 + 55 * 7, 368},
      {99, {0, 0, 1, 0}, 70 + 50, 96},        // unknown families take the generic table
      {48, {0, 0, 6, 6, false, false, -1, true}, 0, 0},  // an ideal clock
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    const int max = pti_connection_max_delay(c.family, c.c);
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(pti_min_of_max(max), c.min);
  }
}

TEST(PtiModels, ClockDelaySettingsByClassAndIndex) {
  const struct {
    int datum72;
    int arc, arc_four, io_line, row;
  } cases[] = {{0, 0, 0, 0, 0},         {1, 100, 50, 100, 100}, {2, 225, 110, 225, 200},
               {3, 0, 0, 0, 0},         {4, 350, 150, 350, 500}, {5, 0, 250, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datum72);
    const int index = cga_clock_delay_index(c.datum72);
    EXPECT_EQ(pti_clock_setting_delay(PTI_CLOCK_ARC, index, false), c.arc);
    EXPECT_EQ(pti_clock_setting_delay(PTI_CLOCK_ARC, index, true), c.arc_four);
    EXPECT_EQ(pti_clock_setting_delay(PTI_CLOCK_SEQ_BYPASS, index, true), c.arc_four);
    EXPECT_EQ(pti_clock_setting_delay(PTI_CLOCK_IO_LINE, index, true), c.io_line);
    EXPECT_EQ(pti_clock_setting_delay(PTI_CLOCK_ROW, index, true), c.row);
    EXPECT_EQ(pti_clock_setting_delay(PTI_CLOCK_BLOCK, index, true), 0);
    EXPECT_EQ(pti_clock_setting_delay(PTI_CLOCK_COMB_BYPASS, index, true), 0);
  }
}

TEST(PtiModels, ClockEdgesFollowTheClockDelaySetting) {
  host_test::reset_process();
  TDC_FIXTURE f;
  CDB_ATOM_NODE* slow = f.reg("slow", 0, 0);
  CDB_ATOM_NODE* plain = f.reg("plain", 0, 0);
  cga_current_interface()->set_enum_data(slow, CGA_ENUM_DATA_CLOCK_DELAY, 4);  // index 3: 350 ps
  TDB_NETLIST* tdb = f.build();
  auto clock_edge = [&](CDB_ATOM_NODE* reg) {
    const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(reg->get_id()));
    return tdb->get_node(cell->keeper_ids()[0])->begin_clock_edges();
  };
  EXPECT_EQ(clock_edge(slow)->get_4_delays(0), (TDB_4_DELAYS{350, 350, 350, 350}));
  EXPECT_EQ(clock_edge(slow)->get_4_delays(1), (TDB_4_DELAYS{210, 210, 210, 210}));
  EXPECT_EQ(clock_edge(plain)->get_4_delays(0), (TDB_4_DELAYS{0, 0, 0, 0}));
  // A new setting reaches the edge when the annotator rebuilds the register.
  cga_current_interface()->set_enum_data(plain, CGA_ENUM_DATA_CLOCK_DELAY, 1);
  PTI_DELAY_ANNOTATOR(nullptr, true).rebuild_netlist_for_atoms({}, {plain}, {}, {}, {});
  EXPECT_EQ(clock_edge(plain)->get_4_delays(0).max_rise, 100);
  host_test::reset_process();
}

}  // namespace
