/*
 * Turns a module's Verilog dump into BLIF through a rewritten copy that yosys reads together with
 * the primitive models. It also compares two whole-design dumps with berkeley-abc's cec, after
 * writing each one's BLIF next to it.
 */
#include "vesk_dump_check.h"

#include <fstream>
#include <sstream>

#include "vesk_run_program.h"

namespace {
// The parameters the primitive models read.
bool modelled(const std::string& defparam) {
  // A defparam counts as modelled when any of these parameters appears anywhere in its line.
  for (const char* name : {".LUT_MASK = ", ".power_up = ", ".shared_arith = ", ".extended_lut = ", ".BOOL_5 = "})
    if (defparam.find(name) != std::string::npos) return true;
  return false;
}
}  // namespace

std::string vesk_dump_to_blif(const std::string& dump, const std::string& module, const std::string& blif) {
  std::ifstream in(dump);
  if (!in) return "cannot read " + dump;
  const std::string adapted = blif + ".v";
  std::ofstream out(adapted);
  for (std::string line; std::getline(in, line);) {
    // Only the four letters are replaced, so "tri1 x;" becomes "wire x;" and keeps its space.
    if (line.rfind("tri1 ", 0) == 0) line.replace(0, 4, "wire");
    if (line.rfind("defparam ", 0) == 0) {
      if (!modelled(line)) continue;
      // Only the first occurrence of each form in a line is rewritten.
      for (const auto& [from, to] : {std::pair<std::string, std::string>{" = true;", " = 1;"}, {" = false;", " = 0;"}})
        if (const size_t at = line.find(from); at != std::string::npos) line.replace(at, from.size(), to);
    }
    out << line << "\n";
  }
  out.close();
  // The models file is passed with the adapted copy, so the dump's primitives have definitions to
  // flatten.
  const PROGRAM_RESULT yosys = yosys_write_blif(
      {std::string(VESK_SOURCE_DIR) + "/tests/support/vesk_dump_cells.v", adapted}, module, blif);
  return yosys.status == 0 ? "" : "yosys: " + yosys.output;
}

std::string vesk_design_dumps_equivalent(const std::string& golden, const std::string& revised) {
  for (const std::string& dump : {golden, revised}) {
    const PROGRAM_RESULT yosys = yosys_write_blif({dump}, "VESK_VERILOG", dump + ".blif");
    if (yosys.status != 0) return "yosys: " + yosys.output;
  }
  std::string said;
  return abc_equivalent("cec", golden + ".blif", revised + ".blif", &said) ? "" : said;
}
