// The fmax report: printed only while "VESK" debug messages are on and the
// call reports fmax per phase; the table and the critical path each have
// their own switch.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "diag/vesk_fmax.h"
#include "vesk_amu_fixture.h"

namespace {

struct PRINTED {
  bool table = false;  // the table, under the expected heading
  bool path = false;   // the critical path
};

PRINTED print_fmax(const VESK_TDB_API* api, const char* title, const char* heading) {
  host_test::MESSAGE_CAPTURE capture;
  vesk_print_fmax(api, title);
  PRINTED out;
  for (const host_test::CAPTURED_MESSAGE& m : capture.messages()) {
    out.table = out.table || (m.tag == "STA" && m.text == heading);
    out.path = out.path || m.text.rfind("Critical path of clock", 0) == 0;
  }
  EXPECT_EQ(capture.messages().empty(), !out.table && !out.path);
  return out;
}

// Every combination of the four switches: the table needs debug messages,
// fmax per phase and no `vesk_no_show_fmax`; the path needs debug messages,
// fmax per phase and `vesk_fmax_show_crit_path`.
TEST(VeskFmax, SwitchesDecideWhatIsPrinted) {
  for (int bits = 0; bits < 16; ++bits) {
    const bool debug = bits & 1, per_phase = bits & 2, no_show = bits & 4, crit_path = bits & 8;
    SCOPED_TRACE(testing::Message() << "debug " << debug << " per_phase " << per_phase << " no_show " << no_show
                                    << " crit_path " << crit_path);
    VESK_AMU_FIXTURE f;
    // The timing interface reads its two switches when it is made.
    f.api->m_report_fmax_per_phase = per_phase;
    f.api->m_no_show_fmax = no_show;
    cfg_set_value("vesk_fmax_show_crit_path", crit_path ? "on" : "off");
    cfg_set_value("msg_debug_level.VESK", debug ? "2" : "");
    const PRINTED p = print_fmax(f.api, "Before retime", "Before retime");
    EXPECT_EQ(p.table, debug && per_phase && !no_show);
    EXPECT_EQ(p.path, debug && per_phase && crit_path);
  }
}

// A null title is shown as "VESK"; the export titles it "debug".
TEST(VeskFmax, Titles) {
  VESK_AMU_FIXTURE f;
  f.api->m_report_fmax_per_phase = true;
  cfg_set_value("msg_debug_level.VESK", "2");
  EXPECT_TRUE(print_fmax(f.api, nullptr, "VESK").table);
  host_test::MESSAGE_CAPTURE capture;
  vesk_show_fmax();
  EXPECT_TRUE(capture.contains("debug"));
}

}  // namespace
