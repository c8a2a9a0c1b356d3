// The decomposition into LUTs: every network that comes out computes exactly
// the function, evaluated from its masks; what cannot be decomposed fails
// cleanly; the bailouts; the margin of a new LUT.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>

#include "cut/cut_lcell_util.h"
#include "resyn/vesk_divisor.h"
#include "resyn/vesk_resyn.h"
#include "resyn/vesk_vars.h"
#include "resyn_fixture.h"
#include "resyn_network.h"

namespace {

// The engine's network after a successful divide: one LUT per divisor, then
// the final cover; LUT i drives signal `first` + i.
std::vector<NET_LUT> engine_network(const VESK_RESYN& engine, int& first) {
  const VESK_VARS* vars = engine.vars();
  std::vector<NET_LUT> luts;
  first = -1;
  const auto add = [&](const BDD_ZBDD& f) {
    NET_LUT lut;
    f.build_support(lut.support);
    vars->bdd_to_lutmask(f, lut.support, 0, &lut.mask, 0);
    luts.push_back(lut);
  };
  for (const VESK_VARS_ITEM* var : vars->vars()) {
    if (var->m_source) continue;
    if (first < 0) first = var->m_index;
    add(var->m_bdd);
  }
  if (first < 0) first = static_cast<int>(vars->vars().size());
  add(engine.divisor()->cover());
  return luts;
}

// Sources in one LAB, a root LUT over `inputs` of them and a load.
struct ONE_LUT {
  explicit ONE_LUT(int inputs) {
    for (int k = 0; k < inputs; ++k) sources.push_back(f.source(vesk_format("s%d", k)));
    root = f.lut("root", {}, 0);
    for (int k = 0; k < inputs; ++k) {
      CDB_ATOM_ITERM* iterm = root->create_input_term(DB_DATAA + k);
      f.b.netlist().connect(sources[k]->get_output_term_by_type(DB_REG_OUT), iterm);
    }
    f.sink("q", root);
    f.start();
  }
  RESYN_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> sources;
  CDB_ATOM_NODE* root;
};

// Decomposes the root's expanded function (or `replacement` over the same
// variables); on success every LUT fits `width` inputs and the network
// equals the function on every assignment of the variables `vars`.
struct RUN {
  bool decomposed = false;
  int luts = 0;
};
void check_network(const VESK_RESYN& engine, const BDD_ZBDD& f, const std::vector<int>& vars, RUN& run) {
  int first = 0;
  const std::vector<NET_LUT> luts = engine_network(engine, first);
  run.luts = static_cast<int>(luts.size());
  for (const NET_LUT& lut : luts) EXPECT_LE(static_cast<int>(lut.support.size()), engine.m_num_data_ports);
  const int n = static_cast<int>(vars.size());
  for (unsigned i = 0; i < (1u << n); ++i) {
    std::vector<bool> value(engine.vars()->vars().size() + luts.size(), false);
    for (int k = 0; k < n; ++k) value[vars[k]] = (i >> k) & 1;
    if (network_output(luts, value, first) != bdd_value(f, value)) {
      ADD_FAILURE() << "assignment " << i;
      return;
    }
  }
}

RUN decompose(VESK_RESYN& engine, CDB_ATOM_NODE* root, const VESK_WNS_MAP& wns, const std::vector<int>& vars,
              const std::vector<bool>* replacement) {
  RUN run;
  engine.begin(root, &wns);
  EXPECT_TRUE(engine.expand(root));
  if (replacement) engine.divisor()->set_bounds(bdd_of_table(*engine.m_bdd_mgr, vars, *replacement));
  {
    const BDD_ZBDD f = engine.divisor()->state().m_low;
    run.decomposed = engine.divide();
    if (run.decomposed) check_network(engine, f, vars, run);
  }
  engine.end();
  return run;
}

// Every function of four signals, with LUTs of three inputs, in slices that
// ctest runs side by side.
class ResynDivideFourSignals : public ::testing::TestWithParam<unsigned> {};

TEST_P(ResynDivideFourSignals, DecomposeIntoThreeInputLutsOrFailCleanly) {
  ONE_LUT d(4);
  VESK_RESYN engine(-1, false);
  engine.m_num_data_ports = 3;
  engine.prepare_lut_delays();
  const VESK_WNS_MAP wns = d.f.wns();
  int decomposed = 0;
  const unsigned first = GetParam() * 8192;
  for (unsigned t = first; t < first + 8192; ++t) {
    d.root->set_lutmask(CDB_LUTMASK(4, t));
    if (decompose(engine, d.root, wns, {0, 1, 2, 3}, nullptr).decomposed) ++decomposed;
    if (HasFailure()) FAIL() << "mask " << std::hex << t;
  }
  EXPECT_GT(decomposed, 8192 / 2);
}

INSTANTIATE_TEST_SUITE_P(Slices, ResynDivideFourSignals, ::testing::Range(0u, 8u));

// Nine signals behind two absorbed LUTs: la (s0..s3) and lb (s4..s6) feed the
// root with s7 and s8.
struct NINE {
  NINE() {
    for (int k = 0; k < 9; ++k) s.push_back(f.source(vesk_format("s%d", k)));
    la = f.lut("la", {s[0], s[1], s[2], s[3]}, 0x1);
    lb = f.lut("lb", {s[4], s[5], s[6]}, 0x1);
    root = f.lut("root", {la, lb, s[7], s[8]}, 0x1);
    f.sink("q", root);
    f.start();
  }
  // The variable indices of s0..s8 after the expansion.
  std::vector<int> source_vars(const VESK_RESYN& engine) const {
    std::vector<int> out;
    for (CDB_ATOM_NODE* source : s)
      for (const VESK_VARS_ITEM* var : engine.vars()->vars())
        if (var->m_source && var->m_source->get_my_node() == source) out.push_back(var->m_index);
    return out;
  }
  RESYN_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> s;
  CDB_ATOM_NODE *la, *lb, *root;
};

// Truth table of `n` signals from a function of the assignment's bits.
template <class FN>
std::vector<bool> truth_table(int n, FN fn) {
  std::vector<bool> table(size_t{1} << n);
  for (unsigned i = 0; i < table.size(); ++i) table[i] = fn(i);
  return table;
}

TEST(ResynDivide, RandomAndStructuredFunctionsOfSevenToNineSignalsComputeExactly) {
  NINE d;
  VESK_RESYN engine(-1, false);
  engine.prepare_lut_delays();
  const VESK_WNS_MAP wns = d.f.wns();
  engine.begin(d.root, &wns);
  ASSERT_TRUE(engine.expand(d.root));
  EXPECT_EQ(engine.m_expanded_luts, 2);
  const std::vector<int> all = d.source_vars(engine);
  engine.end();
  ASSERT_EQ(all.size(), 9u);

  const auto bit = [](unsigned i, int k) { return ((i >> k) & 1) != 0; };
  struct CASE {
    std::string what;
    int n;
    std::vector<bool> table;
  };
  std::vector<CASE> cases = {
      {"parity9", 9, truth_table(9, [](unsigned i) { return __builtin_popcount(i) % 2 == 1; })},
      {"parity7", 7, truth_table(7, [](unsigned i) { return __builtin_popcount(i) % 2 == 1; })},
      {"majority7", 7, truth_table(7, [](unsigned i) { return __builtin_popcount(i) >= 4; })},
      {"a>b 4 bits", 8, truth_table(8, [](unsigned i) { return (i & 15) > (i >> 4); })},
      {"carry of a+b+c 4 bits", 9, truth_table(9, [](unsigned i) { return (i & 15) + ((i >> 4) & 15) + (i >> 8) > 15; })},
      {"mux4 and enables", 8,
       truth_table(8, [bit](unsigned i) { return bit(i, 2 + (i & 3)) && bit(i, 6) && !bit(i, 7); })},
      {"three and3 ored", 9,
       truth_table(9, [bit](unsigned i) {
         return (bit(i, 0) && bit(i, 1) && bit(i, 2)) || (bit(i, 3) && bit(i, 4) && bit(i, 5)) ||
                (bit(i, 6) && bit(i, 7) && bit(i, 8));
       })},
  };
  // Random functions of seven signals, and of eight and nine as random
  // functions of random four-input functions.
  std::mt19937_64 random(2024);
  for (int i = 0; i < 12; ++i) {
    std::vector<bool> table(128);
    for (size_t k = 0; k < table.size(); ++k) table[k] = random() & 1;
    cases.push_back({"random " + std::to_string(i), 7, table});
  }
  for (int i = 0; i < 8; ++i) {
    const int n = 8 + i % 2;
    const uint16_t h1 = random(), h2 = random();
    const uint8_t g = random();
    cases.push_back({"random composition " + std::to_string(i), n, truth_table(n, [=](unsigned a) {
                       const unsigned inner = ((h1 >> (a & 15)) & 1) | (((h2 >> ((a >> 4) & 15)) & 1) << 1) |
                                              (((a >> 8) & 1) << 2);
                       return ((g >> inner) & 1) != 0;
                     })});
  }
  int decomposed = 0;
  for (const CASE& c : cases) {
    const std::vector<int> vars(all.begin(), all.begin() + c.n);
    const RUN run = decompose(engine, d.root, wns, vars, &c.table);
    if (run.decomposed) ++decomposed;
    if (::testing::Test::HasFailure()) FAIL() << c.what;
  }
  EXPECT_GE(decomposed, 20);  // most of them
}

// The bailouts of the decomposition on a six-signal AND with LUTs of three
// inputs, each with its debug line.
struct BAILOUT_CASE {
  const char* what;
  const char* line;
  int max_area_cost = -1;
  std::function<void(VESK_RESYN&)> before_divide = [](VESK_RESYN&) {};
};

TEST(ResynDivide, BailoutsFailWithTheirLine) {
  ONE_LUT d(6);
  cfg_set_value("msg_debug_level.VESK", "2");
  const BAILOUT_CASE cases[] = {
      {"constant", "Resyn bailout no vars", -1,
       [](VESK_RESYN& e) { e.divisor()->set_bounds(e.m_bdd_mgr->true_bdd()); }},
      {"area bound -ml 0", "** Max_luts bailout (1 > 0) **", 0},
      {"iteration limit", "DUDE - bailout", -1, [](VESK_RESYN& e) { e.m_max_div_iterations = 1; }},
      {"more than 60 variables", "** Too many vars **\n", -1,
       [](VESK_RESYN& e) {
         while (e.vars()->vars().size() <= 60) e.vars()->add_divisor(e.m_bdd_mgr->false_bdd(), 0);
       }},
      {"negative margin", "div. cannot find divisor.", -1, [](VESK_RESYN& e) { e.vars()->vars()[2]->m_margin = -1; }},
      {"repeated divisor", "** Already used divisor **\n", -1,
       [](VESK_RESYN& e) {
         BDD_ZBDD first;
         e.divisor()->cover_interval();
         ASSERT_TRUE(e.knock_vars(first));
         e.m_used_divisors.push_back(first);
       }},
  };
  d.root->set_lutmask(CDB_LUTMASK(6, 1));  // all six inputs high
  const VESK_WNS_MAP wns = d.f.wns();
  for (const BAILOUT_CASE& c : cases) {
    VESK_RESYN engine(c.max_area_cost, false);
    engine.m_verbose = 1;
    engine.m_num_data_ports = 3;
    engine.prepare_lut_delays();
    host_test::MESSAGE_CAPTURE capture;
    engine.begin(d.root, &wns);
    ASSERT_TRUE(engine.expand(d.root));
    c.before_divide(engine);
    EXPECT_FALSE(engine.divide()) << c.what;
    EXPECT_TRUE(capture.contains(c.line)) << c.what;
    engine.end();
  }
  // Without the bailouts the same function decomposes.
  VESK_RESYN engine(-1, false);
  engine.m_num_data_ports = 3;
  engine.prepare_lut_delays();
  EXPECT_TRUE(decompose(engine, d.root, wns, {0, 1, 2, 3, 4, 5}, nullptr).decomposed);
}

TEST(ResynDivide, ANewLutPairsTheMostCriticalSignalWithTheLastInput) {
  ONE_LUT d(3);
  VESK_RESYN engine(-1, false);
  engine.prepare_lut_delays();
  const std::vector<int> delays = engine.m_lut_delays;
  ASSERT_EQ(delays.size(), 6u);
  const VESK_WNS_MAP wns = d.f.wns();
  engine.begin(d.root, &wns);
  ASSERT_TRUE(engine.expand(d.root));
  BDD_ZBDD_MGR& mgr = *engine.m_bdd_mgr;
  const std::vector<VESK_VARS_ITEM*>& vars = engine.vars()->vars();
  vars[0]->m_margin = 500;
  vars[1]->m_margin = 300;
  vars[2]->m_margin = 900;
  // Two signals: 300 on the last input, 500 on the one before.
  EXPECT_EQ(engine.new_lut_margin(mgr.ithvar(0) & mgr.ithvar(1)), std::min(300 - delays[5], 500 - delays[4]));
  EXPECT_EQ(engine.new_lut_margin(mgr.ithvar(0) ^ mgr.ithvar(1) ^ mgr.ithvar(2)),
            std::min({300 - delays[5], 500 - delays[4], 900 - delays[3]}));
  EXPECT_EQ(engine.new_lut_margin(mgr.true_bdd()), INT_MAX);
  // A divisor stands for a new connection.
  engine.vars()->add_divisor(mgr.ithvar(0) & mgr.ithvar(2), 400);
  EXPECT_EQ(engine.new_lut_margin(mgr.ithvar(3)), 400 - engine.m_default_conn_delay - delays[5]);
  engine.end();
}

TEST(ResynDivide, TheCostsSumEveryCandidateBracket) {
  ONE_LUT d(6);
  d.root->set_lutmask(CDB_LUTMASK(6, lut_mask("(A & B) | (C & D) | (E & F)", 6)));
  const VESK_WNS_MAP wns = d.f.wns();
  VESK_RESYN engine(-1, false);
  engine.m_num_data_ports = 3;
  engine.prepare_lut_delays();
  VESK_RESYN_COSTS expected;
  for (int run = 0; run < 2; ++run) {
    engine.begin(d.root, &wns);
    ASSERT_TRUE(engine.expand(d.root));
    const int nodes = engine.divisor()->state().m_low.size();
    EXPECT_EQ(nodes, 6);
    ASSERT_TRUE(engine.divide());
    const VESK_DIVISOR& div = *engine.divisor();
    EXPECT_GT(div.m_peak_bound_nodes, 0);
    EXPECT_GT(div.m_hits, 0);
    expected.function_nodes += nodes;
    expected.peak_bound_nodes += div.m_peak_bound_nodes;
    expected.cover_lookups += div.m_lookups;
    expected.cover_hits += div.m_hits;
    engine.end();
  }
  // A candidate that ends before its expansion adds a bracket and nothing else.
  engine.begin(d.root, &wns);
  engine.end();
  const VESK_RESYN_COSTS& costs = engine.m_costs;
  EXPECT_EQ(costs.candidates, 3);
  EXPECT_GT(costs.expand_seconds, 0);
  EXPECT_GT(costs.seconds, costs.expand_seconds);
  EXPECT_EQ(costs.function_nodes, expected.function_nodes);
  EXPECT_EQ(costs.max_function_nodes, 6);
  EXPECT_EQ(costs.peak_bound_nodes, expected.peak_bound_nodes);
  EXPECT_EQ(costs.max_peak_bound_nodes, expected.peak_bound_nodes / 2);
  EXPECT_EQ(costs.cover_lookups, expected.cover_lookups);
  EXPECT_EQ(costs.cover_hits, expected.cover_hits);
}

TEST(ResynDivide, UnmeasuredMarginsStillWeighTheDivisorCandidates) {
  // Near the unmeasured margin 0x3fffffff the weight (window times range)
  // does not fit an int; the most critical signal must still weigh five
  // times the others and be knocked out of the divisor first.
  ONE_LUT d(6);
  d.root->set_lutmask(CDB_LUTMASK(6, lut_mask("(A & B) | (C & D) | (E & F)", 6)));
  cfg_set_value("msg_debug_level.VESK", "2");
  const VESK_WNS_MAP wns = d.f.wns();
  VESK_RESYN engine(-1, false);
  engine.m_verbose = 1;
  engine.m_num_data_ports = 3;
  engine.prepare_lut_delays();
  engine.begin(d.root, &wns);
  ASSERT_TRUE(engine.expand(d.root));
  for (VESK_VARS_ITEM* var : engine.vars()->vars()) var->m_margin = var->m_index == 2 ? 0x3fffffff : 0x3fffffff + 1000;
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(engine.divide());
  const auto knocked = std::find_if(capture.messages().begin(), capture.messages().end(),
                                    [](const host_test::CAPTURED_MESSAGE& m) { return m.text == "Knock Vars:"; });
  ASSERT_NE(knocked, capture.messages().end());
  EXPECT_EQ((knocked + 1)->text.rfind("  Var: 2  margin: 1073741823", 0), 0u) << (knocked + 1)->text;
  engine.end();
}

}  // namespace
