// Clock-skew-aware timing around the critical-path mode: which RACAD the
// engine asks for before its domains, and that it removes it after them.
#include <gtest/gtest.h>

#include <algorithm>

#include "skew/vesk_racad.h"
#include "util/vesk_message.h"
#include "vesk_apply_doubles.h"

namespace {

// One row of the table: the strategy and device family of the fixture, the keys to set, the
// dispatcher's global mode, the one RACAD line expected from the apply request (if any), and
// whether a removal line is expected.
struct RACAD_CASE {
  const char* name;
  int strategy;
  DEV_FAMILY_ENUM family;
  const char* use_racad;    // vesk_apply_use_racad; null: unset
  bool global_skew;         // flow_call_global_skew_opt
  int global_mode;          // the dispatcher's RACAD mode
  const char* applied;      // the apply request's line; null: none
  // True when the "No RACAD to remove" line must follow the domains.
  bool removed;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const RACAD_CASE& c, std::ostream* out) { *out << c.name; }

// Restores the process-wide RACAD mode.
struct GLOBAL_MODE {
  // Sets the process-wide mode on construction and restores the saved value on destruction, so no
  // case leaks its mode into the next.
  explicit GLOBAL_MODE(int mode) : m_saved(vesk_global_racad_mode) { vesk_global_racad_mode = mode; }
  ~GLOBAL_MODE() { vesk_global_racad_mode = m_saved; }
  int m_saved;
};

// No RACAD manager exists in the test process, so every apply request logs a "not applied" line
// that still names the mode and its settings.
const char* const UTILITY = "RACAD mode 1 (current settings) not applied: no RACAD manager";
const char* const REMOVE = "No RACAD to remove";

class ApplyRacad : public ::testing::TestWithParam<RACAD_CASE> {};

// With an empty generator list no try runs. The only RACAD messages are then the request before
// the domains and the removal after them. Debug level 3 makes both reach the capture, and every
// case must end with vesk_racad_applied false.
TEST_P(ApplyRacad, AroundTheDomains) {
  const RACAD_CASE& c = GetParam();
  VESK_APPLY_FIXTURE f(1000, c.strategy, false, c.family);
  cfg_set_value("msg_debug_level.VESK", "3");
  if (c.use_racad) cfg_set_value("vesk_apply_use_racad", c.use_racad);
  if (c.global_skew) cfg_set_value("flow_call_global_skew_opt", "on");
  GLOBAL_MODE mode(c.global_mode);
  VESK_APPLY engine;
  std::vector<VESK_SOLN_GENERATOR*> none;
  host_test::MESSAGE_CAPTURE capture;
  engine.apply_crit_paths(none, nullptr);
  std::vector<std::string> expected;
  if (c.applied) expected.push_back(c.applied);
  if (c.removed) expected.push_back(REMOVE);
  std::vector<std::string> racad;
  for (const std::string& text : capture.texts())
    if (text.find("RACAD") != std::string::npos) racad.push_back(text);
  EXPECT_EQ(racad, expected);
  EXPECT_FALSE(vesk_racad_applied);
}

// Morrowdale and Varnel ask for mode 1 by default, while Solbright and post-route strategies ask
// for nothing even with the switch on. With global skew the dispatcher's mode 3 or 2 is applied
// even when the switch is off. Global skew in mode 1 still needs the switch to apply, but the
// removal line appears whenever global skew is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyRacad,
    ::testing::Values(
        RACAD_CASE{"ByDefaultTheUtility", 8, DEV_FAMILY_MORROWDALE, nullptr, false, 3, UTILITY, true},
        RACAD_CASE{"OnTheOtherRacadFamily", 8, DEV_FAMILY_VARNEL, nullptr, false, 3, UTILITY, true},
        RACAD_CASE{"NotOnOtherFamilies", 8, DEV_FAMILY_SOLBRIGHT, "on", false, 3, nullptr, false},
        RACAD_CASE{"NotAfterRouting", VESK_POST_ROUTE, DEV_FAMILY_MORROWDALE, "on", false, 3, nullptr, false},
        RACAD_CASE{"SwitchedOff", 8, DEV_FAMILY_MORROWDALE, "off", false, 3, nullptr, false},
        RACAD_CASE{"GlobalSkewTakesTheDispatchersMode", 8, DEV_FAMILY_MORROWDALE, "off", true, 3,
                   "RACAD mode 3 (fixed settings) not applied: no RACAD manager", true},
        RACAD_CASE{"GlobalSkewAfterTheInRoutingRecipe", VESK_POST_ROUTE, DEV_FAMILY_MORROWDALE, nullptr, true, 2,
                   "RACAD mode 2 (fixed settings) not applied: no RACAD manager", true},
        RACAD_CASE{"GlobalSkewInTheUtilitysModeNeedsTheSwitch", 8, DEV_FAMILY_MORROWDALE, "off", true, 1, nullptr,
                   true},
        RACAD_CASE{"GlobalSkewInTheUtilitysModeWithTheSwitch", 8, DEV_FAMILY_MORROWDALE, "on", true, 1, UTILITY,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// The request comes after the fmax report that opens the mode and before the
// first try; the removal after the last try and before the closing report.
TEST(ApplyRacadOrder, AppliedBeforeTheTriesAndRemovedAfterThem) {
  VESK_APPLY_FIXTURE f;
  cfg_set_value("msg_debug_level.VESK", "3");
  // Per-phase fmax reports write the "Before" and "After" lines that bracket the critical-path
  // mode.
  f.api->m_report_fmax_per_phase = true;
  TEST_GENERATOR g;
  g.m_tie = true;
  g.m_ma = 1;
  // The generator ties on every try, so at least one "TRY TEST" line is logged.
  g.always([&] { return flip_mask(f.l1); });
  VESK_APPLY engine;
  std::vector<VESK_SOLN_GENERATOR*> list = {&g};
  host_test::MESSAGE_CAPTURE capture;
  engine.apply_crit_paths(list, nullptr);
  const std::vector<std::string> texts = capture.texts();
  // Index of the first text containing part, or the text count when none does.
  auto first = [&](const std::string& part) {
    return std::find_if(texts.begin(), texts.end(),
                        [&](const std::string& t) { return t.find(part) != std::string::npos; }) -
           texts.begin();
  };
  // Index of the last text containing part. With no match, rend minus rend minus 1 gives -1. A
  // match in the final text gives n minus 1.
  auto last = [&](const std::string& part) {
    return texts.rend() - std::find_if(texts.rbegin(), texts.rend(), [&](const std::string& t) {
             return t.find(part) != std::string::npos;
           }) - 1;
  };
  const long size = static_cast<long>(texts.size());
  ASSERT_LT(last("TRY TEST"), size);
  // A first index below the size proves the closing report exists, so the order checks below
  // compare real positions.
  ASSERT_LT(first("After VESK_APPLY::apply_crit_paths"), size);
  EXPECT_LT(first("Before VESK_APPLY::apply_crit_paths"), first(UTILITY));
  EXPECT_LT(first(UTILITY), first("TRY TEST"));
  EXPECT_LT(last("TRY TEST"), first(REMOVE));
  EXPECT_LT(first(REMOVE), first("After VESK_APPLY::apply_crit_paths"));
  // Exactly one request and one removal appear, even though several tries ran between them.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), UTILITY), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), REMOVE), 1);
}

}  // namespace
