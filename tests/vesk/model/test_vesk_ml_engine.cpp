// The model context in the apply engine after routing, on the routed slot
// design: a generator offers fixed candidates (driver and sink chosen here);
// every try writes the candidate's training lines and feature row, and a
// loaded model refuses candidates it predicts low before they are
// implemented.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "../apply/vesk_apply_fixture.h"
#include "apply/vesk_apply.h"
#include "apply/vesk_apply_soln.h"
#include "design/vesk_walks.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "dev/dsym_dev_element.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/routing_digest.h"
#include "model/vesk_ml_context.h"
#include "orvik/orvik_incremental_router.h"
#include "redb/cdb_re_routing.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"
#include "vesk_ml_test_models.h"
#include "vesk_routed_fixture.h"

namespace {

// A candidate that records whether it was implemented and changes nothing.
struct ML_SOLN : VESK_APPLY_SOLN {
  ML_SOLN(VESK_SOLN_KIND kind, int* implemented) : m_kind(kind), m_implemented(implemented) {}
  const char* name() const override { return "MLTEST"; }
  VESK_SOLN_KIND kind() const override { return m_kind; }
  // Bumps the shared counter, then returns false so that even a kept candidate is not accepted;
  // the tests rely on this for their REJECT lines and zero accept count, and the design stays
  // untouched.
  bool implement() override {
    ++*m_implemented;
    return false;
  }
  VESK_SOLN_KIND m_kind;
  // Points at the generator's counter, so every candidate of one generator adds to the same total;
  // it must outlive the candidate.
  int* m_implemented;
};

struct ML_GENERATOR : VESK_SOLN_GENERATOR {
  // Makes one new candidate per entry of m_kinds, in that order, so the engine tries them in
  // vocabulary order as listed and the try lines come out in the same order.
  void generate(VESK_APPLY*, VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) override {
    for (VESK_SOLN_KIND kind : m_kinds) out.push_back(new ML_SOLN(kind, &m_implemented));
  }
  // One incremental-route candidate unless a test replaces the list before trying.
  std::vector<VESK_SOLN_KIND> m_kinds = {VESK_SOLN_KIND::INCR_ROUTE};
  // Counts implement() calls over all tries of the test, since g lives as long as the fixture.
  int m_implemented = 0;
};

class MlEngine : public VESK_ROUTED_TEST {
 protected:
  // A LUT and the register of its half-ALE in LAB (4, 1): a dedicated
  // connection, which has no route.
  void extend() override {
    u = b.lut("u", {s.pad}, 0x2);
    b.place(u, 4, 1, 0);
    ur = b.reg("ur", u, s.clk);
    b.place(ur, 4, 1, 1);
  }
  void SetUp() override {
    VESK_ROUTED_TEST::SetUp();
    // Debug level 2 makes the engine print the TRY, APPLY TRAIN and FEATURE lines that the helpers
    // below parse; the ML switch must be on before an engine is built, as the engine decides at
    // construction whether it holds a model context.
    cfg_set_value("msg_debug_level.VESK", "2");
    cfg_set_value("vesk_apply_tricks_ml", "on");
  }

