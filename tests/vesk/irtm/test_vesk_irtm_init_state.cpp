// Power-up values of in-routing moves: tables over LUT masks, forward and
// backward, with and without a preferred value for free inputs.
#include <functional>

#include "cga/cga.h"
#include "irtm/vesk_irtm_init_state.h"
#include "vesk_irtm_fixture.h"

namespace {

constexpr int LOW = IRTM_PU_LOW, HIGH = IRTM_PU_HIGH, DC = IRTM_PU_DONT_CARE;

void set_power_up(CDB_ATOM_NODE* reg, int value) {
  cga_current_interface()->set_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, value == DC);
  reg->set_power_up_high(value == HIGH);
}

// A table of n inputs in the host's convention: bit i holds f(x) for the
// input vector x = i with every bit inverted.
uint64_t table(int n, const std::function<int(unsigned)>& f) {
  uint64_t mask = 0;
  for (unsigned i = 0; i < (1u << n); ++i) mask |= uint64_t(f(i ^ ((1u << n) - 1)) & 1) << i;
  return mask;
}
int bit(unsigned x, int k) { return int((x >> k) & 1); }

// r and r2 (1,1) feed `cell` (4,3), which feeds s (6,5).
struct STATE_DESIGN : IRTM_FIXTURE {
  enum KIND { PLAIN, ADDER };
  STATE_DESIGN(KIND kind, uint64_t mask, DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL) : IRTM_FIXTURE(family) {
    CDB_ATOM_NODE* a = input("a");
    r = reg("r", a, 1, 1, 1);
    r2 = reg("r2", a, 1, 1, 2);
    if (kind == PLAIN) {
      cell = lut("cell", {r, r2}, 0, 4, 3, 0);
    } else {
      cell = b.arith("cell", {r, r2}, 0, nullptr);
      b.place(cell, 4, 3, 0);
    }
    cell->set_lutmask(CDB_LUTMASK(6, mask));
    s = reg("s", cell, 6, 5, 1);
    output("o", s);
    start();
  }
  IRTM_INITIAL_STATE& state() { return engine().initial_state(); }
  int value(const CDB_ATOM_OTERM* net) {
    auto it = state().m_values.find(net);
    return it == state().m_values.end() ? -1 : it->second;
  }
  CDB_ATOM_OTERM* out() const { return cell->get_single_oterm() ? cell->get_single_oterm() : cell->get_output_term_by_type(DB_SUM_OUT); }
  // r and r2 move forward across the cell.
  bool forward(int pu_r, int pu_r2) {
    set_power_up(r, pu_r);
    set_power_up(r2, pu_r2);
    IRTM_MOVE move(0);
    move.m_bypassed_ffs = {r->get_location_index(), r2->get_location_index()};
    move.m_luts = {cell};
    return state().compute_initial_condition(move, false);
  }
  // s moves backward across the cell.
  bool backward(int pu_s) {
    set_power_up(s, pu_s);
    IRTM_MOVE move(0);
    move.m_bypassed_ffs = {s->get_location_index()};
    move.m_luts = {cell};
    return state().compute_initial_condition(move, true);
  }
  CDB_ATOM_NODE *r, *r2, *s, *cell;
};

const uint64_t AND = table(6, [](unsigned x) { return bit(x, 0) & bit(x, 1); });
const uint64_t XOR = table(6, [](unsigned x) { return bit(x, 0) ^ bit(x, 1); });
const uint64_t OR = table(6, [](unsigned x) { return bit(x, 0) | bit(x, 1); });
// Adder: propagate A xor B in the low 16 bits, generate A and B above.
const uint64_t ADD = table(4, [](unsigned x) { return bit(x, 0) ^ bit(x, 1); }) |
                     table(4, [](unsigned x) { return bit(x, 0) & bit(x, 1); }) << 16;

TEST(IrtmInitialState, ForwardTakesTheTableValue) {
  struct CASE {
    const char* name;
    STATE_DESIGN::KIND kind;
    uint64_t mask;
    int r, r2, out;
  } cases[] = {
      {"and 11", STATE_DESIGN::PLAIN, AND, HIGH, HIGH, HIGH}, {"and 10", STATE_DESIGN::PLAIN, AND, HIGH, LOW, LOW},
      {"and 1x", STATE_DESIGN::PLAIN, AND, HIGH, DC, LOW},    {"or 1x", STATE_DESIGN::PLAIN, OR, HIGH, DC, HIGH},
      {"xor 11", STATE_DESIGN::PLAIN, XOR, HIGH, HIGH, LOW},  {"xor 10", STATE_DESIGN::PLAIN, XOR, HIGH, LOW, HIGH},
      {"xx", STATE_DESIGN::PLAIN, XOR, DC, DC, DC},           {"sum 11", STATE_DESIGN::ADDER, ADD, HIGH, HIGH, LOW},
      {"sum 10", STATE_DESIGN::ADDER, ADD, HIGH, LOW, HIGH},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    STATE_DESIGN f(c.kind, c.mask);
    ASSERT_TRUE(f.forward(c.r, c.r2));
    EXPECT_EQ(f.value(f.out()), c.out);
  }
}

