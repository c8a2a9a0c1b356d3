// A three-stage datapath whose first stage does nearly all the work: a
// multiply and an add between the input registers and s1, a single XOR
// between s1 and s2. Retiming can move registers into the multiplier.
module pipeline (input clk, input [7:0] a, b, c, output reg [15:0] y);
  reg [7:0] ar, br, cr;
  reg [15:0] s1, s2;
  always @(posedge clk) begin
    ar <= a;
    br <= b;
    cr <= c;
    s1 <= ar * br + cr;
    s2 <= s1 ^ {8'h00, cr};
    y <= s2;
  end
endmodule
