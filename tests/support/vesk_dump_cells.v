// Simulation models of the primitives a Verilog dump instantiates, for the
// outside equivalence checks of the tests. Pins carry the host's port names.
// A LUT reads its mask at the index its pins form (the dump complements the
// data inputs, so the index is the host's active-low one); in extended mode
// (`extended_lut` "on") the lower half reads A to E, the upper half A, B, F,
// G, E on its index bits 0 to 4, and H high (its pin low) selects the lower
// half. Its sum, carry-out
// and share-out follow the family's arithmetic (sb: families 50 and 15; the
// others with the physical mask layout, the default). Registers model enable,
// synchronous clear (before load), load and the active-low asynchronous
// clear as logic on one clock, with their power-up value; a bypassed
// register (BOOL_5) is a wire from its data input.
`define VESK_LCELL(name, sb) \
module name #(parameter [63:0] LUT_MASK = 64'h0, parameter shared_arith = "off", \
               parameter extended_lut = "off") ( \
  input dataa, datab, datac, datad, datae, dataf, datag, datah, in_2, in_273, \
  output out_9, out_8, out_0, out_252); \
  wire [3:0] i = {datad, datac, datab, dataa}; \
  wire [3:0] j = {dataf, datac, datab, dataa}; \
  wire f0 = LUT_MASK[i]; \
  wire f1 = LUT_MASK[16 + i]; \
  wire second = sb ? (shared_arith == "on" ? in_273 : ~LUT_MASK[32 + j]) : f1; \
  wire [1:0] total = in_2 + second + f0; \
  wire [4:0] lower = {datae, datad, datac, datab, dataa}; \
  wire [4:0] upper = {datae, datag, dataf, datab, dataa}; \
  assign out_9 = extended_lut == "on" ? (datah ? LUT_MASK[32 + upper] : LUT_MASK[lower]) \
                                      : LUT_MASK[{dataf, datae, datad, datac, datab, dataa}]; \
  assign out_8 = sb ? total[0] : in_2 ^ f0; \
  assign out_0 = sb ? total[1] : (f0 ? in_2 : f1); \
  assign out_252 = sb ? LUT_MASK[32 + i] : 1'b0; \
endmodule

`define VESK_FF_BODY \
  reg state; \
  initial state = power_up == "high"; \
  always @(posedge in_7) state <= !in_6 ? 1'b0 : in_8 ? (in_30 ? 1'b0 : in_33 ? in_32 : in_20) : state; \
  assign out_10 = BOOL_5 ? in_20 : in_6 & state;

`define VESK_FF(name) \
module name #(parameter power_up = "low", parameter BOOL_5 = 0) ( \
  input in_20, in_7, in_8, in_6, in_30, in_32, in_33, devclrn, devpor, output out_10); \
  `VESK_FF_BODY \
endmodule

`VESK_LCELL(brenlow20kt_lcell_comb, 1)
`VESK_LCELL(morrowdale_lcell_comb, 0)
`VESK_LCELL(varnel_lcell_comb, 0)
`VESK_LCELL(solbright_lcell_comb, 1)
`VESK_FF(morrowdale_ff)
`VESK_FF(varnel_ff)

module dffeas #(parameter power_up = "low", parameter BOOL_5 = 0) (
    input in_20, in_7, in_8, in_6, in_30, in_32, in_33, devclrn, devpor, prn, output out_10);
  `VESK_FF_BODY
endmodule
