// The LAB rules and placement on hand-made cell records. Atoms and terminals
// are opaque handles here: the rules never look inside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "lblk/lblk_geometry.h"
#include "lblk/lblk_placer.h"

namespace {

// Builds LBLK_CELL records directly and runs LBLK_PLACER on them. Atom, oterm and iterm handles
// are the addresses of zeroed longs and are only compared, never read.
class LblkRulesTest : public ::testing::Test {
 protected:
  // Handle i of each kind; atom i drives through oterm i.
  CDB_ATOM_NODE* atom(int i) { return reinterpret_cast<CDB_ATOM_NODE*>(&m_atoms[i]); }
  const CDB_ATOM_OTERM* out(int i) { return reinterpret_cast<CDB_ATOM_OTERM*>(&m_oterms[i]); }
  // Each input gets its own iterm handle, so dedicated connections can be checked by pointer
  // identity.
  CDB_ATOM_ITERM* next_iterm() { return reinterpret_cast<CDB_ATOM_ITERM*>(&m_iterms[m_used_iterms++]); }

  LBLK_INPUT input(int port, int source, bool global = false) {
    // The source is named by the same index on both its oterm and its atom, which lets the placer
    // tell whether a source is inside the LAB.
    return {next_iterm(), port, out(source), atom(source), global};
  }
  // A LUT fed by the given atoms on DATAA upward.
  LBLK_CELL& lut(int id, std::vector<int> sources) {
    LBLK_CELL& cell = add(id, LBLK_CELL_KIND::LUT);
    for (size_t k = 0; k < sources.size(); ++k)
      cell.m_inputs.push_back(input(LBLK_PORT_DATAA + static_cast<int>(k), sources[k]));
    return cell;
  }
  // Enable and synchronous clear are added only when their index is 0 or above, and the clock
  // input is always marked global.
  LBLK_CELL& reg(int id, int d, int clk = CLK, int ena = -1, int sclr = -1) {
    LBLK_CELL& cell = add(id, LBLK_CELL_KIND::REGISTER);
    cell.m_inputs.push_back(input(LBLK_PORT_D, d));
    cell.m_inputs.push_back(input(LBLK_PORT_CLK, clk, true));
    if (ena >= 0) cell.m_inputs.push_back(input(LBLK_PORT_ENA, ena));
    if (sclr >= 0) cell.m_inputs.push_back(input(LBLK_PORT_SCLR, sclr));
    return cell;
  }
  LBLK_CELL& add(int id, LBLK_CELL_KIND kind) {
    // A deque keeps earlier cells at stable addresses as more are added, so references returned by
    // lut and reg stay valid.
    LBLK_CELL& cell = m_cells.emplace_back();
    cell.m_atom = atom(id);
    cell.m_kind = kind;
    return cell;
  }
  const LBLK_CELL& cell(int id) {
    // This assumes the cell exists; the first cell whose atom matches is returned.
    return *std::find_if(m_cells.begin(), m_cells.end(),
                         [&](const LBLK_CELL& c) { return c.m_atom == atom(id); });
  }

  LBLK_PLACER run(int ales = LBLK_ALES_PER_LAB) {
    LBLK_PLACER placer(ales, m_limits);
    // The cells are copied again on each run, so cells added after an earlier run are also given
    // to the placer, together with the current m_tx and m_limits.
    m_cell_vector.assign(m_cells.begin(), m_cells.end());
    placer.run(m_tx, m_cell_vector);
    return placer;
  }
  int slot_of(const LBLK_PLACER& placer, int id) {
    const LBLK_SLOTS& slots = placer.slots();
    for (size_t s = 0; s < slots.size(); ++s)
      if (slots[s] && slots[s]->m_atom == atom(id)) return static_cast<int>(s);
    // Returns -1 when the atom was not placed in any slot.
    return -1;
  }
  bool has_reason(const LBLK_PLACER& placer, LBLK_ILLEGALITY_REASON reason) {
    const LBLK_REASONS& r = placer.reasons();
    return std::find(r.begin(), r.end(), reason) != r.end();
  }

