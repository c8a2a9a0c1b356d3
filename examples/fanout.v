// One mode register steers 96 data registers: its output has a fanout of
// about a hundred LUTs spread over the whole design.
module fanout (input clk, input m, input [95:0] a, b, output reg [95:0] q);
  reg mode;
  integer i;
  always @(posedge clk) begin
    mode <= m;
    q[0] <= mode ? a[0] : b[0];
    for (i = 1; i < 96; i = i + 1) q[i] <= mode ? a[i] ^ q[i-1] : b[i] & q[i];
  end
endmodule
