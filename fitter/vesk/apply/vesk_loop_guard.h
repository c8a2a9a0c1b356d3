// A try may not close a combinational loop. The analyser breaks a loop to
// time the design, which drops the paths through it and makes the try look
// like a gain, while the device would no longer compute what it did. The
// guard takes the atoms on loops before a try; after it, an atom on a loop
// that was not on one before rejects the try.
#pragma once

#include <vector>

class VESK_LOOP_GUARD {
 public:
  // Takes the atoms on loops, bringing the analysis up to date. Called just
  // before a try's first edit, not at construction: a solution holding a
  // guard is built long before its try, and the netlist changes in between.
  void take();
  // Some atom is on a loop that was not on one at take(): the first is
  // printed, "%s : Combinational loop closed through %s" under the try's name.
  bool closes_loop(const char* try_name) const;

 private:
  std::vector<unsigned> m_atoms;  // ascending
};
