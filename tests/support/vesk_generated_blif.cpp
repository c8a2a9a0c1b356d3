#include "vesk_generated_blif.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>

namespace {

// Delay lines of about an eighth of `atoms` registers, with their own
// outputs: bit b of line k starts at a register q<n> of the design and ends
// at output dl<k>_<b>_<depth - 1>; the last line is cut to the budget.
std::string generated_delay_lines(int atoms, int registers) {
  std::string outputs = ".outputs", lines;
  std::mt19937 rng(7);
  for (int k = 0, budget = atoms / 8; budget > 0; ++k) {
    const int depth = std::min(8 + static_cast<int>(rng() % 93), std::max(budget, 8));
    const int width = std::min(1 + static_cast<int>(rng() % 64), std::max(budget / depth, 1));
    for (int b = 0; b < width; ++b) {
      std::string from = fmt::format("q{}", static_cast<int>(rng() % registers));
      for (int d = 0; d < depth; ++d) {
        const std::string to = fmt::format("dl{}_{}_{}", k, b, d);
        lines += fmt::format(".latch {} {} re clk 2\n", from, to);
        from = to;
      }
      outputs += " " + from;
    }
    budget -= width * depth;
  }
  return outputs + "\n" + lines;
}

// LUT n<index> over 2 to 6 inputs named by `input`, with a random cube.
template <class INPUT>
std::string generated_lut(std::mt19937& rng, int index, INPUT input) {
  const int width = 2 + static_cast<int>(rng() % 5);
  std::string text = ".names";
  for (int k = 0; k < width; ++k) text += " " + input();
  text += fmt::format(" n{}\n", index);
  std::string cube;
  for (int k = 0; k < width; ++k) cube += "01-"[rng() % 3];
  return text + cube + " 1\n";
}

}  // namespace

// Roughly three LUTs per register, in layers of LAYER LUTs: a LUT reads 2 to
// 6 signals near its own position, from the layer before it or, on the first
// layer of every DEPTH, from the registers. Registers take their data from
// the last layer of a block, so the logic depth stays at DEPTH and the
// design has locality for the placer to find.
std::string vesk_generated_blif(int atoms, bool delay_lines) {
  constexpr int LAYER = 256, DEPTH = 6;
  std::mt19937 rng(2024);
  const int registers = atoms / 4, luts = atoms - registers, inputs = 64, outputs = 64;
  auto near = [&](int position, int count) {
    return std::clamp(position + static_cast<int>(rng() % 16) - 8, 0, count - 1);
  };
  std::string text = ".model generated\n.inputs clk";
  for (int i = 0; i < inputs; ++i) text += fmt::format(" i{}", i);
  text += "\n.outputs";
  for (int i = 0; i < outputs; ++i) text += fmt::format(" n{}", luts - 1 - i);
  text += "\n";
  for (int r = 0; r < registers; ++r) {
    // The last layer of the block of layers that sits at the register's position.
    const int block_end = std::min(
        luts, (static_cast<int>(static_cast<long>(r) * luts / registers) / (LAYER * DEPTH) + 1) *
                  LAYER * DEPTH);
    text += fmt::format(".latch n{} q{} re clk 2\n",
                        block_end - 1 - static_cast<int>(rng() % LAYER), r);
  }
  for (int l = 0; l < luts; ++l) {
    const int layer = l / LAYER;
    const int position = l % LAYER;
    text += generated_lut(rng, l, [&] {
      if (layer % DEPTH == 0)
        return rng() % 16 ? fmt::format("q{}", near(static_cast<int>(static_cast<long>(l) * registers / luts),
                                                     registers))
                          : fmt::format("i{}", static_cast<int>(rng() % inputs));
      return fmt::format("n{}", (layer - 1) * LAYER + near(position, LAYER));
    });
  }
  if (delay_lines) text += generated_delay_lines(atoms, registers);
  return text + ".end\n";
}


