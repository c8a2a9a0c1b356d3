// The resynthesis solution through the apply engine: how the new LUTs are
// built and wired, what is checked before any load moves, what a kept
// rewrite deletes and what a rejected one leaves (nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "apply/vesk_apply.h"
#include "design/vesk_node_kind.h"
#include "diag/vesk_verilog.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "resyn/vesk_res.h"
#include "resyn/vesk_soln.h"
#include "resyn_fixture.h"
#include "resyn_network.h"
#include "vesk_test_support.h"

namespace {

// Hands its one solution to the engine.
struct ONE_SOLN : VESK_SOLN_GENERATOR {
  explicit ONE_SOLN(VESK_APPLY_SOLN* soln) : m_soln(soln) {}
  void generate(VESK_APPLY*, VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) override {
    if (m_soln) out.push_back(m_soln);
    m_soln = nullptr;
  }
  VESK_APPLY_SOLN* m_soln;
};

// A solution for the cone `expand` over `signals` (source atoms with their
// margins), with LUTs over signal numbers: the signals first, then one per
// LUT; masks of six inputs.
VESK_SOLN* hand_soln(const std::vector<CDB_ATOM_NODE*>& expand, const std::vector<std::pair<CDB_ATOM_NODE*, int>>& signals,
                     const std::vector<VESK_SOLN_LUT>& luts) {
  auto* soln = new VESK_SOLN(expand, static_cast<int>(luts.size()) - static_cast<int>(expand.size()), 0, 0);
  for (const auto& [source, margin] : signals) {
    VESK_SOLN_INPUT input;
    input.m_oterm = source->get_single_oterm();
    for (CDB_ATOM_NODE* lut : expand)
      for (CDB_ATOM_ITERM* iterm : lut->iterms())
        if (!input.m_iterm && iterm->get_source() == input.m_oterm) input.m_iterm = iterm;
    input.m_margin = margin;
    soln->m_inputs.push_back(input);
  }
  soln->m_boundary_signals = static_cast<int>(signals.size());
  soln->m_luts = luts;
  return soln;
}

VESK_SOLN_LUT soln_lut(std::vector<int> support, const char* equation) {
  VESK_SOLN_LUT lut;
  lut.m_support = std::move(support);
  lut.m_mask = lut_mask(equation, 6);
  return lut;
}

// Tries the solution on the root's output and its first load.
bool try_soln(VESK_SOLN* soln, CDB_ATOM_NODE* root) {
  ONE_SOLN generator(soln);
  VESK_APPLY engine;
  CDB_ATOM_OTERM* out = root->get_output_term_by_type(DB_COMB_OUT);
  return engine.try_target(&generator, out, out->get_first_fanout(), false);
}

// The source of each data input of a LUT, by name ("" when open).
std::vector<std::string> input_sources(const CDB_ATOM_NODE* lut) {
  std::vector<std::string> out;
  for (int k = 0; k < 6; ++k) {
    const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_DATAA + k);
    const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    out.push_back(source ? source->get_my_node()->get_name() : "");
  }
  return out;
}

CDB_ATOM_NODE* atom_named(const RESYN_FIXTURE& f, const std::string& suffix) {
  for (CDB_ATOM_NODE* atom : f.netlist().nodes())
    if (atom->get_name().size() >= suffix.size() &&
        atom->get_name().compare(atom->get_name().size() - suffix.size(), suffix.size(), suffix) == 0)
      return atom;
  return nullptr;
}

// slow = (a & !b) | c, read by a register; a, b, c each at its own margin.
struct ONE_CONE {
  ONE_CONE() {
    a = f.source("a");
    b = f.source("b");
    c = f.source("c");
    root = f.lut("root", {a, b, c}, lut_mask("(A & !B) | C", 3));
    q = f.sink("q", root);
    f.start();
  }
  RESYN_FIXTURE f;
  CDB_ATOM_NODE *a, *b, *c, *root, *q;
};