  // Index 999 is the default clock source, and it lies outside every LAB built here.
  static constexpr int CLK = 999;
  long m_atoms[1000] = {};
  long m_oterms[1000] = {};
  long m_iterms[4000] = {};
  int m_used_iterms = 0;
  std::deque<LBLK_CELL> m_cells;
  std::vector<LBLK_CELL> m_cell_vector;
  LBLK_TX_ON_ATOMS m_tx;
  LBLK_LIMITS m_limits;
};

// Sources 900.. are outside the LAB; LUT i reads three of eight shared ones.
TEST_F(LblkRulesTest, HalfAlePairsFillTheLabAndTheSixtyFirstAtomIsRefused) {
  for (int i = 0; i < 20; ++i) {
    // With 20 pairs of 3 slots each, the 60 slots of the LAB are exactly full.
    lut(i, {900 + i % 8, 900 + (i + 1) % 8, 900 + (i + 2) % 8});
    reg(100 + i, i);
    reg(200 + i, i);
    m_tx.add_half_ale(atom(i), atom(100 + i), atom(200 + i));
  }
  LBLK_PLACER full = run();
  ASSERT_TRUE(full.is_legal());
  for (int i = 0; i < 20; ++i) {
    const int s = slot_of(full, i);
    // Each pair starts on a LUT slot and keeps its registers in the two slots after it.
    ASSERT_TRUE(lblk_is_lut_slot(s)) << i;
    EXPECT_EQ(slot_of(full, 100 + i), s + 1);
    EXPECT_EQ(slot_of(full, 200 + i), s + 2);
  }

  // Register 300 is the 61st atom, and it is the only one refused.
  reg(300, 0);
  m_tx.add_atom(atom(300));
  LBLK_PLACER over = run();
  EXPECT_FALSE(over.is_legal());
  EXPECT_TRUE(has_reason(over, LBLK_REASON_NO_FREE_SLOT));
  ASSERT_EQ(over.unplaced().size(), 1u);
  EXPECT_EQ(over.unplaced()[0], atom(300));
}

TEST_F(LblkRulesTest, FreeRegisterJoinsTheLutThatFeedsIt) {
  lut(1, {900});
  lut(2, {901});
  reg(3, 2);
  m_tx.add_atom(atom(1), 0);
  // Slot 9 is the second LUT fragment of ALE 1, which covers slots 6 to 11.
  m_tx.add_atom(atom(2), 9);
  m_tx.add_atom(atom(3));
  LBLK_PLACER placer = run();
  ASSERT_TRUE(placer.is_legal());
  // The free register goes to slot 10, right after the LUT that feeds it, so its D becomes a
  // dedicated connection of ALE 1.
  EXPECT_EQ(slot_of(placer, 3), 10);
  const std::vector<CDB_ATOM_ITERM*> dedicated = lblk_dedicated_connections(placer.slots(), 1);
  ASSERT_EQ(dedicated.size(), 1u);
  EXPECT_EQ(dedicated[0], cell(3).input(LBLK_PORT_D)->m_iterm);
}

TEST_F(LblkRulesTest, PairedRegisterMustBeFedByItsLut) {
  lut(1, {900});
  lut(2, {901});
  reg(3, 2);  // fed by the other LUT
  m_tx.add_half_ale(atom(1), atom(3), nullptr);
  LBLK_PLACER placer = run();
  EXPECT_FALSE(placer.is_legal());
  EXPECT_TRUE(has_reason(placer, LBLK_REASON_DEDICATED_SOURCE));
  // The register is left unplaced rather than put somewhere else.
  EXPECT_EQ(slot_of(placer, 3), -1);
}

TEST_F(LblkRulesTest, LabInputLinesAboveTheLimitGiveReasonThirteen) {
  m_limits.m_lab_input_lines = 5;
  lut(1, {900, 901, 902});
  // The outside lines are 900 to 903; 902 is counted once and 1 comes from inside the LAB, so the
  // count of 4 stays within 5.
  lut(2, {902, 903, 1});  // 1 is inside: no line
  m_tx.add_atom(atom(1));
  m_tx.add_atom(atom(2));
  EXPECT_TRUE(run().is_legal());

  // LUT 3 adds 904 and 905, which brings the line count to 6, above 5.
  lut(3, {904, 905});
  m_tx.add_atom(atom(3));
  LBLK_PLACER placer = run();
  EXPECT_FALSE(placer.is_legal());
  EXPECT_TRUE(has_reason(placer, LBLK_REASON_TOO_MANY_LAB_LINES));
}

TEST_F(LblkRulesTest, AleInputSourcesAreLimitedAndFreeLutsMoveOn) {
  lut(1, {900, 901, 902, 903, 904});
  lut(2, {905, 906, 907, 908, 909});
  m_tx.add_atom(atom(1), 0);
  m_tx.add_atom(atom(2), 3);
  // Both LUTs in ALE 0 would need ten distinct sources, which is over the ALE input limit.
  EXPECT_TRUE(has_reason(run(), LBLK_REASON_ALE_INPUTS));

  LBLK_TX_ON_ATOMS free_tx;
  free_tx.add_atom(atom(1), 0);
  free_tx.add_atom(atom(2));
  m_tx = free_tx;
  LBLK_PLACER placer = run();
  EXPECT_TRUE(placer.is_legal());
  // Slot 6 is the first LUT slot of ALE 1.
  EXPECT_EQ(slot_of(placer, 2), 6);  // the first ALE has no room for five more sources
}

TEST_F(LblkRulesTest, NarrowFamiliesHaveSixAleInputs) {
  EXPECT_EQ(lblk_limits_for_family(28).m_ale_input_sources, 6);
  EXPECT_EQ(lblk_limits_for_family(48).m_ale_input_sources, 6);
  EXPECT_EQ(lblk_limits_for_family(50).m_ale_input_sources, 8);
  EXPECT_EQ(lblk_limits_for_family(-1).m_ale_input_sources, 8);
  LBLK_LIMITS tight;
  tight.m_lab_input_lines = 1;
  host_test::LBLK_LIMITS_OVERRIDE override(tight);
  // An active override takes precedence over the family's own limits.
  EXPECT_EQ(lblk_limits_for_family(28).m_lab_input_lines, 1);
}

TEST_F(LblkRulesTest, FixedPlacementRules) {
  struct CASE {
    const char* name;
    std::vector<std::pair<int, int>> fixed;  // atom, slot
    LBLK_ILLEGALITY_REASON expected;         // 0: legal
  };
  lut(1, {900});
  lut(2, {901});
  // Registers 3 and 5 share clear source 950, while register 4 uses 951.
  reg(3, 900, CLK, -1, 950);
  reg(4, 900, CLK, -1, 951);
  reg(5, 900, CLK, -1, 950);
  add(6, LBLK_CELL_KIND::OTHER);
  // Carry chain 10 -> 11; 12 takes its carry from outside.
  lut(10, {900});
  lut(11, {900}).m_inputs.push_back(input(LBLK_PORT_CARRY_IN, 10));
  lut(12, {900}).m_inputs.push_back(input(LBLK_PORT_CARRY_IN, 960));
  // Registers on two clocks with distinct enables, and one on a third clock.
  reg(20, 900, 970);
  reg(21, 900, 970, 975);
  reg(22, 900, 971);
  reg(23, 900, 971, 976);
  reg(24, 900, 972);
  // Registers on one clock with clock-delay settings 1, 2, 3, 1 and 0.
  const int delays[] = {1, 2, 3, 1, 0};
  // Here m_clock_delay holds the setting itself, and 0 means no delay.
  for (int k = 0; k < 5; ++k) reg(30 + k, 900).m_clock_delay = delays[k];
  const CASE cases[] = {
      {"lut at a register fragment", {{1, 1}}, LBLK_REASON_WRONG_FRAGMENT},
      {"register at a LUT fragment", {{3, 3}}, LBLK_REASON_WRONG_FRAGMENT},
      {"slot beyond the LAB", {{1, 60}}, LBLK_REASON_SLOT_OUT_OF_RANGE},
      {"two atoms in a slot", {{1, 0}, {2, 0}}, LBLK_REASON_SLOT_CONFLICT},
      {"not a LUT or register", {{6, 0}}, LBLK_REASON_UNSUPPORTED_ATOM},
      {"same sclr in a half", {{3, 1}, {5, 2}}, LBLK_ILLEGALITY_REASON(0)},
      {"mixed sclr in a half", {{3, 1}, {4, 2}}, LBLK_REASON_SCLR},
      {"mixed sclr across halves", {{3, 1}, {4, 4}}, LBLK_ILLEGALITY_REASON(0)},
      {"carry to the next LUT slot", {{10, 0}, {11, 3}}, LBLK_ILLEGALITY_REASON(0)},
      {"carry across the next ALE", {{10, 3}, {11, 6}}, LBLK_ILLEGALITY_REASON(0)},
      {"carry skipping a slot", {{10, 0}, {11, 6}}, LBLK_REASON_CARRY_CHAIN},
      {"carry from outside off slot 0", {{12, 3}}, LBLK_REASON_CARRY_CHAIN},
      {"carry from outside at slot 0", {{12, 0}}, LBLK_ILLEGALITY_REASON(0)},
      {"three clock pairs", {{20, 1}, {21, 2}, {22, 4}}, LBLK_ILLEGALITY_REASON(0)},
      {"four clock pairs", {{20, 1}, {21, 2}, {22, 4}, {23, 5}}, LBLK_REASON_CLOCK_ENABLE_PAIRS},
      {"two clocks", {{20, 1}, {22, 4}}, LBLK_ILLEGALITY_REASON(0)},
      {"three clocks for two clock lines", {{20, 1}, {22, 4}, {24, 7}}, LBLK_REASON_LAB_CLOCKS},
      {"two clock-delay settings", {{30, 1}, {31, 2}, {33, 4}}, LBLK_ILLEGALITY_REASON(0)},
      {"setting 0 is no clock delay", {{30, 1}, {31, 2}, {34, 4}}, LBLK_ILLEGALITY_REASON(0)},
      {"three clock-delay settings", {{30, 1}, {31, 2}, {32, 4}}, LBLK_REASON_LAB_CLOCK_DELAYS},
  };
  for (const CASE& c : cases) {
    // Only the transaction is reset for each case. All cells stay and are passed in, but only the
    // fixed atoms are placed.
    m_tx = LBLK_TX_ON_ATOMS();
    for (auto [id, slot] : c.fixed) m_tx.add_atom(atom(id), slot);
    LBLK_PLACER placer = run();
    // An expected reason of 0 stands for a legal result.
    if (c.expected == 0)
      EXPECT_TRUE(placer.is_legal()) << c.name;
    else
      EXPECT_TRUE(has_reason(placer, c.expected)) << c.name;
  }
}

TEST_F(LblkRulesTest, DedicatedConnectionsOfAnAle) {
  lut(1, {900});
  lut(2, {901});
  // Register 3 is dedicated because its LUT sits at slot 0 of the same half.
  reg(3, 1);                                                         // D from its own LUT
  // Register 4 is not dedicated: it sits at slot 2 while its LUT sits at slot 3, in the other
  // half.
  reg(4, 2);                                                         // D from the other half's LUT
  // This SDATA input counts as dedicated even though LUT 1 is in the other half of the ALE; the D
  // of register 5 comes from outside.
  reg(5, 900).m_inputs.push_back(input(LBLK_PORT_SDATA, 1));  // sync data from a LUT of the ALE
  m_tx.add_atom(atom(1), 0);
  m_tx.add_atom(atom(3), 1);
  m_tx.add_atom(atom(4), 2);
  m_tx.add_atom(atom(2), 3);
  m_tx.add_atom(atom(5), 4);
  LBLK_PLACER placer = run();
  ASSERT_TRUE(placer.is_legal());
  const std::vector<CDB_ATOM_ITERM*> dedicated = lblk_dedicated_connections(placer.slots(), 0);
  const std::vector<CDB_ATOM_ITERM*> expected = {cell(3).input(LBLK_PORT_D)->m_iterm,
                                                 cell(5).input(LBLK_PORT_SDATA)->m_iterm};
  EXPECT_EQ(dedicated, expected);

  // Two dedicated connections exceed the limit of 1.
  m_limits.m_dedicated_connections = 1;
  EXPECT_TRUE(has_reason(run(), LBLK_REASON_DEDICATED_CONNECTIONS));
}

TEST_F(LblkRulesTest, FeasibilityCountsWithoutPlacing) {
  for (int i = 0; i < 21; ++i) {
    lut(i, {900});
    m_tx.add_atom(atom(i));
  }
  m_cell_vector.assign(m_cells.begin(), m_cells.end());
  LBLK_ILLEGALITY_REASON reason{};
  // Ten ALEs offer only 20 LUT slots, so 21 free LUTs cannot fit, and this is known without
  // placing anything.
  EXPECT_FALSE(lblk_feasible(m_tx, m_cell_vector, LBLK_ALES_PER_LAB, m_limits, reason));
  EXPECT_EQ(reason, LBLK_REASON_NO_FREE_SLOT);
  // The last LUT is dropped from the cells as well, so the cells match the 20-atom transaction.
  m_cell_vector.pop_back();
  LBLK_TX_ON_ATOMS twenty;
  for (int i = 0; i < 20; ++i) twenty.add_atom(atom(i));
  EXPECT_TRUE(lblk_feasible(twenty, m_cell_vector, LBLK_ALES_PER_LAB, m_limits, reason));
}


TEST_F(LblkRulesTest, FreeCarryChainIsPlacedInChainOrder) {
  lut(1, {900});
  lut(2, {900}).m_inputs.push_back(input(LBLK_PORT_CARRY_IN, 1));
  lut(3, {900}).m_inputs.push_back(input(LBLK_PORT_CARRY_IN, 2));
  lut(4, {901});
  m_tx.add_atom(atom(4), 0);
  m_tx.add_atom(atom(3));  // given tail first
  m_tx.add_atom(atom(2));
  m_tx.add_atom(atom(1));
  LBLK_PLACER placer = run();
  ASSERT_TRUE(placer.is_legal());
  // The chain fills LUT slots 3, 6 and 9 in carry order after the fixed LUT at 0, even though its
  // tail was listed first.
  EXPECT_EQ(slot_of(placer, 1), 3);
  EXPECT_EQ(slot_of(placer, 2), 6);
  EXPECT_EQ(slot_of(placer, 3), 9);
}


TEST_F(LblkRulesTest, HalfAleAroundFixedMembers) {
  lut(1, {900});
  reg(2, 1);
  reg(3, 1);
  m_tx.add_atom(atom(1), 9);
  m_tx.add_half_ale(atom(1), atom(2), atom(3));
  LBLK_PLACER around_lut = run();
  ASSERT_TRUE(around_lut.is_legal());
  // Slot 9 begins the half of slots 9 to 11, so the free registers take slots 10 and 11.
  EXPECT_EQ(slot_of(around_lut, 2), 10);
  EXPECT_EQ(slot_of(around_lut, 3), 11);

  m_tx = LBLK_TX_ON_ATOMS();
  m_tx.add_atom(atom(3), 5);
  m_tx.add_half_ale(atom(1), nullptr, atom(3));
  LBLK_PLACER around_register = run();
  ASSERT_TRUE(around_register.is_legal());
  // Register 3 is fixed at slot 5, the second register of the half 3 to 5, so its LUT takes slot
  // 3.
  EXPECT_EQ(slot_of(around_register, 1), 3);

  m_tx = LBLK_TX_ON_ATOMS();
  m_tx.add_atom(atom(1), 0);
  m_tx.add_atom(atom(2), 5);  // in the other half
  m_tx.add_half_ale(atom(1), atom(2), nullptr);
  LBLK_PLACER split = run();
  // Slots 0 and 5 lie in different halves, so the pair cannot form a half-ALE.
  EXPECT_TRUE(has_reason(split, LBLK_REASON_HALF_ALE));
}

}  // namespace
