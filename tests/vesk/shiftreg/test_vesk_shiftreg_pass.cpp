// The pass as the flow runs it: its gates, the empty case, and a whole run.
#include <gtest/gtest.h>

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "host_test/fitter_messages.h"
#include "vesk_shiftreg_fixture.h"

namespace {

// True if the capture holds the pass's name or any SYN_TAG line, so a gated pass must stay silent
// at every debug level.
bool any_pass_text(const host_test::MESSAGE_CAPTURE& capture) {
  return capture.contains("shift-register inference") || capture.contains("SYN_TAG");
}

// The lines the user sees without debug settings.
std::vector<std::string> fitter_texts() {
  // Keeps only messages whose id contains SHIFTREG and returns their texts, so tests compare what
  // the user reads apart from the debug trace.
  std::vector<std::string> texts;
  for (const host_test::FITTER_MESSAGE& message : host_test::fitter_messages())
    if (message.id.find("SHIFTREG") != std::string::npos) texts.push_back(message.text);
  return texts;
}

// Each case closes a different gate: the family, a project without setting 485, or the
// vesk_shiftreg switch set to off. Four chains of 9 registers clear the 8-register chain gate seen
// in NoChainLongEnough. A gated pass must still return true, print none of its own lines and
// record no atoms for the incremental update.
TEST(VeskShiftregPass, Gates) {
  struct CASE {
    const char* what;
    DEV_FAMILY_ENUM family;
    bool project_setting;
    const char* switch_value;
  };
  const CASE cases[] = {{"family 50", DEV_FAMILY_SOLBRIGHT, true, "on"},
                        {"no project setting", DEV_FAMILY_MORROWDALE, false, "on"},
                        {"switched off", DEV_FAMILY_VARNEL, true, "off"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SHIFTREG_FIXTURE f(c.family);
    // Chain i runs from input di through registers ri_0..ri_8, and its last register drives output
    // oi.
    for (int i = 0; i < 4; ++i) f.b.output("o" + std::to_string(i), f.chain("r" + std::to_string(i) + "_", 9, f.b.input("d" + std::to_string(i))).back());
    f.start(c.project_setting);
    // Set after start() and before the pass is made, so the pass built below sees this value.
    cfg_set_value("vesk_shiftreg", c.switch_value);
    VESK_SHIFTREG& pass = f.make_pass();
    host_test::MESSAGE_CAPTURE capture;
    // Skipping at a gate counts as success, not as a failed run.
    EXPECT_TRUE(pass.run());
    EXPECT_FALSE(any_pass_text(capture));
    EXPECT_TRUE(pass.m_incremental_atoms.empty());
    // Only a project that keeps the pass from running is worth a word at
    // the default level.
    const std::vector<std::string> said = fitter_texts();
    // The streamed front() is evaluated only when the check fails, that is when said is not empty,
    // so it never reads an empty vector.
    if (c.project_setting)
      EXPECT_TRUE(said.empty()) << said.front();
    else
      EXPECT_EQ(said, (std::vector<std::string>{"Info (VESK): No shift register converted to memory: the project "
                                                "setting 485 (shift-register inference) is off; --assign 485=on "
                                                "turns it on"}));
  }
}

// Seven registers are one short of the 8-register minimum, so the pass stops right after its start
// line and the user gets one Info line naming the setting to change.
TEST(VeskShiftregPass, NoChainLongEnough) {
  SHIFTREG_FIXTURE f;
  f.b.output("o", f.chain("r", 7, f.b.input("d")).back());
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  host_test::MESSAGE_CAPTURE capture;
  pass.run();
  // The spacing in "shift - register" is checked exactly as the pass prints it.
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{
                                 "SYN_TAG: Start VESK shift-register inference",
                                 "SYN_TAG: No shift - register candidates found. Stop shift - register inference"}));
  EXPECT_EQ(fitter_texts(), (std::vector<std::string>{"Info (VESK): No shift register converted to memory: no register "
                                                      "chain of 8 or more registers (vesk_shift_reg_min_tap_distance)"}));
}

