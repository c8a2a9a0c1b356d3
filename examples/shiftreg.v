// Register chains for shift-register inference: a 4-bit line 40 deep with a
// clock enable whose end feeds logic, a line tapped every 12 registers whose
// taps feed logic, and a line 70 deep. Every register powers up at 0.
module shiftreg (input clk, input en, input [3:0] a, input b, input c, output [3:0] y, output t, output z);
  reg [39:0] l0 = 0, l1 = 0, l2 = 0, l3 = 0;
  reg [47:0] tap = 0;
  reg [69:0] long = 0;
  always @(posedge clk) begin
    if (en) begin
      l0 <= {l0[38:0], a[0]};
      l1 <= {l1[38:0], a[1]};
      l2 <= {l2[38:0], a[2]};
      l3 <= {l3[38:0], a[3]};
    end
    tap <= {tap[46:0], b};
    long <= {long[68:0], c};
  end
  assign y = {l3[39], l2[39], l1[39], l0[39]} ^ a;
  assign t = tap[11] ^ tap[23] ^ tap[35] ^ tap[47];
  assign z = long[69];
endmodule