// Backward: the first input vector that gives the register's value, or on
// family 28 the one with the most relevant inputs high.
TEST(IrtmInitialState, BackwardSolvesTheInputs) {
  struct CASE {
    const char* name;
    STATE_DESIGN::KIND kind;
    uint64_t mask;
    DEV_FAMILY_ENUM family;
    int s, r, r2;
  } cases[] = {
      {"and 1", STATE_DESIGN::PLAIN, AND, DEV_FAMILY_VARNEL, HIGH, HIGH, HIGH},
      {"and 0", STATE_DESIGN::PLAIN, AND, DEV_FAMILY_VARNEL, LOW, LOW, LOW},
      {"and 0, high preferred", STATE_DESIGN::PLAIN, AND, DEV_FAMILY_MORROWDALE, LOW, HIGH, LOW},
      {"xor 1", STATE_DESIGN::PLAIN, XOR, DEV_FAMILY_VARNEL, HIGH, HIGH, LOW},
      {"xor 0, high preferred", STATE_DESIGN::PLAIN, XOR, DEV_FAMILY_MORROWDALE, LOW, HIGH, HIGH},
      {"don't care", STATE_DESIGN::PLAIN, AND, DEV_FAMILY_VARNEL, DC, DC, DC},
      {"sum 1", STATE_DESIGN::ADDER, ADD, DEV_FAMILY_VARNEL, HIGH, HIGH, LOW},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    STATE_DESIGN f(c.kind, c.mask, c.family);
    ASSERT_TRUE(f.backward(c.s));
    EXPECT_EQ(f.value(IRTM_FIXTURE::q(f.r)), c.r);
    EXPECT_EQ(f.value(IRTM_FIXTURE::q(f.r2)), c.r2);
  }
}

// An extended LUT solved backward with input 7 low reads its upper half
// (inputs 0, 1, 5, 6, 4): inputs 2 and 3 are free. Inputs 2 and 3 share a
// register, and so do 5 and 6, so that the ALE's six pins suffice.
TEST(IrtmInitialState, AnExtendedLutFreesTheInputsOfTheOtherHalf) {
  IRTM_FIXTURE f;
  CDB_ATOM_NODE* a = f.input("a");
  std::vector<CDB_ATOM_NODE*> regs;
  for (int k = 0; k < 6; ++k) regs.push_back(f.reg(fmt::format("r{}", k), a, 1, 1 + k / 4, 1 + 6 * (k % 4)));
  // Lower half: input 0; upper half: input 5 (at position 2 of the half).
  const uint64_t lower = table(5, [](unsigned x) { return bit(x, 0); });
  const uint64_t upper = table(5, [](unsigned x) { return bit(x, 2); });
  CDB_ATOM_NODE* ext = f.b.ext_lut("ext", {regs[0], regs[1], regs[2], regs[2], regs[3], regs[4], regs[4], regs[5]},
                                   lower | upper << 32);
  f.b.place(ext, 4, 3, 0);
  CDB_ATOM_NODE* s = f.reg("s", ext, 6, 5, 1);
  f.output("o", s);
  f.start();
  set_power_up(s, HIGH);
  IRTM_MOVE move(0);
  move.m_bypassed_ffs = {s->get_location_index()};
  move.m_luts = {ext};
  IRTM_INITIAL_STATE& state = f.engine().initial_state();
  ASSERT_TRUE(state.compute_initial_condition(move, true));
  auto value = [&](int k) { return state.m_values.at(IRTM_FIXTURE::q(regs[size_t(k)])); };
  EXPECT_EQ(value(5), LOW);   // input 7
  EXPECT_EQ(value(4), HIGH);  // input 5 (6 is free)
  EXPECT_EQ(value(2), DC);    // inputs 2 and 3
  EXPECT_EQ(value(0), LOW);   // input 0 reads the lower half too
}

// Two registers taken away from one net must agree at power up.
TEST(IrtmInitialState, OppositeValuesOnOneNetFail) {
  IRTM_FIXTURE f;
  CDB_ATOM_NODE* a = f.input("a");
  CDB_ATOM_NODE* r = f.reg("r", a, 1, 1, 1);
  CDB_ATOM_NODE* x = f.reg("x", r, 4, 3, 1);
  CDB_ATOM_NODE* y = f.reg("y", r, 4, 3, 2);
  f.output("ox", x);
  f.output("oy", y);
  f.start();
  set_power_up(x, HIGH);
  set_power_up(y, LOW);
  IRTM_MOVE move(0);
  move.m_bypassed_ffs = {x->get_location_index(), y->get_location_index()};
  EXPECT_FALSE(f.engine().initial_state().compute_initial_condition(move, true));
  set_power_up(y, HIGH);
  EXPECT_TRUE(f.engine().initial_state().compute_initial_condition(move, true));
}

}  // namespace
