// A 32-bit accumulator built as a ripple-carry adder. The carries are kept
// as nets of their own, so that synthesis leaves one LUT per bit on the
// chain: the longest path runs through all 32 of them.
module carry (input clk, input [31:0] x, output reg [31:0] acc);
  reg [31:0] xr;
  (* keep *) wire [32:0] c;
  assign c[0] = 1'b0;
  genvar i;
  generate
    for (i = 0; i < 32; i = i + 1) begin : bit
      assign c[i + 1] = (acc[i] & xr[i]) | (c[i] & (acc[i] ^ xr[i]));
    end
  endgenerate
  always @(posedge clk) begin
    xr <= x;
    acc <= acc ^ xr ^ c[31:0];
  end
endmodule