TEST(ResynSoln, PinsPutTheMostCriticalSignalLastAndEmptyInputsFirst) {
  const struct {
    const char* what;
    int ma, mb, mc;
    std::vector<std::string> inputs;  // A..F of the new LUT
  } cases[] = {
      {"by margin", 300, 100, 200, {"", "", "", "a", "c", "b"}},
      {"equal margins keep the support order", 200, 200, 500, {"", "", "", "c", "a", "b"}},
  };
  for (const auto& c : cases) {
    ONE_CONE t;
    VESK_CTREE* tree = VESK_AMU::Get()->ctree();
    const auto marker = tree->get_marker();
    // Signals 0..2 = a, b, c; the new LUT reads them in that order.
    VESK_SOLN* soln = hand_soln({t.root}, {{t.a, c.ma}, {t.b, c.mb}, {t.c, c.mc}}, {soln_lut({0, 1, 2}, "(A & !B) | C")});
    ASSERT_TRUE(soln->implement()) << c.what;  // the check compares the functions
    const CDB_ATOM_NODE* lut = atom_named(t.f, "_RESYN");
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(input_sources(lut), c.inputs) << c.what;
    // The loads moved to the new LUT.
    EXPECT_FALSE(t.root->get_output_term_by_type(DB_COMB_OUT)->has_fanout());
    EXPECT_EQ(t.q->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node(), lut);
    tree->goto_marker(marker);
    tree->free_marker(marker);
    delete soln;
  }
}

TEST(ResynSoln, AnUnreadDivisorIsNotBuiltAndKeepsTheNumbering) {
  ONE_CONE t;
  // Signal 3: an unused divisor; signal 4: a & !b; the final LUT reads 4 and c.
  VESK_SOLN* soln = hand_soln({t.root}, {{t.a, 300}, {t.b, 300}, {t.c, 300}},
                              {soln_lut({0, 2}, "A | B"), soln_lut({0, 1}, "A & !B"), soln_lut({2, 4}, "A | B")});
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  const auto marker = tree->get_marker();
  const int before = static_cast<int>(t.f.netlist().size());
  ASSERT_TRUE(soln->implement());
  EXPECT_EQ(static_cast<int>(t.f.netlist().size()), before + 2);
  EXPECT_FALSE(soln->m_luts[0].m_is_used);
  ASSERT_EQ(soln->m_inputs.size(), 6u);
  EXPECT_EQ(soln->m_inputs[3].m_oterm, nullptr);  // the placeholder
  const CDB_ATOM_NODE* divisor = soln->m_inputs[4].m_oterm->get_my_node();
  const CDB_ATOM_NODE* last = soln->m_inputs[5].m_oterm->get_my_node();
  EXPECT_EQ(input_sources(divisor), (std::vector<std::string>{"", "", "", "", "a", "b"}));
  const std::vector<std::string> final_inputs = input_sources(last);
  EXPECT_EQ(std::count(final_inputs.begin(), final_inputs.end(), divisor->get_name()), 1);
  tree->goto_marker(marker);
  tree->free_marker(marker);
  delete soln;
}

TEST(ResynSoln, ADifferentNetworkIsStoppedBeforeAnyLoadMoves) {
  ONE_CONE t;
  host_test::THROWING_INTERNAL_ERRORS throwing;
  VESK_SOLN* soln = hand_soln({t.root}, {{t.a, 300}, {t.b, 300}, {t.c, 300}}, {soln_lut({0, 1, 2}, "(A & B) | C")});
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  const auto marker = tree->get_marker();
  try {
    soln->implement();
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "ret");
  }
  EXPECT_EQ(t.q->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node(), t.root);
  tree->goto_marker(marker);
  tree->free_marker(marker);
  delete soln;
}

