// The late-input rewrites: Dup, Move and Swap, checked electrically (the
// function at the sink LUT's output over every value of its registers), their
// budget rules, their refusals and the order of their candidates.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>

#include "apply/vesk_apply.h"
#include "cdb/cdb_lutmask.h"
#include "cfg/cfg.h"
#include "h/vesk_amu.h"
#include "host_test/vcm_hooks.h"
#include "postroute/vesk_resyn_reroute.h"
#include "postroute_test_designs.h"
#include "util/vesk_message.h"
#include "vesk_lut_eval.h"
#include "vesk_test_support.h"

namespace {

CDB_ATOM_OTERM* out_of(const CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }
CDB_ATOM_ITERM* data(CDB_ATOM_NODE* atom, int j) { return VESK_VCM_FIXTURE::data(atom, j); }

// The value on an output when the registers carry `regs`.
bool value_of(const CDB_ATOM_OTERM* oterm, const std::map<const CDB_ATOM_NODE*, bool>& regs) {
  const CDB_ATOM_NODE* atom = oterm->get_my_node();
  if (atom->is_ff()) return regs.at(atom);
  return vesk_lut_output_of_signals(atom, [&](const CDB_ATOM_OTERM* source) { return value_of(source, regs); });
}

// l's output over every value of x, y, z and w.
std::vector<bool> sink_function(const LATE_INPUT& t) {
  std::vector<bool> out;
  for (int v = 0; v < 16; ++v)
    out.push_back(value_of(out_of(t.l), {{t.x, v & 1}, {t.y, (v >> 1) & 1}, {t.z, (v >> 2) & 1}, {t.w, (v >> 3) & 1}}));
  return out;
}

// A rewrite solution on d -> l, stamped as the engine stamps it.
struct REWRITE {
  REWRITE(LATE_INPUT& t, bool dup_only = false) : soln(2, dup_only) {
    engine.refresh_wns_map();
    soln.m_oterm = out_of(t.d);
    soln.m_iterm = data(t.l, 1);
    soln.m_engine = &engine;
  }
  VESK_APPLY engine;
  VESK_RESYN_AND_REROUTE_SOLN soln;
};

enum class REWRITE_KIND { MOVE, SWAP };

struct REWRITE_CASE {
  const char* what;
  REWRITE_KIND kind;
  const char* driver;
  const char* sink;
  bool second_load, partner_busy;
  bool applies;
};

void PrintTo(const REWRITE_CASE& c, std::ostream* out) { *out << c.what; }

class LateInputRewrite : public ::testing::TestWithParam<REWRITE_CASE> {};

TEST_P(LateInputRewrite, TheSinkComputesWhatItDidWhenItApplies) {
  const REWRITE_CASE& c = GetParam();
  LATE_INPUT t;
  t.driver_equation = c.driver;
  t.sink_equation = c.sink;
  t.second_load = c.second_load;
  t.partner_busy = c.partner_busy;
  auto f = t.make();
  cfg_set_value("msg_debug_level.VESK", "2");
  const std::vector<bool> function = sink_function(t);
  const VESK_VCM_FIXTURE::STATE before = f->state();
  REWRITE r(t);
  ASSERT_EQ(r.soln.get_late_iterm(t.d), data(t.d, 2));  // x is late
  ASSERT_GT(f->api->get_iterm_margin(data(t.d, 2), r.engine.m_wns_map), 200);
  const bool applied = c.kind == REWRITE_KIND::MOVE ? r.soln.move_late_arrival() : r.soln.swap_late_arrival();
  EXPECT_EQ(applied, c.applies);
  EXPECT_FALSE(f->api->has_vcm_pending_changes());
  if (!applied) {
    f->expect_state(before);
    return;
  }
  EXPECT_EQ(sink_function(t), function);
  // The late signal enters l directly; d's other loads see d unchanged.
  bool x_on_l = false;
  for (const CDB_ATOM_ITERM* iterm : t.l->iterms()) x_on_l = x_on_l || iterm->get_source() == out_of(t.x);
  EXPECT_TRUE(x_on_l);
  const bool copied = data(t.l, 1)->get_source() != out_of(t.d);
  EXPECT_EQ(copied, c.second_load);
  if (copied) {
    EXPECT_EQ(data(t.d, 2)->get_source(), out_of(t.x));
    EXPECT_EQ(data(t.l, 1)->get_source()->count_flatten_fanouts(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateInputRewrite,
    ::testing::Values(
        // d on y, z, x (A, B, C); l on z, d, w.
        REWRITE_CASE{"Move: the late input ANDed with the rest", REWRITE_KIND::MOVE, "A&B&C", "B&!C|!B&C", false,
                     false, true},
        REWRITE_CASE{"Move: ORed, the other cofactor constant", REWRITE_KIND::MOVE, "C|A&B", "!B&C", false, false,
                     true},
        REWRITE_CASE{"Move refuses an XOR driver", REWRITE_KIND::MOVE, "A&!C|!A&C", "B&!C|!B&C", false, false, false},
        REWRITE_CASE{"Move with a second load copies into the free partner", REWRITE_KIND::MOVE, "A&B&C",
                     "B&!C|!B&C", true, false, true},
        REWRITE_CASE{"Move with a second load and a busy partner", REWRITE_KIND::MOVE, "A&B&C", "B&!C|!B&C", true,
                     true, false},
        REWRITE_CASE{"Swap on a symmetric composite", REWRITE_KIND::SWAP, "A&!C|!A&C", "B&!C|!B&C", false, false,
                     true},
        REWRITE_CASE{"Swap with both inputs inverted", REWRITE_KIND::SWAP, "B&C", "B&!C", false, false, true},
        REWRITE_CASE{"Swap refuses a constant composite", REWRITE_KIND::SWAP, "B&C", "B&!B", false, false, false},
        REWRITE_CASE{"Swap without a symmetric input", REWRITE_KIND::SWAP, "A&C", "B|!C", false, false, false},
        REWRITE_CASE{"Swap with a second load copies", REWRITE_KIND::SWAP, "A&!C|!A&C", "B&!C|!B&C", true, false,
                     true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