std::string vesk_generated_dsp_blif(int atoms, int dsps) {
  constexpr int IN_BITS = 4, OUT_BITS = 8;
  std::string text = vesk_generated_blif(atoms);
  const int luts = atoms - atoms / 4;
  std::mt19937 rng(11);
  auto signal = [&] { return fmt::format("n{}", static_cast<int>(rng() % luts)); };
  std::string outputs, blocks;
  for (int k = 0; k < dsps; ++k) {
    std::string pins;
    for (const char* port : {"ax", "ay"})
      for (int b = 0; b < IN_BITS; ++b) {
        const std::string in = fmt::format("dsp{}_{}{}", k, port, b);
        blocks += fmt::format(".names {} {} {}\n01 1\n10 1\n", signal(), signal(), in);
        pins += fmt::format(" {}[{}]={}", port, b, in);
      }
    for (int b = 0; b < OUT_BITS; ++b) pins += fmt::format(" resulta[{}]=dsp{}_p{}", b, k, b);
    blocks += fmt::format(".subckt dsp_mac clk=clk{}\n", pins);
    for (const char* param : {"ax_reg 1", "ay_reg 1", "pipeline1 1", "resulta_reg 1"}) blocks += fmt::format(".param {}\n", param);
    blocks += fmt::format(".param ax_width {}\n.param ay_width {}\n.param resulta_width {}\n", IN_BITS, IN_BITS, OUT_BITS);
    for (int b = 0; b < OUT_BITS; ++b) {
      blocks += fmt::format(".names dsp{0}_p{1} {2} dsp{0}_l{1}\n11 1\n", k, b, signal());
      blocks += fmt::format(".latch dsp{0}_l{1} dsp{0}_q{1} re clk 2\n", k, b);
      outputs += fmt::format(" dsp{}_q{}", k, b);
    }
  }
  // The outputs join the model's list; the blocks go before its end.
  text.insert(text.find('\n', text.find(".outputs")), outputs);
  text.insert(text.rfind(".end"), blocks);
  return text;
}

// Stages of LAYER LUTs per layer, deep and shallow in turn (an even number
// of them), each closed by a rank of LAYER registers that the next stage's
// first layer reads near their position. The stages close a ring: the first
// stage reads the last rank (one input in 16 from the inputs instead), so
// every register has registers on both sides at any size and no stage sits
// at the design's edge. The last rank drives the outputs.
std::string vesk_generated_stages_blif(int atoms) {
  constexpr int LAYER = 64, DEEP = 6, SHALLOW = 2;
  const int pair = (DEEP + SHALLOW + 2) * LAYER;  // a deep and a shallow stage with their ranks
  const int stages = std::max(2, (atoms + pair / 2) / pair * 2);
  std::mt19937 rng(2025);
  auto near = [&](int position) { return std::clamp(position + static_cast<int>(rng() % 16) - 8, 0, LAYER - 1); };
  std::string text = ".model generated_stages\n.inputs clk", logic;
  for (int i = 0; i < LAYER; ++i) text += fmt::format(" i{}", i);
  int lut = 0;
  for (int s = 0; s < stages; ++s) {
    const int depth = s % 2 ? SHALLOW : DEEP;
    const int rank_before = (s + stages - 1) % stages;
    for (int layer = 0; layer < depth; ++layer)
      for (int p = 0; p < LAYER; ++p, ++lut)
        logic += generated_lut(rng, lut, [&] {
          if (layer) return fmt::format("n{}", lut - p - LAYER + near(p));
          if (s == 0 && rng() % 16 == 0) return fmt::format("i{}", near(p));
          return fmt::format("q{}", rank_before * LAYER + near(p));
        });
    for (int p = 0; p < LAYER; ++p)
      logic += fmt::format(".latch n{} q{} re clk 2\n", lut - LAYER + near(p), s * LAYER + p);
  }
  text += "\n.outputs";
  for (int p = 0; p < LAYER; ++p) text += fmt::format(" q{}", (stages - 1) * LAYER + p);
  return text + "\n" + logic + ".end\n";
}
