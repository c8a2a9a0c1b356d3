// The fmax report: printed only while "VESK" debug messages are on and the
// call reports fmax per phase; the table and the critical path each have
// their own switch.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "diag/vesk_fmax.h"
#include "vesk_amu_fixture.h"

namespace {

struct FMAX_CASE {
  bool per_phase;
  bool no_show;
  bool crit_path;
  const char* title;
  bool table;     // the table is printed, under `heading`
  const char* heading;
  bool path;      // the critical path is printed
};

TEST(VeskFmax, SwitchesDecideWhatIsPrinted) {
  for (const FMAX_CASE& c : {
           FMAX_CASE{false, false, true, "t", false, "", false},
           FMAX_CASE{true, false, false, "Before retime", true, "Before retime", false},
           FMAX_CASE{true, false, false, nullptr, true, "VESK", false},
           FMAX_CASE{true, true, true, "t", false, "", true},
           FMAX_CASE{true, false, true, "t", true, "t", true},
       }) {
    VESK_AMU_FIXTURE f;
    // The timing interface reads its two switches when it is made.
    f.api->m_report_fmax_per_phase = c.per_phase;
    f.api->m_no_show_fmax = c.no_show;
    cfg_set_value("vesk_fmax_show_crit_path", c.crit_path ? "on" : "off");
    cfg_set_value("msg_debug_level.VESK", "2");
    host_test::MESSAGE_CAPTURE capture;
    vesk_print_fmax(f.api, c.title);
    bool table = false, path = false;
    for (const host_test::CAPTURED_MESSAGE& m : capture.messages()) {
      table = table || (m.tag == "STA" && m.text == c.heading);
      path = path || m.text.rfind("Critical path of clock", 0) == 0;
    }
    EXPECT_EQ(table, c.table) << (c.title ? c.title : "null");
    EXPECT_EQ(path, c.path) << (c.title ? c.title : "null");
    EXPECT_EQ(capture.messages().empty(), !c.table && !c.path);

    // Off while "VESK" debug messages are off; the export titles it "debug".
    capture.clear();
    cfg_set_value("msg_debug_level.VESK", "");
    vesk_show_fmax();
    EXPECT_TRUE(capture.messages().empty());
    cfg_set_value("msg_debug_level.VESK", "2");
    vesk_show_fmax();
    EXPECT_EQ(capture.contains("debug"), c.table);
  }
}

}  // namespace
