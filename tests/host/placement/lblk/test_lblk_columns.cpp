// MLAB columns in the LAB model: a column takes a whole ALE at fragment 0,
// the columns of a LAB share clock, enables and write address, and a
// column's data input and read address count against its ALE's data pins.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "design_builder.h"
#include "host_test/host_test.h"
#include "lblk/lblk_lab.h"

namespace {

using REASONS = std::vector<LBLK_ILLEGALITY_REASON>;

class LblkColumns : public ::testing::Test {
 protected:
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }

  // A column of three address bits, write address from `waddr`, read
  // address and data from its own inputs.
  CDB_ATOM_NODE* column(const std::string& name, const std::vector<CDB_ATOM_NODE*>& waddr) {
    DESIGN_COLUMN spec{.clk = m_clk, .ena = m_ena, .data = m_b.input(name + "_d"), .write_enable = DESIGN_PIN::vcc(),
                       .address_bits = 3, .words = 8};
    for (CDB_ATOM_NODE* a : waddr) spec.write_address.push_back(a);
    for (int k = 0; k < 3; ++k) spec.read_address.push_back(m_b.input(fmt::format("{}_r{}", name, k)));
    return m_b.column(name, spec);
  }

  REASONS apply(const std::vector<std::pair<CDB_ATOM_NODE*, int>>& atoms, bool* legal = nullptr) {
    LBLK_TX_ON_ATOMS tx;
    for (const auto& [atom, slot] : atoms) slot < 0 ? tx.add_atom(atom) : tx.add_atom(atom, slot);
    LBLK_LAB lab;
    const bool ok = lab.apply(tx, LBLK_OPTS());
    if (legal) *legal = ok;
    m_atoms = lab.get_atoms();
    return lab.get_illegality_reasons();
  }

  DESIGN_BUILDER m_b;
  CDB_ATOM_OTERM* m_clk = m_b.clock("clk", 1000);
  CDB_ATOM_NODE* m_ena = m_b.input("ena");
  std::vector<CDB_ATOM_NODE*> m_waddr = {m_b.input("w0"), m_b.input("w1"), m_b.input("w2")};
  std::vector<CDB_ATOM_NODE*> m_atoms;
};

TEST_F(LblkColumns, FreeColumnsTakeWholeAlesBeforeLogic) {
  CDB_ATOM_NODE* a = column("a", m_waddr);
  CDB_ATOM_NODE* b = column("b", m_waddr);
  CDB_ATOM_NODE* lut = m_b.lut("l", {m_waddr[0]}, 0x1);
  bool legal = false;
  EXPECT_EQ(apply({{lut, -1}, {a, -1}, {b, -1}}, &legal), REASONS{});
  EXPECT_TRUE(legal);
  EXPECT_EQ(m_atoms[0], a);
  EXPECT_EQ(m_atoms[6], b);
  EXPECT_EQ(m_atoms[12], lut);  // the first ALE without a column
}

TEST_F(LblkColumns, ColumnRules) {
  CDB_ATOM_NODE* a = column("a", m_waddr);
  const struct {
    const char* what;
    std::vector<std::pair<CDB_ATOM_NODE*, int>> atoms;
    REASONS reasons;
  } cases[] = {
      {"a column at fragment 3", {{a, 3}}, {LBLK_REASON_COLUMN}},
      {"a register in a column's ALE", {{a, 0}, {m_b.reg("q", m_waddr[0], m_clk), 1}}, {LBLK_REASON_COLUMN}},
      {"columns with different write addresses",
       {{a, 0}, {column("c", {m_waddr[0], m_waddr[1], m_b.input("other")}), 6}},
       {LBLK_REASON_COLUMN_SHARING}},
      {"a column leaving a shared bit open", {{a, 0}, {column("e", {m_waddr[0], m_waddr[1]}), 6}},
       {LBLK_REASON_COLUMN_SHARING}},
  };
  for (const auto& c : cases) EXPECT_EQ(apply(c.atoms), c.reasons) << c.what;
}

TEST_F(LblkColumns, DataAndReadAddressCountAgainstTheAleDataPins) {
  LBLK_LIMITS limits;
  limits.m_ale_input_sources = 4;  // data and three read-address bits fit
  {
    host_test::LBLK_LIMITS_OVERRIDE override(limits);
    EXPECT_EQ(apply({{column("a", m_waddr), 0}}), REASONS{});
  }
  limits.m_ale_input_sources = 3;
  limits.m_column_control_sources = 3;  // enable and write address: 4
  host_test::LBLK_LIMITS_OVERRIDE override(limits);
  EXPECT_EQ(apply({{column("b", m_waddr), 0}}), (REASONS{LBLK_REASON_COLUMN, LBLK_REASON_ALE_INPUTS}));
}

}  // namespace
