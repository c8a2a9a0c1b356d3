// Power-up values of backward moves: the registers a backward move puts on a
// cell's inputs power up low, so the cell must power up as the removed
// register did with them low; where it does not, inputs are inverted through
// their driver's mask, through inverter LUTs, or the move fails. Every case
// runs inside a move that is then undone.
#include <gtest/gtest.h>

#include <string>

#include "cut/cut_lcell_util.h"
#include "vesk_retime_fixture.h"

namespace {

CDB_ATOM_OTERM* out(CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }
uint64_t mask_of(const CDB_ATOM_NODE* atom) { return CUT_LCELL_UTIL::get_lutmask(atom); }
// A two-input mask as its six-input value.
uint64_t six(uint64_t two_input) { return CDB_LUTMASK(2, two_input).get_value() * 0x1111111111111111ull; }

// NOT a (0xA: high with input 0 low), a (0x5), AND (0x1) and NOR (0x8) over
// two inputs.
constexpr uint64_t NOT_A = 0xA;
constexpr uint64_t A = 0x5;
constexpr uint64_t AND = 0x1;
constexpr uint64_t NOR = 0x8;

enum class DRIVER { AND_LUT, REGISTER, INVERTER };

// cell(input 0 from the driver, input 1 from y or from the driver too) -> q.
struct BWD_CASE {
  const char* name;
  DRIVER driver;
  bool both_inputs;
  uint64_t cell_mask;
  bool inverter_luts;
  bool ok;
  bool input_0_to_inverter_lut;  // listed for an inverter LUT
  uint64_t cell_after;           // two-input mask
  bool driver_complemented;
  bool driver_removed;
  bool high = false;  // the removed register powers up high
};

TEST(RetimeBackwardPowerUp, TheCellPowersUpAsTheRemovedRegister) {
  const BWD_CASE cases[] = {
      {"a low cell needs nothing", DRIVER::AND_LUT, false, AND, true, true, false, AND, false, false},
      {"input 0 inverted through its driver's mask", DRIVER::AND_LUT, false, NOT_A, true, true, false, 0x5, true,
       false},
      {"a register needs an inverter LUT", DRIVER::REGISTER, false, NOT_A, true, true, true, 0x5, false, false},
      {"without inverter LUTs nothing is left", DRIVER::REGISTER, false, NOT_A, false, false, false, 0, false, false},
      {"two inputs from one LUT are never inverted", DRIVER::AND_LUT, true, NOR, true, false, false, 0, false, false},
      {"an inverter driver becomes a buffer and goes", DRIVER::INVERTER, false, NOT_A, true, true, false, 0x5, false,
       true},
      {"high: a cell high with its inputs low needs nothing", DRIVER::AND_LUT, false, NOT_A, true, true, false, NOT_A,
       false, false, true},
      {"high: input 0 inverted through its driver's mask", DRIVER::AND_LUT, false, A, true, true, false, NOT_A, true,
       false, true},
      {"high: a register needs an inverter LUT", DRIVER::REGISTER, false, A, true, true, true, NOT_A, false, false,
       true},
  };
  for (const BWD_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    RETIME_FIXTURE f;
    CDB_ATOM_NODE* x = f.b.input("x");
    CDB_ATOM_NODE* y = f.b.input("y");
    CDB_ATOM_NODE* driver = c.driver == DRIVER::AND_LUT  ? f.b.lut("g", {x, y}, AND)
                            : c.driver == DRIVER::REGISTER ? f.b.reg("g", x, f.clk)
                                                           : f.b.lut("g", {x}, 0x2);
    CDB_ATOM_NODE* cell = f.b.lut("cell", {driver, c.both_inputs ? driver : y}, c.cell_mask);
    CDB_ATOM_NODE* q = f.b.reg("q", cell, f.clk);
    q->set_power_up_high(c.high);
    f.b.output("o", q);
    RETIME_FIXTURE::retime_messages(3);
    f.start();
    const std::string before = f.digest();
    const uint64_t driver_mask = driver->is_ff() ? 0 : mask_of(driver);
    {
      host_test::MESSAGE_CAPTURE messages;
      RETIME_OPEN_MOVE move(cell, false);
      VESK_RTM_ITERM_SET inverted;
      const bool ok = move.step.resolve_backward_initial_state(cell, nullptr, nullptr,
                                                               c.inverter_luts ? &inverted : nullptr, move.state.get(), c.high);
      ASSERT_EQ(ok, c.ok);
      if (!ok) {
        EXPECT_EQ(f.digest(), before);
        continue;
      }
      EXPECT_EQ(inverted.size(), c.input_0_to_inverter_lut ? 1u : 0u);
      if (c.input_0_to_inverter_lut) {
        EXPECT_EQ(*inverted.begin(), cell->get_input_term_by_type(DB_DATAA));
      }
      EXPECT_EQ(mask_of(cell), six(c.cell_after));
      if (c.driver_removed) {
        EXPECT_TRUE(messages.contains("GobbleBuffers: Cleaned 1 buffers."));
        EXPECT_EQ(cell->get_input_term_by_type(DB_DATAA)->get_source(), out(x));
      } else if (!driver->is_ff()) {
        EXPECT_EQ(mask_of(driver), c.driver_complemented ? ~driver_mask : driver_mask);
      }
    }
    EXPECT_EQ(f.digest(), before);  // undone with the move
  }
}

TEST(RetimeBackwardPowerUp, IgnoringPowerUpValuesChangesNothing) {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* cell = f.b.lut("cell", {f.b.reg("r", f.b.input("x"), f.clk), f.b.input("y")}, NOT_A);
  f.b.output("o", f.b.reg("q", cell, f.clk));
  f.start();
  const std::string before = f.digest();
  vesk_rtm_ignore_initial_state = true;
  RETIME_OPEN_MOVE move(cell, false);
  const bool ok = move.step.resolve_backward_initial_state(cell, nullptr, nullptr, nullptr, move.state.get(), false);
  vesk_rtm_ignore_initial_state = false;
  EXPECT_TRUE(ok);
  EXPECT_EQ(f.digest(), before);
}

}  // namespace