TEST(ResynSoln, AKeptRewriteDeletesTheOldLutsWithoutLoadsAndNamesItsOrigin) {
  // root = la & c with la = a | b; la also feeds `outside`.
  RESYN_FIXTURE f;
  CDB_ATOM_NODE* a = f.source("a");
  CDB_ATOM_NODE* b = f.source("b");
  CDB_ATOM_NODE* c = f.source("c");
  CDB_ATOM_NODE* la = f.lut("la", {a, b}, lut_mask("A | B", 2));
  CDB_ATOM_NODE* lb = f.lut("lb", {la}, lut_mask("!A", 1));
  CDB_ATOM_NODE* root = f.lut("root", {lb, c}, lut_mask("!A & B", 2));
  f.sink("q", root);
  f.sink("outside", la);
  f.start();
  // One LUT for the whole cone: (a | b) & c.
  VESK_SOLN* soln = hand_soln({root, lb, la}, {{a, 300}, {b, 300}, {c, 300}}, {soln_lut({0, 1, 2}, "(A | B) & C")});
  ONE_SOLN generator(soln);
  VESK_APPLY engine;
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  const auto marker = tree->get_marker();
  ASSERT_TRUE(soln->implement());
  soln->commit();
  tree->free_marker(marker);
  EXPECT_FALSE(root->is_alive());
  EXPECT_FALSE(lb->is_alive());
  EXPECT_TRUE(la->is_alive());
  const auto& made = f.netlist().created_from_map();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].second, root->get_name());
  delete soln;
}

TEST(ResynSoln, ARejectedTryLeavesNetlistTimingDumpsAndOriginsAsTheyWere) {
  // A slower network (c through an extra LUT on the slowest input) loses
  // the engine's timing test.
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  ONE_CONE t;
  cfg_set_value("vesk_verify_write_verilog", "on");
  vesk_read_resyn_options();
  const std::string before = t.f.state();
  VESK_SOLN* slower = hand_soln({t.root}, {{t.a, -5000}, {t.b, 5000}, {t.c, 5000}},
                                {soln_lut({0, 1}, "A & !B"), soln_lut({3, 2}, "A | B")});
  EXPECT_FALSE(try_soln(slower, t.root));
  EXPECT_EQ(t.f.state(), before);
  EXPECT_TRUE(t.f.netlist().created_from_map().empty());
  EXPECT_FALSE(std::filesystem::exists("vdump") && std::any_of(std::filesystem::directory_iterator("vdump"),
                                                                 std::filesystem::directory_iterator(),
                                                                 [](const auto& e) { return e.path().extension() == ".v"; }));
  cfg_set_value("vesk_verify_write_verilog", "");
  vesk_read_resyn_options();
}

TEST(ResynSoln, ANewOneRegisterLoopIsRejectedWhileTheSwitchIsOn) {
  // root = la & c, la = r | b, and r is loaded by the root: the new root
  // reads r and closes a one-register loop.
  for (const bool reject : {true, false}) {
    RESYN_FIXTURE f;
    CDB_ATOM_NODE* b = f.source("b");
    CDB_ATOM_NODE* c = f.source("c");
    CDB_ATOM_NODE* r = f.b.reg("r", f.b.input("pr"), f.clk);
    f.place_register(r, 2, 1);
    CDB_ATOM_NODE* la = f.lut("la", {r, b}, lut_mask("A | B", 2));
    CDB_ATOM_NODE* root = f.lut("root", {la, c}, lut_mask("A & B", 2));
    f.b.netlist().disconnect(r->get_input_term_by_type(DB_DATA_IN));
    f.b.netlist().connect(root->get_output_term_by_type(DB_COMB_OUT), r->get_input_term_by_type(DB_DATA_IN));
    f.start();
    cfg_set_value("vesk_resyn_reject_new_qfbk", reject ? "on" : "off");
    vesk_read_resyn_options();
    EXPECT_FALSE(vesk_has_qfbk(root));
    VESK_SOLN* soln = hand_soln({root, la}, {{r, 300}, {b, 300}, {c, 300}}, {soln_lut({0, 1, 2}, "(A | B) & C")});
    VESK_CTREE* tree = VESK_AMU::Get()->ctree();
    const auto marker = tree->get_marker();
    EXPECT_EQ(soln->implement(), !reject);
    tree->goto_marker(marker);
    tree->free_marker(marker);
    delete soln;
    cfg_set_value("vesk_resyn_reject_new_qfbk", "");
    vesk_read_resyn_options();
  }
}