  // The engine's tries of the generator's candidates for (driver, sink),
  // with the lines they print.
  std::vector<std::string> try_candidates(CDB_ATOM_NODE* driver, CDB_ATOM_ITERM* sink) {
    // A fresh engine per call, so it picks up the settings current at this moment, including any
    // model path a test has just set.
    VESK_APPLY engine;
    // The capture starts before the try so it collects every line the try prints, from the try
    // line to the verdict.
    host_test::MESSAGE_CAPTURE capture;
    engine.try_target(&g, driver->get_single_oterm(), sink, false);
    return capture.texts();
  }
  static std::string value_of(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines)
      if (line.rfind("APPLY TRAIN: " + key, 0) == 0) return line.substr(line.find(": ", 13) + 2);
    // Sentinel for a try that printed no training line with this key.
    return "(missing)";
  }
  // The values of the feature blocks, one vector per block.
  static std::vector<std::vector<float>> blocks(const std::vector<std::string>& lines) {
    std::vector<std::vector<float>> out;
    // Matches a dump value line such as "  [0  ]: 0.250000  1             MOVE_ACCEPTANCE" and
    // captures the value field "0.250000".
    const std::regex value(R"(^  \[\d+ *\]: +(\S+)  .*$)");
    for (const std::string& line : lines) {
      std::smatch m;
      // Each "FEATURE[" header opens a new block; value lines seen before any header are ignored
      // because out is still empty.
      if (line.rfind("FEATURE[", 0) == 0) out.emplace_back();
      else if (!out.empty() && std::regex_match(line, m, value)) out.back().push_back(std::stof(m[1]));
    }
    return out;
  }
  static std::string kind_name(int kind) { return dsym_enum_to_symbol(static_cast<DEV_ELEMENT_ENUM>(kind)).cname(); }

  // The routing issue's walk from a sink to its line, with the host's leaf
  // list: the input-port leaves below every pin on the way, and the line.
  std::pair<int, int> reference_walk(const CDB_ATOM_ITERM* sink) const {
    const CDB_RE_ROUTING* routing = design->routing();
    const DYGR_ROUTE_INFO& routes = *design->device()->get_die_info()->get_route_info();
    const DEV_BASIC_INFO* info = design->device()->get_basic_info();
    int tlp = 0, wire = 0;
    // Climbs from the sink's node to its parents until the root (a negative index) or until a line
    // is found; an unrouted sink has index -1, so the loop never runs and the result is {0, 0}.
    for (int index = routing->get_sink_index(sink); index >= 0 && wire == 0; index = routing->get_parent(index)) {
      // Only element nodes carry a route element id; other nodes are passed over on the way up.
      if (!routing->is_element(index)) continue;
      const int kind = routes.get_route_element(unsigned(routing->get_id(index)))->get_element_enum();
      if (kind == DEV_ELEMENT_TLP) {
        std::vector<int> leaves;
        routing->get_leaves(index, leaves);
        // Adds 1 per leaf that has an id and is an input port, the bool converting to 0 or 1;
        // several TLP nodes on the way all add to the same count.
        for (int leaf : leaves) tlp += routing->get_id(leaf) >= 0 && routing->is_input_port(routing->get_id(leaf));
      }
      int role = 0;
      const DEV_ELEMENT_INFO* element = info->get_element_by_enum(static_cast<DEV_ELEMENT_ENUM>(kind));
      // The first element whose wire-role data is 4 or 5 is the line; since wire becomes non-zero,
      // the loop ends at that element.
      if (element && element->get_int_data(DEV_ELEMENT_DATA_WIRE_ROLE, role) && (role == 4 || role == 5))
        wire = kind;
    }
    return {tlp, wire};
  }

  CDB_ATOM_NODE *u = nullptr, *ur = nullptr;
  // Shared by every try in one test, so m_implemented is a running total across calls to
  // try_candidates.
  ML_GENERATOR g;
};

// The register's data input, the sink used when a register is the target.
CDB_ATOM_ITERM* d(CDB_ATOM_NODE* r) { return r->get_input_term_by_type(DB_DATA_IN); }

TEST_F(MlEngine, TheContextRunsAfterRoutingWithTheSwitchOnly) {
  {
    VESK_APPLY engine;
    ASSERT_TRUE(engine.m_model);
    auto* context = dynamic_cast<VESK_ML_CONTEXT*>(engine.m_model.get());
    ASSERT_TRUE(context);
    // Built with the switch on and no model setting, so the context exists but has loaded nothing.
    EXPECT_FALSE(context->m_loaded) << "no model named";
    EXPECT_FALSE(context->m_model);
  }
  cfg_set_value("vesk_apply_tricks_ml", "off");
  // Built after the switch is turned off, so this engine gets no model context at all.
  VESK_APPLY off;
  EXPECT_FALSE(off.m_model);
}

