// Routed designs for the post-route solutions' tests, built on the change
// manager fixture's clock (pad at (0, 0)); LABs at x = 1, 2 and 4.
#pragma once

#include <memory>

#include "vesk_vcm_fixture.h"

// Two registers p, q feed a driver LUT d (far from the sink), an equal copy
// e and an inverse copy o (both next to the sink); the sink LUT s reads d
// and p and feeds register r, which drives the pad out.
//
//   p, q (LAB 1,0)   d = p AND q (LAB 1,3)   e = d, o = NOT d (LAB 4,2)
//   s = d XOR p (LAB 4,3) -> r (LAB 4,3) -> out
struct EQUAL_DRIVERS {
  CDB_ATOM_NODE *p, *q, *d, *e, *o, *s, *r;
  // Masks on inputs A, B under the active-low index: A AND B is index 0.
  static constexpr uint64_t AND = 0x1, NAND = 0xE, XOR = 0x6;

  std::unique_ptr<VESK_VCM_FIXTURE> make(DEV_FAMILY_ENUM family, int period = 2000) {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = family;
    options.clock_period = period;
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* i0 = b.input("i0");
      CDB_ATOM_NODE* i1 = b.input("i1");
      b.place_pad(i0, 0, 1, 0);
      b.place_pad(i1, 0, 1, 1);
      p = b.reg("p", i0, clk);
      q = b.reg("q", i1, clk);
      b.place(p, 1, 0, 1);
      b.place(q, 1, 0, 2);
      d = b.lut("d", {p, q}, AND);
      e = b.lut("e", {p, q}, AND);
      o = b.lut("o", {p, q}, NAND);
      s = b.lut("s", {d, p}, XOR);
      r = b.reg("r", s, clk);
      b.place(d, 1, 3, 0);
      b.place(e, 4, 2, 0);
      b.place(o, 4, 2, 6);
      b.place(s, 4, 3, 0);
      b.place(r, 4, 3, 1);
      b.place_pad(b.output("out", r), 6, 3, 0);
    };
    return std::make_unique<VESK_VCM_FIXTURE>(options);
  }
};
