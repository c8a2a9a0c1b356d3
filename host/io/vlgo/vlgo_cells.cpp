// LUTs and arithmetic cells as the device holds them. A LUT's inputs reach
// the physical pins their saved pin rotations name, and the mask is written
// as those pins see it; inputs without a signal (constants, open inputs
// that read high) go on their own pin, or on a free one when a signal took
// it. An arithmetic cell adds by its family's rules from the same pins.
#include <fmt/format.h>

#include <array>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_port_names.h"
#include "cfg/cfg.h"
#include "cut/cut_lcell_util.h"
#include "dev/dev_family.h"
#include "dev/dmgr_utility.h"
#include "pti/pti_dem_misc.h"
#include "vlgo/vlgo_text.h"

namespace {

constexpr int PINS = 6;

// Index bit j of the mask is input j LOW, so each level of the mux tree takes
// the lower half of the table when its input is high.
constexpr const char* LUT_CELL = R"(
module VLGO_LUT #(parameter [63:0] MASK = 64'h0) (input A, B, C, D, E, F, output Z);
  wire [31:0] s5 = F ? MASK[31:0] : MASK[63:32];
  wire [15:0] s4 = E ? s5[15:0] : s5[31:16];
  wire [7:0] s3 = D ? s4[7:0] : s4[15:8];
  wire [3:0] s2 = C ? s3[3:0] : s3[7:4];
  wire [1:0] s1 = B ? s2[1:0] : s2[3:2];
  assign Z = A ? s1[0] : s1[1];
endmodule
)";

// The adder of an arithmetic cell; f0 and f1 are mask bits 0-15 and 16-31 at
// the index of A-D. Families 48 and 28 (SB 0): with the physical mask layout
// the carry passes when f0 is 1, else it is f1, and the sum is carry XOR
// f0; otherwise f0 + f1 + carry. They have no share chain: share-out is 0.
// Families 50 and 15 (SB 1): f0 + share-in + carry, the share-in being the
// share chain in shared mode, else the complement of mask bits 32-47 at the
// index of A, B, C, F; share-out is mask bits 32-47 at the index of A-D.
constexpr const char* ARITH_CELL = R"(
module VLGO_ARITH #(parameter [63:0] MASK = 64'h0, parameter SB = 0, parameter SHARED = 0,
                    parameter PHYSICAL = 1) (input A, B, C, D, E, F, CIN, SIN, output SUM, COUT, SOUT);
  wire [3:0] i = ~{D, C, B, A};
  wire [3:0] j = ~{F, C, B, A};
  wire f0 = MASK[i];
  wire f1 = MASK[16 + i];
  wire second = SB ? (SHARED ? SIN : ~MASK[32 + j]) : f1;
  wire [1:0] total = CIN + second + f0;
  wire muxed = SB == 0 && PHYSICAL != 0;
  assign SUM = muxed ? CIN ^ f0 : total[0];
  assign COUT = muxed ? (f0 ? CIN : f1) : total[1];
  assign SOUT = SB ? MASK[32 + i] : 1'b0;
endmodule
)";

// An extended LUT (inputs A to H): H high reads the lower half with A to E,
// H low the upper half with A, B, F, G, E on its index bits 0 to 4, each
// index bit an input low.
constexpr const char* EXTENDED_LUT_CELL = R"(
module VLGO_XLUT #(parameter [63:0] MASK = 64'h0) (input A, B, C, D, E, F, G, H, output Z);
  wire [4:0] lower = {~E, ~D, ~C, ~B, ~A};
  wire [4:0] upper = {~E, ~G, ~F, ~B, ~A};
  assign Z = H ? MASK[lower] : MASK[32 + upper];
endmodule
)";

std::string pin_name(int pin) { return cdb_input_port_name(DB_DATAA + pin); }

}  // namespace

VLGO_TEXT::PHYSICAL_LUT VLGO_TEXT::physical_lut(const CDB_ATOM_NODE* lut) const {
  std::array<std::string, PINS> value;  // per logical input
  std::array<int, PINS> pin_of;         // per logical input
  std::array<int, PINS> owner;          // per pin, the logical input on it, or -1
  std::array<bool, PINS> placed{};      // per logical input; signals first
  owner.fill(-1);
  for (int l = 0; l < PINS; ++l) {
    const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_DATAA + l);
    value[l] = input_value(iterm);
    placed[l] = iterm && iterm->get_source();
    if (!placed[l]) continue;
    const int pin = PTI_DEM_MISC::get_rotated_lut_input(iterm, 0) - DB_DATAA;
    if (pin < 0 || pin >= PINS)
      refuse(lut, fmt::format("has input {} on pin {}, which the Verilog writer does not support", pin_name(l),
                              cdb_input_port_name(pin + DB_DATAA)));
    // One pin carries one signal.
    if (owner[pin] != -1 && value[owner[pin]] != value[l])
      refuse(lut, fmt::format("has inputs {} and {} on pin {}", pin_name(owner[pin]), pin_name(l), pin_name(pin)));
    owner[pin] = l;
    pin_of[l] = pin;
  }
  for (const bool own_pin : {true, false})
    for (int l = 0; l < PINS; ++l) {
      if (placed[l] || (own_pin && owner[l] != -1)) continue;
      int pin = own_pin ? l : 0;
      while (owner[pin] != -1) ++pin;
      owner[pin] = l;
      pin_of[l] = pin;
      placed[l] = true;
    }
  PHYSICAL_LUT physical;
  const uint64_t logical = CUT_LCELL_UTIL::get_lutmask(lut);
  for (unsigned index = 0; index < 64; ++index) {
    unsigned from = 0;
    for (int l = 0; l < PINS; ++l) from |= ((index >> pin_of[l]) & 1u) << l;
    physical.mask |= ((logical >> from) & 1u) << index;
  }
  for (int pin = 0; pin < PINS; ++pin)
    physical.pins += fmt::format(".{}({}), ", char('A' + pin), owner[pin] == -1 ? "1'b1" : value[owner[pin]]);
  return physical;
}