TEST(MlEngineBeforeRouting, NoContext) {
  // A design that has not been routed: even with the switch on and a model named, the engine
  // builds no context.
  VESK_APPLY_FIXTURE f(1000, 8);
  cfg_set_value("vesk_apply_tricks_ml", "on");
  cfg_set_value("vesk_apply_tricks_ml_model", vesk_test_model("constant_0"));
  VESK_APPLY engine;
  EXPECT_FALSE(engine.m_model);
}

// Each try: its training lines and feature row after the try line, before
// the verdict; without a model the candidate is implemented.
TEST_F(MlEngine, TrainingLinesForEveryCandidate) {
  // Two candidates give two tries, each expected to print the same five-line sequence.
  g.m_kinds = {VESK_SOLN_KIND::INCR_ROUTE, VESK_SOLN_KIND::SKEW_OPT};
  const std::vector<std::string> lines = try_candidates(s.onslot, in(s.y0, 0));
  EXPECT_EQ(g.m_implemented, 2);
  std::vector<std::string> order;
  // Keeps only the heads of recognised lines, in the order they were printed, so the check below
  // is about sequence and not content.
  for (const std::string& line : lines)
    for (const char* head : {"TRY MLTEST", "APPLY TRAIN: src_gid", "FEATURE[0", "} // FEATURE", "REJECT MLTEST"})
      if (line.rfind(head, 0) == 0) order.push_back(head);
  const std::vector<std::string> one = {"TRY MLTEST", "APPLY TRAIN: src_gid", "FEATURE[0", "} // FEATURE",
                                        "REJECT MLTEST"};
  std::vector<std::string> two = one;
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_EQ(order, two);

  const VESK_DESIGN& vd = *VESK_DESIGN::Get();
  const int slot = static_cast<int>(s.onslot->get_location_index());
  const int y0 = static_cast<int>(s.y0->get_location_index());
  EXPECT_EQ(value_of(lines, "src_gid"), vd.get_location_name(slot));
  EXPECT_EQ(value_of(lines, "src_type"), kind_name(DEV_ELEMENT_LEIM_VR));
  EXPECT_EQ(value_of(lines, "dst_gid"), vd.get_location_name(y0));
  EXPECT_EQ(value_of(lines, "dst_type"), kind_name(DEV_ELEMENT_LAB_CELL));
  EXPECT_EQ(value_of(lines, "dst_route"), kind_name(DEV_ELEMENT_LAB_LEIM));
  // TLP is the input-port leaf count from the sink's walk; y0 and y1 share one pin, so the count
  // is 2.
  EXPECT_EQ(value_of(lines, "TLP"), "2") << "y0 and y1 on one pin";
  EXPECT_EQ(value_of(lines, "slack"), std::to_string(api->get_iterm_worst_slack(in(s.y0, 0))));
  const TDB_4_DELAYS delays = tdb()->get_ic_edge_to_iterm(in(s.y0, 0))->get_4_delays();
  EXPECT_EQ(value_of(lines, "min_dly"), std::to_string(std::min(delays.min_rise, delays.min_fall)))
      << "one edge back to the register's output";
  // The slot's output drives three sinks.
  EXPECT_EQ(value_of(lines, "Fanout"), "3");
  const ORVIK::INCREMENTAL_ROUTER* router = amu->m_vcm->get_incr_router();
  ASSERT_TRUE(router);
  // Congestion is printed as the occupancy-to-capacity ratio to four decimals, followed by the two
  // raw counts.
  const std::string cong = vesk_format("%6.4f (%d / %d)", double(router->get_occupancy(2, 2)) / router->get_capacity(2, 2),
                                        router->get_occupancy(2, 2), router->get_capacity(2, 2));
  // A positive capacity keeps the ratio finite, so the row's congestion columns are real numbers.
  EXPECT_GT(router->get_capacity(2, 2), 0);
  EXPECT_EQ(value_of(lines, "SRC_CONG"), cong);
  EXPECT_EQ(value_of(lines, "DST_CONG"), cong) << "both ends in LAB (2, 2)";

  const std::vector<std::vector<float>> rows = blocks(lines);
  ASSERT_EQ(rows.size(), 2u) << "input rows only, without a model";
  const float congestion = float(router->get_occupancy(2, 2)) / float(router->get_capacity(2, 2));
  // In column order: move kind 6 of a vocabulary of 14; source cell type 0; fanout 3 over scale
  // 100 gives 0.03; destination cell 2 of 24; wire type 0; TLP 2 over 40; distance and quadrant 0
  // for one LAB; the two congestion ratios; the larger maximum delay over 4000, while the min_dly
  // training line uses the smaller minimum delay.
  const std::vector<float> expected = {6.0f / 14, 0.0f, 0.03f, 2.0f / 24, 0.0f, 2.0f / 40, 0.0f, 0.0f,
                                       congestion, congestion, std::max(delays.max_rise, delays.max_fall) / 4000.0f};
  ASSERT_EQ(rows[0].size(), 11u);
  for (size_t i = 0; i < 11; ++i) EXPECT_NEAR(rows[0][i], expected[i], 1e-6) << "column " << i;
  // Only column 0 differs between the two rows, since both candidates share driver and sink.
  EXPECT_NEAR(rows[1][0], 14.0f / 14, 1e-6) << "the skew kind last in the vocabulary";
}

