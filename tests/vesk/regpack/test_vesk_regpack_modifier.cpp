// The netlist modifiers: the pass-through LUT the engine asks for, placement
// boxes, and after routing the placement of moved registers by margin group.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cdb/cdb_lutmask.h"
#include "cut/cut_block_util.h"
#include "dup/vesk_ring_locations.h"
#include "regpack/vesk_regpack_modifier.h"
#include "vesk_regpack_fixture.h"

namespace {

// The LUT's output for electrical input levels `levels` (bit k: input k high).
bool evaluate(const CDB_LUTMASK& mask, unsigned levels) {
  // Index bit k set means input k is LOW.
  const unsigned index = ~levels & 0x3f;
  return (mask.get_value() >> index) & 1;
}

TEST(RegpackLut, PassesItsInputThroughElectrically) {
  for (int input = 0; input < 6; ++input) {
    const CDB_LUTMASK mask = vesk_regpack_pass_through_mask(input);
    CDB_LUTMASK equation;
    ASSERT_TRUE(equation.set_equation(std::string(1, char('A' + input))));
    EXPECT_EQ(mask, equation) << "input " << input;
    for (unsigned levels = 0; levels < 64; ++levels)
      EXPECT_EQ(evaluate(mask, levels), bool((levels >> input) & 1)) << input << " " << levels;
  }
}

TEST(RegpackBox, UnionOfValidAndEmptyBoxes) {
  const VESK_REGPACK_BOX empty;
  const VESK_REGPACK_BOX a = VESK_REGPACK_BOX::at(2, 5), b = VESK_REGPACK_BOX::at(7, 1);
  const VESK_REGPACK_BOX both = VESK_REGPACK_BOX::unite(a, b);
  EXPECT_EQ(std::tie(both.xmin, both.ymin, both.xmax, both.ymax), std::make_tuple(2, 1, 7, 5));
  const VESK_REGPACK_BOX left = VESK_REGPACK_BOX::unite(empty, a), right = VESK_REGPACK_BOX::unite(a, empty);
  EXPECT_EQ(std::tie(left.xmin, left.ymax), std::make_tuple(2, 5));
  EXPECT_EQ(std::tie(right.xmin, right.ymax), std::make_tuple(2, 5));
  EXPECT_FALSE(VESK_REGPACK_BOX::unite(empty, empty).is_valid());
}

}  // namespace

namespace {

struct RegpackVcmModifierTest : REGPACK_ROUTED_DSP_FIXTURE {
  VESK_RP::VCM_NETLIST_MODIFIER& modifier() {
    if (!m_modifier) m_modifier = std::make_unique<VESK_RP::VCM_NETLIST_MODIFIER>(f.amu, &mac_util, &map);
    return *m_modifier;
  }
  CDB_ATOM_NODE* new_register(const std::string& name) {
    return modifier().create_register(dsp, dsp->get_input_term_by_type(DB_CLOCK, 0), name.c_str());
  }
  // The location the first register placed about a centre takes: the last
  // free one of the nearest ring position that has any.
  unsigned first_location(int x, int y, const CDB_ATOM_NODE* probe) const {
    for (const auto& [px, py] : vesk_collect_ring_locations(x, y, 3, probe)) {
      const auto free = f.amu->m_vcm->find_all_locations_at_xy(probe, px, py);
      if (!free.empty()) return free.back().first;
    }
    return DEV_ILLEGAL_GLOBAL_ID;
  }

  CUT_MAC_UNIFIED_UTIL mac_util;
  std::unique_ptr<VESK_RP::VCM_NETLIST_MODIFIER> m_modifier;
};

TEST_F(RegpackVcmModifierTest, CriticalInputAloneAndPlacedBeforeTheRelaxedGroup) {
  ASSERT_EQ(xy(dsp), std::make_pair(5, 1));
  margin_of(ax(0), 50);
  ASSERT_GT(sta_get_min_margin(map, f.api->get_iterm_node(ax(1)), true), 200);
  ASSERT_GT(sta_get_min_margin(map, f.api->get_iterm_node(ax(2)), true), 200);
  CDB_ATOM_NODE* relaxed[] = {new_register("r1"), new_register("r2")};
  CDB_ATOM_NODE* critical = new_register("r0");
  // Every box is the DSP and LAB (4, 2): one centre, so the order of the
  // groups decides who gets the first location.
  const unsigned first = first_location(4, 1, critical);
  ASSERT_NE(first, DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_TRUE(modifier().place_input_ffs({{relaxed[0], ax(1)}, {relaxed[1], ax(2)}, {critical, ax(0)}}, {}));
  EXPECT_EQ(critical->get_location_index(), first);
  for (CDB_ATOM_NODE* reg : relaxed) {
    EXPECT_NE(reg->get_location_index(), CDB_ATOM_NO_LOCATION);
    EXPECT_NE(reg->get_location_index(), first);
  }
}

TEST_F(RegpackVcmModifierTest, GlobalInputIsBoxedAtTheDspOnly) {
  // With the clock pad at (0, 0) in the box the centre would be (2, 0).
  CDB_ATOM_NODE* reg = new_register("rc");
  const unsigned first = first_location(5, 1, reg);
  EXPECT_TRUE(modifier().place_input_ffs({{reg, dsp->get_input_term_by_type(DB_CLOCK, 0)}}, {}));
  EXPECT_EQ(reg->get_location_index(), first);
  EXPECT_EQ(xy(reg).first, 4);
}

TEST_F(RegpackVcmModifierTest, OutputWithoutFanoutIsRelaxed) {
  margin_of(pad->get_input_term_by_type(DB_DATA_IN), 50);
  CDB_ATOM_NODE* free_reg = new_register("rf");
  CDB_ATOM_NODE* critical = new_register("rq");
  // The DSP alone and the DSP with the pad at (6, 1) share the centre (5, 1):
  // the critical register, listed last, must take the first location.
  const unsigned first = first_location(5, 1, critical);
  EXPECT_TRUE(modifier().place_output_ffs({{free_reg, result(1)}, {critical, result(0)}}, {}));
  EXPECT_EQ(critical->get_location_index(), first);
  EXPECT_NE(free_reg->get_location_index(), CDB_ATOM_NO_LOCATION);
  EXPECT_NE(free_reg->get_location_index(), first);
}

TEST_F(RegpackVcmModifierTest, FullRingsLeaveRegistersUnplacedWithTheMessage) {
  cfg_set_value("msg_debug_level.VESK", "2");
  CDB_ATOM_NODE* probe = new_register("probe");
  size_t free = 0;
  for (const auto& [x, y] : vesk_collect_ring_locations(5, 1, 3, probe))
    free += f.amu->m_vcm->find_all_locations_at_xy(probe, x, y).size();
  ASSERT_GT(free, 0u);
  std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_OTERM*>> pairs = {{probe, result(1)}};
  while (pairs.size() < free + 2) pairs.emplace_back(new_register(fmt::format("u{}", pairs.size())), result(1));
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(modifier().place_output_ffs(pairs, {}));
  EXPECT_TRUE(capture.contains(fmt::format("Failed to place 2 of {} FFs", pairs.size())));
  size_t placed = 0;
  for (const auto& [reg, output] : pairs) placed += reg->get_location_index() != CDB_ATOM_NO_LOCATION;
  EXPECT_EQ(placed, free);  // those placed stay placed
}

}  // namespace
