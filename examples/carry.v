// A 64-bit accumulator: the add's carry ripples through every bit, the
// longest path of the design.
module carry (input clk, input [63:0] x, output reg [63:0] acc);
  reg [63:0] xr;
  always @(posedge clk) begin
    xr <= x;
    acc <= acc + xr;
  end
endmodule