// The walk agrees with the routing's own leaf lists on every routed sink
// of the design, and positions give distance and quadrant.
TEST_F(MlEngine, TheSinksPinAndLineAgreeWithTheRoutingWalk) {
  struct CASE {
    CDB_ATOM_NODE* driver;
    CDB_ATOM_ITERM* sink;
    const char* distance;  // the feature's value as dumped
    const char* quadrant;
  };
  // For the pad-driven case, 0.002000 is a distance of 2 over the scale of 1000 seen in the
  // encoding tests, and 0.312500 is 5/16.
  const CASE cases[] = {{s.onslot, in(s.y1, 0), "0.000000", "0.000000"},
                        {s.onslot, in(s.y2, 0), "0.000000", "0.000000"},
                        {s.x, d(s.onslot), "0.002000", "0.312500"},  // (1, 1) to (2, 2): right and up
                        {s.y2, d(s.other), "0.000000", "0.000000"}};
  for (const CASE& c : cases) {
    // The expected pin count and line kind come from the routing's own tree, independent of the
    // engine's walk.
    const auto [tlp, wire] = reference_walk(c.sink);
    const std::vector<std::string> lines = try_candidates(c.driver, c.sink);
    EXPECT_EQ(value_of(lines, "TLP"), std::to_string(tlp)) << c.driver->get_name();
    EXPECT_EQ(value_of(lines, "dst_route"), wire ? kind_name(wire) : "None") << c.driver->get_name();
    std::string distance, quadrant;
    for (const std::string& line : lines) {
      // In a dump line, the value starts after the 9-character index field "  [n  ]: " and is 8
      // characters long, e.g. "0.000000".
      if (line.find(" DISTANCE") != std::string::npos) distance = line.substr(9, 8);
      if (line.find(" QUADRANT") != std::string::npos) quadrant = line.substr(9, 8);
    }
    EXPECT_EQ(distance, c.distance) << c.driver->get_name();
    EXPECT_EQ(quadrant, c.quadrant) << c.driver->get_name();
  }
  // The pad's tile: a net leaves it on the tile's wires.
  const ORVIK::INCREMENTAL_ROUTER* router = amu->m_vcm->get_incr_router();
  // A non-zero occupancy at the pad's tile keeps the SRC_CONG check below from passing on zeros
  // alone.
  ASSERT_GT(router->get_occupancy(1, 1), 0);
  const std::vector<std::string> lines = try_candidates(s.x, d(s.onslot));
  EXPECT_EQ(value_of(lines, "SRC_CONG"),
            vesk_format("%6.4f (%d / %d)", double(router->get_occupancy(1, 1)) / router->get_capacity(1, 1),
                        router->get_occupancy(1, 1), router->get_capacity(1, 1)));
}

