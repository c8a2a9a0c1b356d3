// LAB and ALE states built from real atoms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cga/cga.h"
#include "design_builder.h"
#include "dev/dmgr_utility.h"
#include "host_test/host_test.h"
#include "lblk/lblk_lab.h"

namespace {

// Turns the host's JSON tree into text and parses it back.
class TO_TEXT : public json::ConstVisitor {
 public:
  std::ostringstream m_out;
  // Writes the host tree as JSON text, so that nlohmann can parse it and the test can query it by
  // key.
  void visit_null() override { m_out << "null"; }
  void visit_boolean(bool value) override { m_out << (value ? "true" : "false"); }
  // Strings go through nlohmann's dump so that quotes and escapes come out valid JSON, which
  // matters for the name lut"0 used below.
  void visit_string(const std::string& value) override { m_out << nlohmann::json(value).dump(); }
  void visit_number(double value) override { m_out << value; }
  void visit_object(const json::Object& value) override {
    m_out << "{";
    for (size_t i = 0; i < value.members().size(); ++i) {
      // A comma goes before every member but the first, and member names are quoted the same way
      // as string values.
      m_out << (i ? "," : "") << nlohmann::json(value.members()[i].name).dump() << ":";
      value.members()[i].value.accept(*this);
    }
    m_out << "}";
  }
  void visit_array(const json::Array& value) override {
    m_out << "[";
    for (size_t i = 0; i < value.size(); ++i) {
      m_out << (i ? "," : "");
      value[i].accept(*this);
    }
    m_out << "]";
  }
};

// Builds names such as "q7", so that atoms made in loops stay distinct.
std::string numbered(const char* prefix, int i) {
  std::ostringstream name;
  name << prefix << i;
  return name.str();
}

class LblkLabTest : public ::testing::Test {
 protected:
  // Process state is reset before and after each test, so devices or limits set by one test do not
  // reach the next.
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }

  DESIGN_BUILDER m_b;
  CDB_ATOM_OTERM* m_clk = m_b.clock("clk", 1000);
  std::vector<CDB_ATOM_NODE*> m_in = {m_b.input("a"), m_b.input("b"), m_b.input("c"),
                                      m_b.input("d"), m_b.input("e"), m_b.input("f"),
                                      m_b.input("g"), m_b.input("h")};
};

TEST_F(LblkLabTest, HalfAlePairsOfAtomsGoToTheirHalves) {
  LBLK_TX_ON_ATOMS tx;
  std::vector<CDB_ATOM_NODE*> luts;
  for (int i = 0; i < 10; ++i) {
    // Input indices wrap modulo 8, so each LUT reads two neighbouring inputs out of a through h.
    CDB_ATOM_NODE* lut = m_b.lut(numbered("lut", i), {m_in[i % 8], m_in[(i + 1) % 8]}, 0x6);
    luts.push_back(lut);
    tx.add_half_ale(lut, m_b.reg(numbered("q", i), lut, m_clk),
                    m_b.reg(numbered("r", i), lut, m_clk));
  }
  LBLK_LAB lab;
  ASSERT_TRUE(lab.apply(tx, LBLK_OPTS()));
  const std::vector<CDB_ATOM_NODE*>& atoms = lab.get_atoms();
  // The atoms vector has one entry per fragment: 10 ALEs of 6 fragments give 60 entries, and
  // half-ALE i fills entries 3i to 3i + 2.
  ASSERT_EQ(atoms.size(), 60u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(atoms[3 * i], luts[i]);
    EXPECT_EQ(atoms[3 * i + 1]->get_name(), numbered("q", i));
    EXPECT_EQ(atoms[3 * i + 2]->get_name(), numbered("r", i));
  }
  int ales = 0;
  // The ten pairs fill two halves per ALE, so ALEs 0 to 4 each hold four registers fed by their
  // own LUTs, and ALEs 5 to 9 stay empty.
  for (auto ale = lab.begin_ales(); ale != lab.end_ales(); ++ale, ++ales) {
    EXPECT_TRUE(ale->is_legal());
    // The D inputs of the registers of the first five ALEs ride the dedicated path.
    EXPECT_EQ(ale->get_dedicated_connections().size(), ales < 5 ? 4u : 0u) << ales;
  }
  EXPECT_EQ(ales, 10);
}

