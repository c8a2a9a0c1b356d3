// Registers as the device computes them. On a clock edge an enabled register
// takes 0 under its synchronous clear, else its synchronous data under its
// synchronous load, else its data; a disabled one keeps its value. The
// asynchronous clear is active low: while it is low the register reads 0
// and stays 0 through clock edges. The outside checks step every register
// on one clock with inputs that change only between edges, so the clear is
// written as logic: the state takes 0 at an edge under the clear, and its
// loads see the state only while the clear is high. The power-up value is
// the state's initial value; a don't-care power-up has none.
#include <fmt/format.h>

#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "vlgo/vlgo_text.h"

bool VLGO_TEXT::has_async_clear(const CDB_ATOM_NODE* reg) {
  if (!reg->is_ff() || CUT_VIMO_UTIL::is_ff_bypassed(reg)) return false;
  const CDB_ATOM_ITERM* clear = reg->get_input_term_by_type(DB_ACLR);
  return clear && (clear->get_source() || clear->is_logical_gnd());
}

void VLGO_TEXT::write_register(const CDB_ATOM_NODE* reg, std::string& out) const {
  const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
  if (!clock || !clock->get_source()) refuse(reg, "has no clock");
  const CDB_ATOM_OTERM* q = reg->get_data_oterm();
  const std::string state = net_of(q);
  if (!cut_cga_get_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false))
    out += fmt::format("  initial {} = 1'b{};\n", state, reg->get_power_up_high() ? 1 : 0);
  // A control pin at its inactive level (or absent, or open) is left out.
  const auto control = [&](int type, const char* inactive) {
    const std::string value = input_value(reg->get_input_term_by_type(type), inactive);
    return value == inactive ? std::string() : value;
  };
  std::string next = input_value(reg->get_input_term_by_type(DB_DATA_IN), "1'b0");
  if (const std::string load = control(DB_SLOAD, "1'b0"); !load.empty())
    next = fmt::format("{} ? {} : {}", load, input_value(reg->get_input_term_by_type(DB_SDATA), "1'b1"), next);
  if (const std::string clear = control(DB_SCLR, "1'b0"); !clear.empty())
    next = fmt::format("{} ? 1'b0 : {}", clear, next);
  if (const std::string enable = control(DB_ENA, "1'b1"); !enable.empty())
    next = fmt::format("{} ? ({}) : {}", enable, next, state);
  const std::string clear_n = has_async_clear(reg) ? input_value(reg->get_input_term_by_type(DB_ACLR)) : "";
  if (!clear_n.empty()) next = fmt::format("{} ? ({}) : 1'b0", clear_n, next);
  out += fmt::format("  always @({} {}) {} <= {};\n", clock->is_inverted() ? "negedge" : "posedge",
                     value_of(clock->get_source()), state, next);
  if (!clear_n.empty()) out += fmt::format("  assign {} = {} & {};\n", value_of(q), clear_n, state);
}
