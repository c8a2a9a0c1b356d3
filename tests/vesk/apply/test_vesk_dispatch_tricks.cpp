// The trick-list language: keywords by prefix, quotes, options, and tokens
// that name no trick.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <utility>

#include "apply/vesk_dispatch.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "dup/vesk_dup_soln.h"
#include "dup/vesk_pr_mdup.h"
#include "resyn/vesk_res.h"
#include "postroute/vesk_bypass_remove.h"
#include "postroute/vesk_incr_route_trick.h"
#include "regpack/vesk_dsp_unpack.h"
#include "roll/vesk_roll_soln.h"
#include "skew/vesk_skew_opt.h"
#include "util/vesk_message.h"
#include "vesk_apply_fixture.h"
#include "vesk_vcm_fixture.h"

namespace {

struct PARSED {
  bool ok;
  std::vector<std::string> generators;  // "roll mi/not_bob/ma"
  std::vector<std::string> messages;
};

std::string kind(VESK_SOLN_GENERATOR* g) {
  if (dynamic_cast<VESK_ROLLER*>(g)) return "roll";
  if (auto* m = dynamic_cast<VESK_MDUP*>(g)) return vesk_format("mdup%d", m->m_mode);
  if (auto* r = dynamic_cast<VESK_RDUP*>(g)) return vesk_format("rdup%d", r->m_mdup->m_mode);
  if (dynamic_cast<VESK_BDUP*>(g)) return "bdup";
  if (dynamic_cast<VESK_RES*>(g)) return "resyn";
  if (auto* i = dynamic_cast<VESK_INCR_ROUTE*>(g)) return i->m_vimo ? "incr_route vimo" : "incr_route";
  if (auto* b = dynamic_cast<VESK_BYPASS_REMOVE*>(g)) return vesk_format("bypass_remove L%d", b->m_msg_level);
  if (dynamic_cast<VESK_PR_MDUP*>(g)) return "pr_mdup";
  if (dynamic_cast<VESK_SKEW_OPT_SOLN_GENERATOR*>(g)) return "skew_opt";
  if (dynamic_cast<VESK_DSP_UNPACK_TRICK*>(g)) return "dsp_unpack";
  return "?";
}

PARSED parse(const std::string& list) {
  host_test::MESSAGE_CAPTURE capture;
  std::vector<VESK_SOLN_GENERATOR*> generators;
  PARSED out;
  out.ok = VESK_DISPATCH::parse_tricks(list, generators);
  for (VESK_SOLN_GENERATOR* g : generators) {
    out.generators.push_back(vesk_format("%s %d/%d/%d", kind(g).c_str(), g->m_mi, g->m_not_bob ? 1 : 0, g->m_ma));
    delete g;
  }
  for (const auto& m : capture.messages()) out.messages.push_back(m.text);
  return out;
}

// `strategy` 8 parses before routing, 128 after it (with the change manager).
struct PARSE_CASE {
  const char* list;
  PARSED expected;
  int strategy = 8;
};

void PrintTo(const PARSE_CASE& c, std::ostream* out) { *out << c.list << " at " << c.strategy; }

// A design at a pre-route stage (the roller reads it) or a routed one.
struct STAGE_DESIGN {
  explicit STAGE_DESIGN(int strategy) {
    if (strategy == 8)
      before.emplace();
    else
      after.emplace(VESK_VCM_FIXTURE_OPTIONS{.strategy = strategy});
  }
  std::optional<VESK_APPLY_FIXTURE> before;
  std::optional<VESK_VCM_FIXTURE> after;
};

class TrickLists : public ::testing::TestWithParam<PARSE_CASE> {
 protected:
  TrickLists() { cfg_set_value("msg_debug_level.VESK", "2"); }
};

TEST_P(TrickLists, Parse) {
  STAGE_DESIGN design(GetParam().strategy);
  const PARSED got = parse(GetParam().list);
  EXPECT_EQ(got.ok, GetParam().expected.ok);
  EXPECT_EQ(got.generators, GetParam().expected.generators);
  EXPECT_EQ(got.messages, GetParam().expected.messages);
}

std::string bad_option(const char* text) { return std::string("Warning (VESK): ") + text; }
std::string unknown(const char* token, const char* list) {
  return vesk_format("Warning (VESK): Unknown trick '%s' in the trick list \"%s\"; the list is not run", token, list);
}
std::string refused(const char* trick, const char* side) {
  return vesk_format("Warning (VESK): trick %s not available %s routing", trick, side);
}

constexpr const char* EVERY_TRICK =
    "rdup;roll;move;dup;mdup;bdup;resyn;bypass_remove;incr_route;pr_mdup;skew_opt;dsp_unpack";

INSTANTIATE_TEST_SUITE_P(
    Table, TrickLists,
    ::testing::Values(
        PARSE_CASE{"roll ; mdup -mi 30 ; resyn -bob -ma 4",
                   {true, {"roll 0/1/0", "mdup0 30/1/0", "resyn 0/0/4"}, {}}},
        // Each trick runs on its side of routing; the others are refused and
        // the list runs without them.
        PARSE_CASE{EVERY_TRICK,
                   {true,
                    {"rdup0 0/1/0", "roll 0/1/0", "mdup2 0/1/0", "mdup1 0/1/0", "mdup0 0/1/0", "bdup 0/1/0",
                     "resyn 0/1/0"},
                    {refused("bypass_remove", "before"), refused("incr_route", "before"),
                     refused("pr_mdup", "before"), refused("skew_opt", "before"), refused("dsp_unpack", "before")}}},
        PARSE_CASE{EVERY_TRICK,
                   {true,
                    {"bypass_remove L3 0/1/0", "incr_route 0/1/0", "pr_mdup 0/1/0", "skew_opt 0/1/0",
                     "dsp_unpack 0/1/0"},
                    {refused("rdup", "after"), refused("roll", "after"), refused("move", "after"),
                     refused("dup", "after"), refused("mdup", "after"), refused("bdup", "after"),
                     refused("resyn", "after")}},
                   128},
        // dsp_unpack keeps its fields whatever options it is given.
        PARSE_CASE{"dsp_unpack -bob -mi 7 -ma 2", {true, {"dsp_unpack 0/1/0"}, {}}, 128},
        // A misspelt word names no trick: the list is not run.
        PARSE_CASE{"dsp_unpak", {false, {}, {unknown("dsp_unpak", "dsp_unpak")}}},
        // bypass_remove keeps its fields whatever options it is given; an
        // unknown option is reported and the rest of the list runs.
        PARSE_CASE{"bypass_remove -bob -mi 7 -ma 2 -q ; incr_route",
                   {true,
                    {"bypass_remove L3 0/1/0", "incr_route 0/1/0"},
                    {bad_option("Unknown option '-q' of trick 'bypass_remove -bob -mi 7 -ma 2 -q ' is ignored")}},
                   128},
        PARSE_CASE{"pr_mdup -zz ; skew_opt",
                   {true,
                    {"pr_mdup 0/1/0", "skew_opt 0/1/0"},
                    {bad_option("Unknown option '-zz' of trick 'pr_mdup -zz ' is ignored")}},
                   128},
        // "skew_optx" begins with the keyword; "skew" alone names no trick.
        PARSE_CASE{"skew_optx", {true, {"skew_opt 0/1/0"}, {}}, 128},
        PARSE_CASE{"skew", {false, {}, {unknown("skew", "skew")}}},
        // A keyword is a prefix: further letters still name it.
        PARSE_CASE{"dupx; rollers -bob", {true, {"mdup1 0/1/0", "roll 0/0/0"}, {}}},
        PARSE_CASE{"bdup -bob -ma 2 ; move -mi x7",
                   {true,
                    {"bdup 0/0/2", "mdup2 0/1/0"},
                    {bad_option("Option -mi of trick 'move -mi x7' needs a number, not 'x7'; 0 is used")}}},
        PARSE_CASE{"\"roll -mi 100\"", {true, {"roll 100/1/0"}, {}}},
        // The last character goes with a leading quote, whatever it is.
        PARSE_CASE{"\"roll ; mdup", {false, {}, {unknown("mdu", "\"roll ; mdup")}}},
        PARSE_CASE{"\"", {true, {}, {}}},
        PARSE_CASE{"roll -mi30 -ma",
                   {true,
                    {"roll 0/1/0"},
                    {bad_option("Unknown option '-mi30' of trick 'roll -mi30 -ma' is ignored"),
                     bad_option("Option -ma of trick 'roll -mi30 -ma' has no number; the default is used")}}},
        // Options of other tricks are ignored, with their numbers.
        PARSE_CASE{"roll -ml 3 -vimo -ma 2 -mi -7",
                   {true,
                    {"roll -7/1/2"},
                    {bad_option("Unknown option '-ml' of trick 'roll -ml 3 -vimo -ma 2 -mi -7' is ignored"),
                     bad_option("Unknown option '-vimo' of trick 'roll -ml 3 -vimo -ma 2 -mi -7' is ignored")}}},
        PARSE_CASE{"resyn -ml 2 -mi 5 -vimo", {true, {"resyn 5/1/0"},
                    {bad_option("Unknown option '-vimo' of trick 'resyn -ml 2 -mi 5 -vimo' is ignored")}}},
        // A refused token's options are not looked at.
        PARSE_CASE{"incr_route -vimo -bob -mi 5 ; resyn -ml 2 -q ; incr_route -ma q -x",
                   {true,
                    {"incr_route vimo 5/0/0", "incr_route 0/1/0"},
                    {refused("resyn", "after"),
                     bad_option("Option -ma of trick 'incr_route -ma q -x' needs a number, not 'q'; 0 is used"),
                     bad_option("Unknown option '-x' of trick 'incr_route -ma q -x' is ignored")}},
                   128},
        PARSE_CASE{"roll -mi 99999999999 -ma -99999999999", {true, {"roll 2147483647/1/-2147483648"}, {}}},
        PARSE_CASE{"roll -mi 12abc -ma x",
                   {true,
                    {"roll 12/1/0"},
                    {bad_option("Option -ma of trick 'roll -mi 12abc -ma x' needs a number, not 'x'; 0 is used")}}},
        PARSE_CASE{"roll ; ; roll -bob ;", {true, {"roll 0/1/0", "roll 0/0/0"}, {}}},
        PARSE_CASE{"roll ; spin -mi 3 ; roll", {false, {}, {unknown("spin -mi 3 ", "roll ; spin -mi 3 ; roll")}}},
        PARSE_CASE{"roll ;\tmdup", {false, {}, {unknown("\tmdup", "roll ;\tmdup")}}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A refused keyword is warned about once per call, however often the
// recipes run their lists; the next call warns again.
TEST(TrickLists2, ARefusedTrickIsWarnedAboutOncePerCall) {
  {
    VESK_VCM_FIXTURE f({.strategy = VESK_POST_ROUTE});
    EXPECT_EQ(parse("roll ; mdup ; roll").messages,
              (std::vector<std::string>{refused("roll", "after"), refused("mdup", "after")}));
    EXPECT_EQ(parse("mdup ; incr_route").messages, std::vector<std::string>{});
  }
  VESK_APPLY_FIXTURE f;
  EXPECT_EQ(parse("skew_opt ; pr_mdup ; skew_opt").messages,
            (std::vector<std::string>{refused("skew_opt", "before"), refused("pr_mdup", "before")}));
  EXPECT_EQ(parse("skew_opt").messages, std::vector<std::string>{});
}

TEST(TrickMakers, BypassRemoveLevelFollowsItsDebugKey) {
  VESK_VCM_FIXTURE f;
  for (const auto& [key, level] : {std::pair{"on", 2}, std::pair{"off", 3}}) {
    cfg_set_value("vesk_bypass_removal_debug_msg", key);
    std::vector<VESK_SOLN_GENERATOR*> generators;
    ASSERT_TRUE(VESK_DISPATCH::parse_tricks("bypass_remove", generators));
    ASSERT_EQ(generators.size(), 1u);
    std::unique_ptr<VESK_SOLN_GENERATOR> generator(generators.front());
    EXPECT_EQ(dynamic_cast<VESK_BYPASS_REMOVE*>(generator.get())->m_msg_level, level) << key;
  }
  cfg_set_value("vesk_bypass_removal_debug_msg", "");
}

// After routing the tricks that edit through the change manager are made
// only with it; without it they are left out, not run onto a missing
// checkpoint.
TEST(TrickLists2, AfterRoutingTheChangeManagerTricksNeedIt) {
  for (const bool vcm : {true, false}) {
    SCOPED_TRACE(vcm ? "vcm on" : "vcm off");
    VESK_VCM_FIXTURE f({.strategy = VESK_POST_ROUTE_EARLY, .use_vcm = vcm});
    const PARSED got = parse("incr_route ; pr_mdup ; bypass_remove ; skew_opt ; dsp_unpack ; incr_route");
    EXPECT_TRUE(got.ok);
    const std::vector<std::string> made = {"incr_route 0/1/0", "pr_mdup 0/1/0", "bypass_remove L3 0/1/0",
                                           "skew_opt 0/1/0", "dsp_unpack 0/1/0", "incr_route 0/1/0"};
    EXPECT_EQ(got.generators, vcm ? made : std::vector<std::string>{});
    std::vector<std::string> warnings;
    if (!vcm)
      for (const char* trick : {"incr_route", "pr_mdup", "bypass_remove", "skew_opt", "dsp_unpack"})
        warnings.push_back(vesk_format("Warning (VESK): trick %s needs the change manager (vesk_use_vcm); left out", trick));
    EXPECT_EQ(got.messages, warnings);
  }
  cfg_set_value("vesk_use_vcm", "");
}

TEST(TrickOptions, NumbersAndFlags) {
  EXPECT_EQ(VESK_DISPATCH::get_int_option("resyn -ml 4 -ml 5", "-ml", -1), 4);
  EXPECT_EQ(VESK_DISPATCH::get_int_option("resyn -ml", "-ml", -1), -1);
  EXPECT_EQ(VESK_DISPATCH::get_int_option("resyn", "-ml", -1), -1);
  EXPECT_EQ(VESK_DISPATCH::get_int_option("resyn -ml  +8", "-ml", -1), 8);
  EXPECT_TRUE(VESK_DISPATCH::has_option("incr_route -vimo", "-vimo"));
  EXPECT_FALSE(VESK_DISPATCH::has_option("incr_route -vimox", "-vimo"));
}

// A list with a bad token is reported and not run; the stage goes on and the
// next list runs.
TEST(TrickLists2, ABadListIsSkippedAndTheStageGoesOn) {
  VESK_APPLY_FIXTURE f;
  cfg_set_value("msg_debug_level.VESK", "2");
  cfg_set_value("report_fmax_per_phase", "on");
  VESK_DESIGN::Get()->m_tdb_api->m_report_fmax_per_phase = true;
  VESK_FLOW flow(VESK_POST_QUENCH);
  VESK_DISPATCH dispatch(&flow, TDC_INCR_WNS_DOMAIN{});
  host_test::MESSAGE_CAPTURE capture;
  dispatch.run_tricks("roll ; oops", 0, nullptr);
  EXPECT_TRUE(capture.contains("Unknown trick 'oops'"));
  EXPECT_FALSE(capture.contains("Before VESK_APPLY::apply_crit_paths"));
  const int cost = f.cost();
  dispatch.run_tricks("roll", 0, nullptr);
  EXPECT_TRUE(capture.contains("Before VESK_APPLY::apply_crit_paths"));
  EXPECT_GT(f.cost(), cost);
  // A crit range of 1 or more runs one TNS iteration.
  capture.clear();
  dispatch.run_tricks("roll", 200, nullptr);
  EXPECT_TRUE(capture.contains("Before VESK_APPLY::apply_tns"));
}

}  // namespace
