/*
 * Decides the sequential equivalence of two BLIFs with berkeley-abc. dsec is tried first. Only
 * when it neither proves nor refutes does a miter go through bounded model checking and then
 * random simulation. Each step is a separate run whose printed text is searched for fixed phrases.
 */
#include "vesk_seq_check.h"

#include "vesk_run_program.h"

namespace {
bool says(const PROGRAM_RESULT& r, const std::string& text) { return r.output.find(text) != std::string::npos; }

PROGRAM_RESULT abc(const std::string& script) { return run_program({"berkeley-abc", "-c", script}); }
}  // namespace

std::string vesk_verilog_to_blif(const std::string& verilog, const std::string& blif) {
  const PROGRAM_RESULT r = yosys_write_blif({verilog}, "VESK_VERILOG", blif);
  return r.status == 0 ? "" : "yosys: " + r.output;
}

std::string vesk_seq_miter_check(const std::string& golden_blif, const std::string& revised_blif, int frames) {
  // `zero` moves every register to a power-up of 0, keeping its behaviour.
  const std::string miter = "miter " + golden_blif + " " + revised_blif + "; zero; ";
  const PROGRAM_RESULT bmc = abc(miter + "bmc3 -F " + std::to_string(frames));
  // A small miter may have all its states explored before the last frame.
  const bool held = says(bmc, "No output asserted in " + std::to_string(frames) + " frames") ||
                    says(bmc, "Explored all reachable states");
  // bmc3 passes only when it says it held for all `frames` or explored every reachable state, and
  // reports no assertion. Otherwise its whole report is returned.
  if (!held || says(bmc, "was asserted")) return "bmc3: " + bmc.output;
  const PROGRAM_RESULT sim = abc(miter + "sim -F 1000 -W 16");
  // Random simulation runs 1000 frames with 16 words of patterns on the same zeroed miter.
  if (!says(sim, "did not assert the outputs")) return "sim: " + sim.output;
  return "equivalent";
}

std::string vesk_seq_equivalent(const std::string& golden_blif, const std::string& revised_blif, int dsec_seconds,
                                int frames) {
  const PROGRAM_RESULT dsec =
      abc("dsec -T " + std::to_string(dsec_seconds) + " " + golden_blif + " " + revised_blif);
  if (says(dsec, "Networks are equivalent")) return "equivalent";
  if (says(dsec, "NOT EQUIVALENT") || says(dsec, "are not equivalent")) return "dsec: " + dsec.output;
  // A timeout or any other undecided answer falls through to the bounded checks.
  return vesk_seq_miter_check(golden_blif, revised_blif, frames);
}