void VLGO_TEXT::write_extended_lut(const CDB_ATOM_NODE* lut, std::string& out) {
  std::string pins;
  for (int l = 0; l < 8; ++l) {
    const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_DATAA + l);
    // Its inputs sit on their own pins: the two halves read them by name.
    if (iterm && iterm->get_source() && PTI_DEM_MISC::get_rotated_lut_input(iterm, 0) != DB_DATAA + l)
      refuse(lut, fmt::format("is an extended LUT with input {} on another pin", cdb_input_port_name(DB_DATAA + l)));
    pins += fmt::format(".{}({}), ", char('A' + l), input_value(iterm));
  }
  out += fmt::format("  VLGO_XLUT #(.MASK(64'h{:016x})) {} ({}.Z({}));\n", CUT_LCELL_UTIL::get_lutmask(lut),
                     vlgo_escaped(fresh_name(m_net_names.at(lut->get_data_oterm()) + "~lut")), pins,
                     net_of(lut->get_data_oterm()));
  m_extended = true;
}

void VLGO_TEXT::write_lut(const CDB_ATOM_NODE* lut, std::string& out) {
  if (lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT)) {
    write_extended_lut(lut, out);
    return;
  }
  const PHYSICAL_LUT physical = physical_lut(lut);
  const std::string base = m_net_names.at(lut->get_data_oterm());
  if (const CDB_ATOM_OTERM* comb = lut->get_output_term_by_type(DB_COMB_OUT))
    out += fmt::format("  VLGO_LUT #(.MASK(64'h{:016x})) {} ({}.Z({}));\n", physical.mask,
                       vlgo_escaped(fresh_name(base + "~lut")), physical.pins, net_of(comb));
  const CDB_ATOM_OTERM* sum = lut->get_output_term_by_type(DB_SUM_OUT);
  const CDB_ATOM_OTERM* carry = lut->get_output_term_by_type(DB_CARRY_OUT);
  const CDB_ATOM_OTERM* share = lut->get_output_term_by_type(DB_SHARE_OUT);
  if (!sum && !carry && !share) return;
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  const int family = device ? device->get_family() : DEV_FAMILY_INVALID;
  const bool sb = family == DEV_FAMILY_SOLBRIGHT || family == DEV_FAMILY_BRENLOW20KT;
  if (!sb && family != DEV_FAMILY_VARNEL && family != DEV_FAMILY_MORROWDALE)
    refuse(lut, fmt::format("is an arithmetic cell, and family {} has no rules for one", family));
  const bool shared = lut->test_bit(CDB_ATOM_BITS_SHARED_ARITH);
  if (shared && !sb) refuse(lut, fmt::format("is a shared arithmetic cell, which family {} does not have", family));
  const auto net = [&](const CDB_ATOM_OTERM* oterm) { return oterm ? net_of(oterm) : std::string(); };
  out += fmt::format(
      "  VLGO_ARITH #(.MASK(64'h{:016x}), .SB({}), .SHARED({}), .PHYSICAL({})) {} ({}.CIN({}), .SIN({}), "
      ".SUM({}), .COUT({}), .SOUT({}));\n",
      physical.mask, sb ? 1 : 0, shared ? 1 : 0, cfg_is_on("varnel_arith_physical_lutmask", true) ? 1 : 0,
      vlgo_escaped(fresh_name(base + "~arith")), physical.pins,
      input_value(lut->get_input_term_by_type(DB_CARRY_IN), "1'b0"),
      input_value(lut->get_input_term_by_type(DB_SHARE_IN), "1'b0"), net(sum), net(carry), net(share));
  m_arithmetic = true;
}

std::string VLGO_TEXT::cell_library() const {
  return std::string(LUT_CELL) + (m_arithmetic ? ARITH_CELL : "") + (m_extended ? EXTENDED_LUT_CELL : "");
}