// A group below the size gates counts as created: the line after says that
// none was converted, and the user is told why.
TEST(VeskShiftregPass, CreatedGroupsAreFollowedByTheConvertedCount) {
  SHIFTREG_FIXTURE f;
  // Twenty registers make one chain long enough to be a candidate, but a one-bit-wide group of 20
  // is below vesk_shift_reg_min_register_num 32.
  f.b.output("o", f.chain("r", 20, f.b.input("d")).back());
  f.start();
  VESK_SHIFTREG& pass = f.make_pass();
  host_test::MESSAGE_CAPTURE capture;
  pass.run();
  const std::vector<std::string> texts = capture.texts();
  const auto created = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
    // rfind with position 0 is a prefix test, because the created line goes on after "for size".
    return text.rfind("SYN_TAG: Created 1 out of 1 candidate shift registers. Rejected 1 for size", 0) == 0;
  });
  ASSERT_NE(created, texts.end());
  // Makes sure the line after the created line exists before it is dereferenced.
  ASSERT_NE(created + 1, texts.end());
  EXPECT_EQ(*(created + 1), "SYN_TAG: Converted 0 shift registers into MLAB memory");
  EXPECT_EQ(fitter_texts(),
            (std::vector<std::string>{"Info (VESK): No shift register converted to memory: 1 candidate shift "
                                      "register: 1 below the size gates (vesk_shift_reg_min_register_num 32, "
                                      "vesk_shift_reg_min_tap_distance 8)"}));
}

// Runs on two families with four 40-register chains sharing the enable en, each ending in a LUT
// that drives an output.
TEST(VeskShiftregPass, WholeRunConvertsAndMapsPorts) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL}) {
    SCOPED_TRACE(family);
    SHIFTREG_FIXTURE f(family);
    DESIGN_REG_PINS pins;
    pins.ena = DESIGN_PIN(f.b.input("en"));
    std::vector<std::vector<CDB_ATOM_NODE*>> lines;
    for (int i = 0; i < 4; ++i) {
      lines.push_back(f.chain("r" + std::to_string(i) + "_", 40, f.b.input("d" + std::to_string(i)), pins));
      f.b.output("o" + std::to_string(i), f.b.lut("l" + std::to_string(i), {lines.back().back()}, 0x1));
    }
    f.start();
    // With the placement-aware count off, the fixed counts apply: the first two and last two
    // registers of each chain stay outside the memory.
    cfg_set_value("vesk_shift_reg_placement_aware_extra_regs", "off");
    VESK_SHIFTREG& pass = f.make_pass();
    host_test::MESSAGE_CAPTURE capture;
    pass.run();
    // Splitting each of the four chains into two subchains gives width 8. Each subchain of 18
    // keeps its head, so depth is 17, and the first subchain of r0_ starts at r0_2.
    EXPECT_TRUE(capture.contains(
        "Inferred shift register of depth 17, width 8 (incl. counter 18), clock enable: yes. First DFF r0_2"));
    EXPECT_TRUE(capture.contains("SYN_TAG: Created 1 out of 1 candidate shift registers. Rejected 0 for size"));
    EXPECT_EQ(capture.texts().back(), "Finish VESK shift-register inference. ");
    // 40 registers: 2 kept in front and 2 behind; the 36 between are two
    // subchains of 18, each keeping its head.
    EXPECT_EQ(pass.m_stats.removed, 8 * 17);
    EXPECT_FALSE(pass.m_incremental_atoms.empty());
    // Per chain, 0..2 stay, 3..19 go (head 2 kept), 20 stays as the second head, 21..37 go, and
    // 38..39 stay behind the memory.
    for (const auto& line : lines) {
      EXPECT_TRUE(line[2]->is_alive());
      EXPECT_FALSE(line[3]->is_alive());
      EXPECT_FALSE(line[19]->is_alive());
      EXPECT_TRUE(line[20]->is_alive());
      EXPECT_FALSE(line[37]->is_alive());
      EXPECT_TRUE(line[38]->is_alive());
    }
  }
}

// With RACAD off and the conversion left out, the run must fill no skews, and every margin it
// records must be 0.
TEST(VeskShiftregPass, NoSkewsOrMarginsWithoutRacad) {
  SHIFTREG_FIXTURE f;
  for (int i = 0; i < 4; ++i)
    f.b.output("o" + std::to_string(i), f.chain("r" + std::to_string(i) + "_", 12, f.b.input("d" + std::to_string(i))).back());
  f.start();
  cfg_set_value("vesk_shift_reg_use_racad", "off");
  VESK_SHIFTREG& pass = f.make_pass(false);
  pass.run();
  EXPECT_TRUE(pass.m_reg_skew.empty());
  EXPECT_TRUE(pass.m_reg_margin.size() <= 4u);  // only what the worst-case delay looked up
  // Any entry the worst-case delay lookup added must hold a margin of 0.
  for (const auto& [reg, margin] : pass.m_reg_margin) EXPECT_EQ(margin, 0);
}

}  // namespace
