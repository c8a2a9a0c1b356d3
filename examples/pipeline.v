// Three-stage datapath whose first stage does nearly all the work: a multiply
// and an add before the first register, a single XOR between the second and
// the third. Retiming can move registers forward into the multiplier.
module pipeline (input clk, input [7:0] a, b, c, output reg [15:0] y);
  reg [15:0] s1, s2;
  always @(posedge clk) begin
    s1 <= a * b + c;
    s2 <= s1 ^ {8'h00, c};
    y <= s2;
  end
endmodule
