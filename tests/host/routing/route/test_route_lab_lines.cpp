// The LAB legality rules and the router agree on a LAB's input lines: a LAB
// the rules accept with every line taken routes, and one outside signal more
// than the routing graph gives it lines is refused.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "dev/dev_description.h"
#include "dev/dygr_route_layout.h"
#include "fmain/fmain_vpr_facade.h"
#include "lblk/lblk_geometry.h"
#include "lblk/lblk_lab.h"
#include "lblk/lblk_limits.h"
#include "place/lab_manager.h"
#include "route_fixture.h"

namespace {

// One LAB whose ALEs read `signals` distinct outside signals, each a LUT of
// another LAB, as many per ALE as its data pins take; on the family-48 grid
// of the routing fixture at the default track count.
class RouteLabLines : public RouteTest, public testing::WithParamInterface<std::pair<int, int>> {
 protected:
  // The sink LAB's atoms.
  std::vector<CDB_ATOM_NODE*> build(DESIGN_BUILDER& b, int x, int y, int signals) {
    CDB_ATOM_NODE* pad = b.input("a");
    b.place_pad(pad, 0, 0, 0);
    std::vector<CDB_ATOM_NODE*> sources;
    const int lab_columns[] = {1, 2, 4};
    for (int sx : lab_columns)
      for (int sy = 0; sy < 4 && static_cast<int>(sources.size()) < signals; ++sy) {
        if (sx == x && sy == y) continue;
        for (int k = 0; k < LBLK_ALES_PER_LAB * 2 && static_cast<int>(sources.size()) < signals; ++k)
          sources.push_back(lut(b, fmt::format("s{}", sources.size()), {pad}, sx, sy, lblk_slot(k / 2, 3 * (k % 2))));
      }
    const int pins = lblk_limits_for_family(DEV_FAMILY_VARNEL).m_ale_input_sources;
    std::vector<CDB_ATOM_NODE*> sinks;
    for (int ale = 0; ale < LBLK_ALES_PER_LAB && ale * pins < signals; ++ale) {
      std::vector<DESIGN_SOURCE> inputs;
      for (int j = ale * pins; j < std::min(signals, (ale + 1) * pins); ++j) inputs.push_back(sources[size_t(j)]);
      // Two LUTs per ALE share its data pins, half the signals each.
      const size_t half = (inputs.size() + 1) / 2;
      CDB_ATOM_NODE* first = b.lut(fmt::format("t{}a", ale), {}, 0x6);
      CDB_ATOM_NODE* second = b.lut(fmt::format("t{}b", ale), {}, 0x6);
      for (size_t j = 0; j < inputs.size(); ++j)
        b.netlist().connect(inputs[j].m_oterm, (j < half ? first : second)
                                                   ->create_input_term(static_cast<DB_INPUT_PORT_TYPE>(
                                                       DB_DATAA + static_cast<int>(j < half ? j : j - half))));
      b.place(first, x, y, lblk_slot(ale, 0));
      b.place(second, x, y, lblk_slot(ale, 3));
      sinks.insert(sinks.end(), {first, second});
    }
    return sinks;
  }

  static bool legal(const std::vector<CDB_ATOM_NODE*>& atoms) {
    LBLK_TX_ON_ATOMS tx;
    for (CDB_ATOM_NODE* atom : atoms) tx.add_atom(atom);
    LBLK_OPTS opts;
    HOST_DESIGN::current()->facade().get_lab_mgr()->fill_lblk_opts(&opts);
    LBLK_LAB lab;
    return lab.apply(tx, opts);
  }
};

TEST_P(RouteLabLines, ALabWithEveryLineTakenRoutesAlone) {
  const auto [x, y] = GetParam();
  DESIGN_BUILDER b(route_fixture_description(dev_default_tracks()));
  const std::vector<CDB_ATOM_NODE*> lab = build(b, x, y, DYGR_LAB_LINES);
  HOST_DESIGN* design = b.make_current();
  ASSERT_TRUE(legal(lab));
  const ROUTE_REPORT report = route_design(*design);
  EXPECT_TRUE(report.routed) << report.error;
  // The pad into each source, each source into the LAB on a line of its own.
  EXPECT_EQ(report.connections, 2 * DYGR_LAB_LINES);
}

// A corner LAB beside the I/O column, one inside the grid.
INSTANTIATE_TEST_SUITE_P(Sites, RouteLabLines, testing::Values(std::make_pair(1, 0), std::make_pair(2, 2)));

TEST_F(RouteLabLines, OneOutsideSignalMoreThanTheLabHasLinesIsRefused) {
  DESIGN_BUILDER b(route_fixture_description(dev_default_tracks()));
  const std::vector<CDB_ATOM_NODE*> lab = build(b, 2, 2, DYGR_LAB_LINES + 1);
  b.make_current();
  EXPECT_FALSE(legal(lab));
  EXPECT_EQ(lblk_limits_for_family(DEV_FAMILY_VARNEL).m_lab_input_lines, DYGR_LAB_LINES);
}

}  // namespace