TEST_F(LblkLabTest, RegisterNotFedByItsLutIsRefused) {
  CDB_ATOM_NODE* lut = m_b.lut("lut", {m_in[0]}, 0x2);
  CDB_ATOM_NODE* other = m_b.lut("other", {m_in[1]}, 0x2);
  LBLK_TX_ON_ATOMS tx;
  tx.add_atom(other);
  // The half-ALE names lut, but its second register is fed by other, so the pair breaks the
  // dedicated-source rule.
  tx.add_half_ale(lut, nullptr, m_b.reg("q", other, m_clk));
  LBLK_LAB lab;
  EXPECT_FALSE(lab.apply(tx, LBLK_OPTS()));
  EXPECT_EQ(lab.get_illegality_reasons(),
            std::vector<LBLK_ILLEGALITY_REASON>{LBLK_REASON_DEDICATED_SOURCE});
  // other is placed on its own, while lut and q are refused together as one pair.
  EXPECT_EQ(lab.get_unplaced_atoms().size(), 2u);  // the pair stays together
}

TEST_F(LblkLabTest, TooManyLabLinesIsReasonThirteenForApplyAndCheckOnly) {
  LBLK_LIMITS limits;
  limits.m_lab_input_lines = 3;
  host_test::LBLK_LIMITS_OVERRIDE override(limits);
  LBLK_TX_ON_ATOMS tx;
  // The two LUTs read four distinct outside inputs, which is one more than the limit of 3 set
  // above.
  tx.add_atom(m_b.lut("x", {m_in[0], m_in[1]}, 0x2));
  tx.add_atom(m_b.lut("y", {m_in[2], m_in[3]}, 0x2));
  LBLK_LAB lab;
  LBLK_ILLEGALITY_REASON reason{};
  LBLK_OPTS check;
  check.m_mode = 4;
  // check_only must give the same reason as apply, here with m_mode set to 4.
  EXPECT_FALSE(lab.check_only(tx, check, reason));
  EXPECT_EQ(reason, LBLK_REASON_TOO_MANY_LAB_LINES);
  EXPECT_FALSE(lab.apply(tx, LBLK_OPTS()));
  EXPECT_EQ(lab.get_illegality_reasons().front(), LBLK_REASON_TOO_MANY_LAB_LINES);
}

// Datum 72 values 1, 2, 4 and 5 are settings 1 to 4; 0 and 3 are no delay.
TEST_F(LblkLabTest, LabCarriesTwoDistinctNonZeroClockDelaySettings) {
  struct CASE {
    const char* what;
    std::vector<int> datum72;  // one register each
    bool legal;
  } cases[] = {
      {"two settings", {1, 2, 2, 1}, true},
      {"two settings and no delay", {0, 4, 3, 5}, true},
      {"three settings", {1, 2, 4}, false},
      {"the fourth setting as a third", {0, 1, 2, 5}, false},
  };
  // One counter across all cases keeps register names unique within the shared builder.
  int made = 0;
  for (const CASE& c : cases) {
    LBLK_TX_ON_ATOMS tx;
    for (size_t k = 0; k < c.datum72.size(); ++k) {
      CDB_ATOM_NODE* reg = m_b.reg(numbered("q", made++), m_in[k], m_clk);
      cga_current_interface()->set_enum_data(reg, CGA_ENUM_DATA_CLOCK_DELAY, c.datum72[k]);
      tx.add_atom(reg);
    }
    LBLK_LAB lab;
    EXPECT_EQ(lab.apply(tx, LBLK_OPTS()), c.legal) << c.what;
    // A refused case must give exactly this one reason, and a legal case must give no reason at
    // all.
    const std::vector<LBLK_ILLEGALITY_REASON> refused = {LBLK_REASON_LAB_CLOCK_DELAYS};
    EXPECT_EQ(lab.get_illegality_reasons(), c.legal ? std::vector<LBLK_ILLEGALITY_REASON>{} : refused) << c.what;
  }
}

