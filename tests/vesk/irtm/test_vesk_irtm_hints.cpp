// Retiming hints of the in-routing retimer: committed crossings reach the
// hint manager once each, in the order they were first recorded; undone ones
// never do.
#include "host_test/ffv_log.h"
#include "vesk_irtm_fixture.h"

namespace {

// r (1,1) feeds LUT l, whose output feeds register s (6,5); r also feeds LUT
// m, whose output feeds t (2,5).
struct HINT_DESIGN : IRTM_FIXTURE {
  HINT_DESIGN() {
    CDB_ATOM_NODE* a = input("a");
    r = reg("r", a, 1, 1, 1);
    l = lut("l", {r, a}, 0x6, 1, 1, 0);
    m = lut("m", {r, a}, 0x8, 1, 1, 3);
    s = reg("s", l, 6, 5, 1);
    t = reg("t", m, 2, 5, 1);
    output("os", s);
    output("ot", t);
    start();
    host_test::clear_ffv_calls();
  }
  // The hint-manager calls so far, as "call text..." lines.
  static std::vector<std::string> calls() {
    std::vector<std::string> lines;
    for (const host_test::FFV_CALL& call : host_test::ffv_calls()) {
      std::string line = call.call;
      for (const std::string& text : call.texts) line += " " + text;
      lines.push_back(line);
    }
    return lines;
  }
  CDB_ATOM_NODE *r, *l, *m, *s, *t;
};

TEST(IrtmHints, CommittedCrossingsAreWrittenOnceInOrder) {
  HINT_DESIGN f;
  IRTM_HINT_RECORDER& hints = f.engine().hints();
  ASSERT_TRUE(hints.is_active());
  hints.record_luts_crossed({f.l}, true);
  hints.commit();
  hints.record_luts_crossed({f.m}, false);
  hints.commit();
  // An undone move leaves nothing.
  hints.record_luts_crossed({f.l}, true);
  hints.record_luts_crossed({f.m}, true);
  hints.rollback();
  hints.write_retiming_hints();
  EXPECT_EQ(HINT_DESIGN::calls(), (std::vector<std::string>{"make_pending_fwd_move l", "validate_hint_with_key",
                                                            "make_pending_bwd_move m t", "validate_hint_with_key"}));
  // A later domain's write does not tell of them again.
  host_test::clear_ffv_calls();
  hints.write_retiming_hints();
  EXPECT_TRUE(HINT_DESIGN::calls().empty());
}

// A crossing forward and back again nets out: no hint.
TEST(IrtmHints, ACrossingUndoneByTheOppositeMoveGivesNoHint) {
  HINT_DESIGN f;
  IRTM_HINT_RECORDER& hints = f.engine().hints();
  hints.record_luts_crossed({f.l}, true);
  hints.record_luts_crossed({f.l}, false);
  hints.commit();
  hints.write_retiming_hints();
  EXPECT_TRUE(HINT_DESIGN::calls().empty());
}

TEST(IrtmHints, NothingIsRecordedWithVerificationOff) {
  HINT_DESIGN f;
  cfg_set_value("finalize_rtm_verification", "off");
  IRTM_HINT_RECORDER& hints = f.make_engine().hints();
  host_test::clear_ffv_calls();
  EXPECT_FALSE(hints.is_active());
  hints.record_luts_crossed({f.l}, true);
  hints.commit();
  hints.write_retiming_hints();
  EXPECT_TRUE(HINT_DESIGN::calls().empty());
}

}  // namespace