TEST_F(MlEngine, AnUnroutedSinkHasNoPinAndNoLine) {
  // A register fed by the LUT of its own half-ALE has no routed sink node, so the walk finds
  // nothing.
  ASSERT_EQ(design->routing()->get_sink_index(d(ur)), -1) << "a dedicated connection";
  const std::vector<std::string> lines = try_candidates(u, d(ur));
  EXPECT_EQ(value_of(lines, "TLP"), "0");
  EXPECT_EQ(value_of(lines, "dst_route"), "None");
  const std::vector<std::vector<float>> rows = blocks(lines);
  // One candidate and no model give a single input block.
  ASSERT_EQ(rows.size(), 1u);
  // Columns 4 and 5 of the row are DST_WIRE_TYPE and TLP, both encoded as 0 here.
  EXPECT_EQ(rows[0][4], 0.0f) << "DST_WIRE_TYPE";
  EXPECT_EQ(rows[0][5], 0.0f) << "TLP";
}

TEST_F(MlEngine, ACandidateWithoutALocationIsTriedWithoutFeatures) {
  // With an illegal location on the pad, the try prints no training lines and no feature block,
  // yet the candidate is still implemented.
  s.pad->set_location(DEV_ILLEGAL_GLOBAL_ID, DEV_ELEMENT_IO_PAD);
  const std::vector<std::string> lines = try_candidates(s.pad, in(s.x, 0));
  EXPECT_EQ(g.m_implemented, 1);
  EXPECT_EQ(value_of(lines, "TLP"), "(missing)");
  EXPECT_TRUE(blocks(lines).empty());
}

// The context alone, without the engine: the row of one candidate.
TEST_F(MlEngine, WithoutARouterCongestionIsZeroAndAWideFanoutIsCapped) {
  // Built with an empty model path, so keep() has no model to consult and only fills and prints
  // the row.
  VESK_ML_CONTEXT context("");
  int implemented = 0;
  ML_SOLN soln(VESK_SOLN_KIND::INCR_ROUTE, &implemented);
  soln.m_oterm = u->get_single_oterm();
  soln.m_iterm = d(ur);
  // 150 extra loads plus the register give the fanout of 151 checked below.
  for (int k = 0; k < 150; ++k) {
    CDB_ATOM_NODE* load = design->netlist()->create_node(CDB_ATOM_LCELL_COMB, "load" + std::to_string(k));
    design->netlist()->connect(u->get_single_oterm(), load->create_input_term(DB_DATAA));
  }
  // Taking the VCM away leaves the context without a router, so both congestion values come out as
  // 0 / 0; it is put back right after keep() so the fixture still owns it at teardown.
  std::unique_ptr<VCM> held = std::move(amu->m_vcm);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(context.keep(&soln));
  amu->m_vcm = std::move(held);
  const std::vector<std::string> lines = capture.texts();
  EXPECT_EQ(value_of(lines, "Fanout"), "151");
  EXPECT_EQ(value_of(lines, "SRC_CONG"), "0.0000 (0 / 0)");
  EXPECT_EQ(value_of(lines, "DST_CONG"), "0.0000 (0 / 0)");
  const size_t fanout = context.m_input_features.column(VESK_ML_FEATURE::SRC_FANOUT);
  // 151 over the fanout scale of 100 would exceed 1, so the encoded value is capped at 1.0.
  EXPECT_EQ(context.m_input_features.values()[fanout], 1.0f) << "capped at the scale, 100";
  EXPECT_EQ(context.m_input_features.values()[context.m_input_features.column(VESK_ML_FEATURE::SRC_CONG)], 0.0f);
}