TEST(ResynSoln, ThePackedRegisterGoesBackIntoTheLabAndAnUndoRestoresItsSlot) {
  RESYN_FIXTURE f;
  CDB_ATOM_NODE* a = f.source("a");
  CDB_ATOM_NODE* b = f.source("b");
  CDB_ATOM_NODE* root = f.lut("root", {a, b}, lut_mask("A & B", 2));  // slot 0 of (2, 0)
  CDB_ATOM_NODE* packed = f.b.reg("packed", root, f.clk);
  f.b.place(packed, 2, 0, 2);  // the register slot of LUT slot 0
  f.sink("q", packed);
  f.start();
  ASSERT_TRUE(vesk_get_packed_ff(root));
  const std::string before = f.state();
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  const int lab = labs->lab_of_atom(root);
  VESK_SOLN* soln = hand_soln({root}, {{a, 300}, {b, 300}}, {soln_lut({1, 0}, "A & B")});
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  const auto marker = tree->get_marker();
  ASSERT_TRUE(soln->implement());
  EXPECT_EQ(soln->target_lab(), lab);
  EXPECT_EQ(labs->lab_of_atom(packed), lab);
  EXPECT_EQ(labs->lab_of_atom(root), -1);
  EXPECT_TRUE(VESK_DESIGN::Get()->check_lab_legality(lab, 0));
  tree->goto_marker(marker);
  tree->free_marker(marker);
  EXPECT_EQ(f.state(), before);
  int ale = -1, frag = -1;
  EXPECT_EQ(labs->lab_of_atom(packed, &ale, &frag), lab);
  EXPECT_EQ(ale * 6 + frag, 2);
  delete soln;
}

TEST(ResynSoln, TouchedLabsAreTheSourcesLabsOtherThanTheTarget) {
  RESYN_FIXTURE f;
  CDB_ATOM_NODE* a = f.source("a");           // LAB (1, 0)
  CDB_ATOM_NODE* b = f.lut("b", {a}, lut_mask("!A", 1), 4, 1);  // LAB (4, 1)
  CDB_ATOM_NODE* c = f.lut("c", {a}, lut_mask("A", 1));         // the root's LAB
  CDB_ATOM_NODE* root = f.lut("root", {a, b, c}, lut_mask("A & B & C", 3));
  f.sink("q", root);
  f.start();
  const FMAIN_LAB_MANAGER* labs = VESK_DESIGN::Get()->m_lab_mgr;
  VESK_SOLN* soln = hand_soln({root}, {{a, 300}, {b, 300}, {c, 300}}, {soln_lut({2, 1, 0}, "C & B & A")});
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  const auto marker = tree->get_marker();
  ASSERT_TRUE(soln->implement());
  EXPECT_EQ(soln->touched_labs(), (std::vector<int>{labs->lab_of_atom(b), labs->lab_of_atom(a)}));
  tree->goto_marker(marker);
  tree->free_marker(marker);
  delete soln;
}

TEST(ResynSoln, FamiliesTheDumperRefusesSkipTheConeDumpsWithOneLine) {
  // The dumper writes families 15, 28, 48 and 50; the trick runs on 8 and 61 too.
  for (const DEV_FAMILY_ENUM family : {DEV_FAMILY_GENERIC_8, DEV_FAMILY_GENERIC_61, DEV_FAMILY_MORROWDALE}) {
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    RESYN_FIXTURE f(2000, family);
    CDB_ATOM_NODE* a = f.source("a");
    CDB_ATOM_NODE* b = f.source("b");
    CDB_ATOM_NODE* root = f.lut("root", {a, b}, lut_mask("A & B", 2));
    f.sink("q", root);
    f.start();
    cfg_set_value("msg_debug_level.VESK", "2");
    cfg_set_value("vesk_verify_write_verilog", "on");
    vesk_read_resyn_options();
    host_test::MESSAGE_CAPTURE capture;
    std::unique_ptr<VESK_VERILOG> dump(vesk_resyn_dump_orig({root}));
    const bool dumped = family == DEV_FAMILY_MORROWDALE;
    EXPECT_EQ(dump != nullptr, dumped) << family;
    EXPECT_EQ(capture.messages().size(), dumped ? 0u : 1u) << family;
    EXPECT_EQ(capture.contains("No Verilog dump of the resynthesis cone"), !dumped) << family;
    dump.reset();
    cfg_set_value("vesk_verify_write_verilog", "");
    vesk_read_resyn_options();
  }
}

}  // namespace
