// LAB legality checks with their reports and JSON dumps, the chip-level
// veto, and LAB positions written onto atoms.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cfg/cfg.h"
#include "lblk/lblk_lab.h"
#include "lblk/lblk_limits.h"
#include "lblk/lblk_tx.h"
#include "vesk_amu_fixture.h"

namespace {

namespace fs = std::filesystem;

// The dumps land in the working directory: each test gets a fresh one.
class LabLegality : public ::testing::Test {
 protected:
  // The old directory is saved so TearDown can return to it. The new one is named from the process
  // id and the test name, so concurrent runs and separate tests each get their own.
  void SetUp() override {
    m_old = fs::current_path();
    m_dir = fs::temp_directory_path() /
            ("vesk_lab_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    fs::current_path(m_dir);
    // The VESK debug level is raised so that the LAB reports and "Wrote JSON file" messages are
    // printed and can be captured.
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  void TearDown() override {
    // The old working directory is restored first, so later tests do not run inside the directory
    // that is removed next.
    fs::current_path(m_old);
    fs::remove_all(m_dir);
  }
  // A LUT in a register fragment breaks the LAB.
  void make_illegal() {
    // l3's legal slot is (2, 0), which the tests restore; moving it to (2, 2), a register
    // fragment, makes LAB 0 illegal.
    f.lab_mgr->remove_atom_from_lab(f.l3);
    f.lab_mgr->add_atom_to_lab(f.l3, f.lab, 2, 2);
  }
  // The names are sorted so the numbering test can take the first dump as files[0].
  std::vector<std::string> json_files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(m_dir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  VESK_AMU_FIXTURE f;
  VESK_DESIGN* design() const { return VESK_DESIGN::Get(); }
  fs::path m_old;
  fs::path m_dir;
};

// The result is whether the LAB is legal, in every mode. Mode 0 prints and dumps nothing. Modes 1
// and 7 print the report without a dump, mode 2 also dumps an illegal LAB, and mode 3 dumps every
// LAB.
TEST_F(LabLegality, ModesReportAndDumpAsAsked) {
  struct CASE {
    bool illegal;
    int mode;
    const char* report;  // null: nothing printed
    bool dumped;
  };
  const CASE cases[] = {
      {false, 0, nullptr, false},        {true, 0, nullptr, false},
      {false, 1, "LAB 0 LEGAL", false},  {true, 1, "LAB 0 ILLEGAL", false},
      {false, 2, "LAB 0 LEGAL", false},  {true, 2, "LAB 0 ILLEGAL", true},
      {false, 3, "LAB 0 LEGAL", true},   {true, 3, "LAB 0 ILLEGAL", true},
      {true, 7, "LAB 0 ILLEGAL", false},
  };
  ASSERT_EQ(f.lab, 0);
  const std::vector<CDB_ATOM_NODE*> legal_slots = f.lab_mgr->lab_slots(f.lab);
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "illegal " << c.illegal << " mode " << c.mode);
    if (c.illegal) make_illegal();
    // The directory is emptied before each case, so the dump count covers only the current check.
    for (const auto& entry : fs::directory_iterator(m_dir)) fs::remove(entry.path());
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_EQ(design()->check_lab_legality(f.lab, c.mode), !c.illegal);
    if (c.report) {
      EXPECT_TRUE(capture.contains(c.report));
    } else {
      EXPECT_TRUE(capture.messages().empty());
    }
    EXPECT_EQ(json_files().size(), c.dumped ? 1u : 0u);
    EXPECT_EQ(capture.contains("Wrote JSON file lab"), c.dumped);
    if (c.illegal) {  // back to the legal packing
      f.lab_mgr->remove_atom_from_lab(f.l3);
      f.lab_mgr->add_atom_to_lab(f.l3, f.lab, 2, 0);
    }
  }
}

// Two dumps in a row get consecutive numbers, and the slot printout comes with them. The JSON
// marks the LAB as illegal with at least one reason and names l1, r1, l2 and l3 among its slots or
// its unplaced atoms.
TEST_F(LabLegality, DumpParsesShowsTheLabAndNumbersFollowOn) {
  make_illegal();
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(design()->check_lab_legality(f.lab, 2));
  EXPECT_FALSE(design()->check_lab_legality(f.lab, 3));
  const std::vector<std::string> files = json_files();
  ASSERT_EQ(files.size(), 2u);
  // Dumps are named "lab<N>.json": for "lab12.json", substr(3) is "12.json" and stoi stops at the
  // dot, giving 12.
  const int first = std::stoi(files[0].substr(3));
  EXPECT_TRUE(capture.contains("Wrote JSON file lab" + std::to_string(first) + ".json"));
  EXPECT_TRUE(capture.contains("Wrote JSON file lab" + std::to_string(first + 1) + ".json"));
  // The slot printout comes first.
  EXPECT_TRUE(capture.contains("SLOT 0  : Atom"));
  EXPECT_TRUE(capture.contains("SLOT 3  : EMPTY"));

  std::ifstream in(m_dir / files[0]);
  const nlohmann::json lab = nlohmann::json::parse(in);
  EXPECT_EQ(lab["legal"], false);
  ASSERT_FALSE(lab["reasons"].empty());
  std::string names;
  // Empty slots are not strings and are skipped; only atom names are gathered.
  for (const auto& ale : lab["ales"])
    for (const auto& slot : ale["slots"])
      if (slot.is_string()) names += slot.get<std::string>() + " ";
  for (const auto& atom : lab["unplaced"]) names += atom.get<std::string>() + " ";
  for (const char* atom : {"l1", "r1", "l2", "l3"})
    EXPECT_NE(names.find(std::string(atom) + " "), std::string::npos) << atom << " in " << names;
}

TEST_F(LabLegality, UnwritableDumpKeepsTheResultAndTheMessages) {
  make_illegal();
  // With the directory read-only the dump cannot be written, yet the result is still false and
  // both messages are still expected.
  fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(design()->check_lab_legality(f.lab, 2));
  // Write access is restored right after the check, so TearDown can remove the directory even if
  // an expectation below fails.
  fs::permissions(m_dir, fs::perms::owner_all);
  EXPECT_TRUE(capture.contains("LAB 0 ILLEGAL"));
  EXPECT_TRUE(capture.contains("Wrote JSON file lab"));
}

// An unmodifiable LAB counts as legal in every mode and produces no message and no dump, even with
// an illegal packing.
TEST_F(LabLegality, UnmodifiableLabIsLegalAndSilent) {
  make_illegal();
  f.lab_mgr->set_lab_modifiable(f.lab, false);
  host_test::MESSAGE_CAPTURE capture;
  for (int mode : {0, 1, 2, 3}) EXPECT_TRUE(design()->check_lab_legality(f.lab, mode));
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_TRUE(json_files().empty());
}

// A LUT-RAM in the LAB makes it legal without applying the rules: the report says "(has lutram)"
// and even mode 3 writes no dump.
TEST_F(LabLegality, LutramMakesTheLabLegalWithoutTheRules) {
  make_illegal();
  CDB_ATOM_NODE* ram = f.netlist->create_node(CDB_ATOM_LUTRAM, "ram");
  f.lab_mgr->add_atom_to_lab(ram, f.lab, 0, 2);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(design()->check_lab_legality(f.lab, 3));
  EXPECT_TRUE(capture.contains("LAB 0 LEGAL (has lutram)"));
  EXPECT_TRUE(json_files().empty());
}

// Checking every LAB goes on after the first illegal one. LAB 0, with its bad slot, and LAB 1,
// which now holds a RAM, are both reported and dumped, giving two files.
TEST_F(LabLegality, AllLabsCheckedEvenAfterAnIllegalOne) {
  EXPECT_TRUE(design()->check_all_labs_legal());
  make_illegal();
  f.lab_mgr->add_atom_to_lab(f.netlist->create_node(CDB_ATOM_RAM, "ram"), f.lab2, 0, 0);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(design()->check_all_labs_legal());
  EXPECT_TRUE(capture.contains("LAB 0 ILLEGAL"));
  EXPECT_TRUE(capture.contains("LAB 1 ILLEGAL"));
  EXPECT_EQ(json_files().size(), 2u);
}

// With zero row clocks, the chip-level view rejects the real LAB 0. For LAB id -1 it vetoes
// nothing, so the apply call returns true.
TEST_F(LabLegality, ChipLevelViewVetoesOnlyForARealLab) {
  LBLK_LIMITS limits;
  limits.m_row_clocks = 0;
  // The limits override lasts only as long as `no_row_clocks` is alive.
  host_test::LBLK_LIMITS_OVERRIDE no_row_clocks(limits);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(design()->check_lab_legality(f.lab, 1));
  EXPECT_TRUE(capture.contains("REJECTED BY LCHIP!"));
  LBLK_TX_ON_ATOMS tx;
  tx.add_atom(f.r1, 1);
  LBLK_LAB state;
  EXPECT_TRUE(design()->apply_lab_with_lchip(&state, &tx, -1));
}

// At Post Cluster, the LAB moves to the mean position of the atoms whose eplace position is not
// negative: x = (1+3+2+2)/4 = 2 and y = (2+4+0+0)/4 = 1.5. l2 at (-1, 9) is left out of the mean
// but is still moved to (2, 1.5).
TEST_F(LabLegality, PostClusterMovesLabsToTheMeanOfTheirAtoms) {
  f.l1->set_eplace_location(1.0f, 2.0f);
  f.r1->set_eplace_location(3.0f, 4.0f);
  f.l2->set_eplace_location(-1.0f, 9.0f);  // does not count, still moves
  f.l3->set_eplace_location(2.0f, 0.0f);
  f.r2->set_eplace_location(2.0f, 0.0f);
  design()->update_lchip(VESK_POST_CLUSTER);
  float x = 0, y = 0;
  ASSERT_TRUE(f.lab_mgr->get_lab_location(f.lab, x, y));
  EXPECT_FLOAT_EQ(x, 2.0f);
  EXPECT_FLOAT_EQ(y, 1.5f);
  for (CDB_ATOM_NODE* atom : {f.l1, f.r1, f.l2, f.l3, f.r2}) {
    EXPECT_FLOAT_EQ(atom->m_eplace_x, 2.0f);
    EXPECT_FLOAT_EQ(atom->m_eplace_y, 1.5f);
  }
}

// At Post APL BLE, l1 keeps its position (0, 0). At Post Quench, the LAB's location (5, 6) is
// written onto every atom of the LAB.
TEST_F(LabLegality, OtherStagesWriteTheLabLocationOntoItsAtoms) {
  f.lab_mgr->set_lab_location(f.lab, 5.0f, 6.0f, 0);
  f.l1->set_eplace_location(0.0f, 0.0f);
  design()->update_lchip(VESK_POST_APL_BLE);  // nothing at stages 1 and 16
  EXPECT_FLOAT_EQ(f.l1->m_eplace_x, 0.0f);
  design()->update_lchip(VESK_POST_QUENCH);
  for (CDB_ATOM_NODE* atom : {f.l1, f.r1, f.l2, f.l3, f.r2}) {
    EXPECT_FLOAT_EQ(atom->m_eplace_x, 5.0f);
    EXPECT_FLOAT_EQ(atom->m_eplace_y, 6.0f);
  }
}

}  // namespace