struct MODEL_CASE {
  const char* name;
  const char* model;
  int implemented;  // of 2 candidates
  // NaN tells the test to recompute the linear model's output from the input row, rather than
  // compare against a fixed number.
  float acceptance;  // in the output blocks; NaN: no output block
};
// Gives each parameterised run its case name in gtest output.
void PrintTo(const MODEL_CASE& c, std::ostream* out) { *out << c.name; }

class MlEngineModel : public MlEngine, public ::testing::WithParamInterface<MODEL_CASE> {};

// A skipped candidate is not implemented and counts as rejected, with its
// try lines; the routed design is untouched.
TEST_P(MlEngineModel, FiltersTheCandidates) {
  const MODEL_CASE& c = GetParam();
  VESK_REQUIRE_ONNX_RUNTIME();
  cfg_set_value("vesk_apply_tricks_ml_model", vesk_test_model(c.model));
  g.m_kinds = {VESK_SOLN_KIND::INCR_ROUTE, VESK_SOLN_KIND::PR_MDUP};
  // Digests taken before the try and compared afterwards show that neither skipped nor implemented
  // candidates change the netlist or the routing.
  const std::string netlist = host_test::atom_netlist_digest(*design->netlist());
  const std::string routes = host_test::routing_digest(*design, tdb());
  VESK_APPLY engine;
  // The static cast is sound because the switch is on, and m_loaded confirms that the named model
  // file was loaded.
  ASSERT_TRUE(static_cast<VESK_ML_CONTEXT*>(engine.m_model.get())->m_loaded);
  host_test::MESSAGE_CAPTURE capture;
  // No candidate is accepted whether or not it is skipped, so the try reports failure.
  EXPECT_FALSE(engine.try_target(&g, s.onslot->get_single_oterm(), in(s.y0, 0), false));
  EXPECT_EQ(g.m_implemented, c.implemented);
  EXPECT_EQ(engine.m_accept_cnt, 0);
  EXPECT_EQ(host_test::atom_netlist_digest(*design->netlist()), netlist);
  EXPECT_EQ(host_test::routing_digest(*design, tdb()), routes);
  const std::vector<std::string> lines = capture.texts();
  // A skipped candidate prints a REJECT line just like an implemented one that fails, so there are
  // always two.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("REJECT MLTEST", 0) == 0; }),
            2);
  const std::vector<std::vector<float>> rows = blocks(lines);
  // With a model, each candidate prints its input block followed by an output block, so the odd
  // indices hold the predictions.
  ASSERT_EQ(rows.size(), 4u) << "an input and an output block per candidate";
  for (size_t i = 1; i < 4; i += 2) {
    ASSERT_EQ(rows[i].size(), 1u);
    float expected = c.acceptance;
    // The model's output is the logistic function of the bias plus the weighted sum of the
    // preceding input row's 11 values.
    if (std::isnan(expected)) {  // the linear model's own prediction for the row before
      float sum = VESK_TEST_LINEAR_B;
      for (size_t j = 0; j < 11; ++j) sum += rows[i - 1][j] * VESK_TEST_LINEAR_W[j];
      expected = 1.0f / (1.0f + std::exp(-sum));
    }
    EXPECT_NEAR(rows[i][0], expected, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, MlEngineModel,
                         ::testing::Values(MODEL_CASE{"ConstantZeroSkipsAll", "constant_0", 0, 0.0f},
                                           MODEL_CASE{"ConstantOneKeepsAll", "constant_1", 2, 1.0f},
                                           MODEL_CASE{"LinearPredicts", "linear", 2,
                                                      std::numeric_limits<float>::quiet_NaN()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