TEST_F(LblkLabTest, JsonExportParses) {
  // The quote in the name checks that the JSON export escapes names.
  CDB_ATOM_NODE* lut = m_b.lut("lut\"0", {m_in[0]}, 0x2);
  LBLK_TX_ON_ATOMS tx;
  tx.add_atom(lut, 3);
  tx.add_atom(m_b.reg("q", lut, m_clk), 4);
  // This wrong LUT sits in ALE 0, which is why ALE 0 below is illegal while ALE 1 is legal.
  tx.add_atom(m_b.lut("wrong", {m_in[1]}, 0x2), 1);  // a LUT at a register fragment
  LBLK_LAB lab;
  EXPECT_FALSE(lab.apply(tx, LBLK_OPTS()));

  TO_TEXT text;
  json::Value(lab.toJson(&m_b.netlist())).accept(text);
  const nlohmann::json parsed = nlohmann::json::parse(text.m_out.str());
  EXPECT_EQ(parsed["legal"], false);
  // Reason code 3 is the wrong-fragment reason, matching the "reason 3 (wrong fragment)" text in
  // the stream dump below.
  EXPECT_EQ(parsed["reasons"][0]["code"], 3);
  ASSERT_EQ(parsed["ales"].size(), 10u);
  EXPECT_EQ(parsed["ales"][0]["slots"][3], "lut\"0");
  EXPECT_EQ(parsed["ales"][0]["slots"][4], "q");
  EXPECT_TRUE(parsed["ales"][0]["slots"][0].is_null());
  // There is one dedicated connection: q at fragment 4 is fed by the LUT at fragment 3 of the same
  // ALE.
  EXPECT_EQ(parsed["ales"][0]["dedicated_connections"], 1);
  EXPECT_EQ(parsed["ales"][0]["legal"], false);
  EXPECT_EQ(parsed["ales"][1]["legal"], true);

  std::ostringstream dump;
  // The stream operator writes the same state as readable text.
  dump << lab;
  EXPECT_NE(dump.str().find("reason 3 (wrong fragment)"), std::string::npos) << dump.str();
  EXPECT_NE(dump.str().find("ALE 0 frag 4: q"), std::string::npos) << dump.str();
}

TEST_F(LblkLabTest, CarryPairInOneAle) {
  CDB_ATOM_NODE* first = m_b.lut("c0", {m_in[0]}, 0x2);
  CDB_ATOM_NODE* second = m_b.lut("c1", {m_in[1]}, 0x2);
  // The carry runs from first to second, so first must hold the lower LUT fragment.
  m_b.netlist().connect(first->create_output_term(DB_CARRY_OUT), second->create_input_term(DB_CARRY_IN));
  struct CASE {
    CDB_ATOM_NODE* at0;
    CDB_ATOM_NODE* at3;
    bool legal;
  } cases[] = {{first, second, true}, {second, first, false}};
  for (const CASE& c : cases) {
    LBLK_TX_ON_ATOMS tx;
    tx.add_atom(c.at0, 0);
    tx.add_atom(c.at3, 3);
    LBLK_ALE ale;
    EXPECT_EQ(ale.apply(tx, LBLK_OPTS()), c.legal) << c.at0->get_name();
    EXPECT_EQ(ale.is_legal(), c.legal);
  }
}

TEST_F(LblkLabTest, AleInputLimitFollowsTheFamily) {
  LBLK_TX_ON_ATOMS tx;
  // Together the two LUTs read eight distinct inputs: family 50 accepts this and family 48 refuses
  // it.
  tx.add_atom(m_b.lut("x", {m_in[0], m_in[1], m_in[2], m_in[3]}, 0x2), 0);
  tx.add_atom(m_b.lut("y", {m_in[4], m_in[5], m_in[6], m_in[7]}, 0x2), 3);
  LBLK_OPTS opts;
  LBLK_ALE ale;
  opts.m_family = 50;
  EXPECT_TRUE(ale.apply(tx, opts));
  opts.m_family = 48;
  EXPECT_FALSE(ale.apply(tx, opts));

  // Options nobody completed follow the current device.
  opts.m_family = -1;
  EXPECT_TRUE(ale.apply(tx, opts));
  // Making the narrower device current is what makes the same -1 options fail below.
  DESIGN_BUILDER narrow(DEV_FAMILY_VARNEL);
  DMGR_UTILITY::set_current_device(narrow.device());
  EXPECT_FALSE(ale.apply(tx, opts));
}

TEST_F(LblkLabTest, RegisterCanUseAWireLutOnlyWhenItsLutFragmentIsFree) {
  CDB_ATOM_NODE* lut = m_b.lut("lut", {m_in[0]}, 0x2);
  CDB_ATOM_NODE* alone = m_b.reg("alone", m_in[1], m_clk);
  CDB_ATOM_NODE* packed = m_b.reg("packed", m_in[2], m_clk);
  LBLK_TX_ON_ATOMS tx;
  tx.add_atom(alone, 1);
  tx.add_atom(lut, 3);
  tx.add_atom(packed, 4);
  LBLK_ALE ale;
  ASSERT_TRUE(ale.apply(tx, LBLK_OPTS()));
  // alone sits in a half whose LUT fragment 0 is empty, so that fragment can act as a wire LUT.
  EXPECT_TRUE(ale.can_ff_use_wirelut(alone->get_input_term_by_type(DB_DATA_IN)));
  EXPECT_FALSE(ale.can_ff_use_wirelut(packed->get_input_term_by_type(DB_DATA_IN)));
  // packed takes its D from m_in[2] rather than from lut, so the ALE has no dedicated connection.
  EXPECT_TRUE(ale.get_dedicated_connections().empty());
}

}  // namespace
