// The golden and revised Verilog dumps of a vesk_fit stage
// (vesk_dump_verilog_for_verification), read by yosys and compared by
// berkeley-abc, and a deliberately broken dump to show the check can fail.
#pragma once

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "vesk_run_program.h"
#include "vesk_test_support.h"

// Writes "_golden.blif" and "_revised.blif" from the stage's dumps in the
// working directory; false, with what yosys said, when one fails or a dump
// is missing.
inline bool dumps_to_blif(std::string* said) {
  std::vector<std::string> dumps;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename();
    if ((name.rfind("_golden_", 0) == 0 || name.rfind("_revised_", 0) == 0) && entry.path().extension() == ".v")
      dumps.push_back(name);
  }
  int written = 0;
  for (const std::string& name : dumps) {
    const PROGRAM_RESULT yosys = yosys_write_blif({name}, "VESK_VERILOG", name.substr(0, name.find('_', 1)) + ".blif");
    if (yosys.status != 0) {
      *said = yosys.output;
      return false;
    }
    ++written;
  }
  if (written != 2) *said = "expected one golden and one revised dump";
  return written == 2;
}

// Complements the mask of the LUT in front of the first register of the
// dump; false when the dump has no such LUT.
inline bool complement_first_register_lut(const std::string& dump) {
  std::string text = file_contents(dump);
  const std::regex reg(R"(always @\(posedge \S+ \) \S+ +<= (\S+) ;)");
  size_t z = std::string::npos;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), reg);
       it != std::sregex_iterator() && z == std::string::npos; ++it)
    z = text.find(".Z(" + (*it)[1].str() + " ))");
  if (z == std::string::npos) return false;
  const size_t mask = text.rfind("MASK(64'h", z);
  if (mask == std::string::npos) return false;
  for (size_t i = mask + 9; i < mask + 25; ++i) text[i] = "fedcba9876543210"[std::stoi(text.substr(i, 1), nullptr, 16)];
  std::ofstream(dump) << text;
  return true;
}
