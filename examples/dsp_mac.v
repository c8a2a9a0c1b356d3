// Narrow DSP blocks (docs/dsp.md) between registered LUT logic: u_out's
// result runs through a LUT chain, u_in's inputs come out of one, u_chain
// takes u_out's result, u_chainout uses the chain-out adder. Every block
// registers its inputs, both pipeline stages and its result, so one level can
// leave a block without leaving it too few for a clock near its paths.
// The BLIF primitive writes only the parameters an instance sets, so every
// instance sets them all.
`define DSP_4X4 .ax_width(4), .ay_width(4), .resulta_width(8), .ax_reg(1), .ay_reg(1), .pipeline1(1), .pipeline2(1), .resulta_reg(1)

(* blackbox *)
module dsp_mac(clk, ena, ax, ay, resulta);
  parameter ax_width = 0;
  parameter ay_width = 0;
  parameter resulta_width = 0;
  parameter ax_reg = 0;
  parameter ay_reg = 0;
  parameter pipeline1 = 0;
  parameter pipeline2 = 0;
  parameter resulta_reg = 0;
  parameter chainout_adder = 0;
  input clk;
  input ena;
  input [3:0] ax;
  input [3:0] ay;
  output [7:0] resulta;
endmodule

module dsp_mac_example(input clk, input en, input [3:0] a, input [3:0] b, input [3:0] c,
                       output reg [7:0] y_out, output reg [7:0] y_in, output reg [7:0] y_chain,
                       output reg [7:0] y_chainout);
  reg [3:0] ra, rb, rc;
  always @(posedge clk) begin
    ra <= a;
    rb <= b;
    rc <= c;
  end
  wire [7:0] p_out, p_in, p_chain, p_chainout;
  dsp_mac #(`DSP_4X4) u_out(.clk(clk), .ena(en), .ax(ra), .ay(rb), .resulta(p_out));
  // A LUT chain behind u_out.
  always @(posedge clk) y_out <= ((p_out + {rc, rc}) ^ (p_out >> 1)) + (p_out * 3);
  // A LUT chain in front of u_in.
  wire [3:0] s1 = (ra + rb) ^ (rc + ra);
  wire [3:0] s2 = (s1 + rc) ^ (rb - ra);
  dsp_mac #(`DSP_4X4) u_in(.clk(clk), .ena(en), .ax(s1), .ay(s2), .resulta(p_in));
  always @(posedge clk) y_in <= p_in;
  dsp_mac #(`DSP_4X4) u_chain(.clk(clk), .ena(en), .ax(p_out[3:0]), .ay(p_out[7:4]), .resulta(p_chain));
  always @(posedge clk) y_chain <= p_chain ^ {rc, rc};
  dsp_mac #(`DSP_4X4, .chainout_adder(1)) u_chainout(.clk(clk), .ena(en), .ax(rb), .ay(rc), .resulta(p_chainout));
  always @(posedge clk) y_chainout <= p_chainout + {ra, ra};
endmodule
