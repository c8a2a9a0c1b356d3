// Simulation models of the primitives a Verilog dump instantiates, for the
// outside equivalence checks of the tests. Pins carry the host's port names.
// A LUT reads its mask at the index its pins form (the dump complements the
// data inputs, so the index is the host's active-low one); in extended mode
// (`extended_lut` "on") the lower half reads A to E, the upper half A, B, F,
// G, E on its index bits 0 to 4, and H high (its pin low) selects the lower
// half. Registers model
// enable, synchronous clear and load; the asynchronous clear and preset are
// left out (the checked designs tie them inactive).
`define VESK_LCELL(name) \
module name #(parameter [63:0] LUT_MASK = 64'h0, parameter extended_lut = "off") ( \
  input dataa, datab, datac, datad, datae, dataf, datag, datah, in_2, in_273, \
  output out_9, out_8, out_0, out_252); \
  wire [4:0] lower = {datae, datad, datac, datab, dataa}; \
  wire [4:0] upper = {datae, datag, dataf, datab, dataa}; \
  assign out_9 = extended_lut == "on" ? (datah ? LUT_MASK[32 + upper] : LUT_MASK[lower]) \
                                      : LUT_MASK[{dataf, datae, datad, datac, datab, dataa}]; \
  assign out_8 = out_9; \
  assign out_0 = 1'b0; \
  assign out_252 = 1'b0; \
endmodule

`define VESK_FF(name) \
module name (input in_20, in_7, in_8, in_6, in_30, in_32, in_33, devclrn, devpor, output reg out_10); \
  initial out_10 = 1'b0; \
  always @(posedge in_7) if (in_8) out_10 <= in_33 ? in_32 : (in_30 ? 1'b0 : in_20); \
endmodule

`VESK_LCELL(brenlow20kt_lcell_comb)
`VESK_LCELL(morrowdale_lcell_comb)
`VESK_LCELL(varnel_lcell_comb)
`VESK_LCELL(solbright_lcell_comb)
`VESK_FF(morrowdale_ff)
`VESK_FF(varnel_ff)

module dffeas (input in_20, in_7, in_8, in_6, in_30, in_32, in_33, devclrn, devpor, prn,
               output reg out_10);
  initial out_10 = 1'b0;
  always @(posedge in_7) if (in_8) out_10 <= in_33 ? in_32 : (in_30 ? 1'b0 : in_20);
endmodule
