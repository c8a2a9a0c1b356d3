// Writes a design file as the host's Verilog with every MLAB column's
// contents read back from its memory-initialisation file, for the outside
// checks of shift-register conversion (scripts/shiftreg_dump_check.sh).
// Usage: vesk_mif_verilog DESIGN.json OUT.v
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "design/design_file.h"
#include "design/host_design.h"
#include "vesk_mif_reader.h"
#include "vlgo/vlgo_netlist_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DESIGN.json OUT.v\n", argv[0]);
    return 2;
  }
  std::string error;
  std::unique_ptr<HOST_DESIGN> design = design_read_json(argv[1], error);
  if (!design) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The writer takes the family's column behaviour from the current device.
  HOST_DESIGN* current = design.get();
  HOST_DESIGN::set_current(std::move(design));
  try {
    if (!VLGO_NETLIST_WRITER::write(current->netlist(), "VESK_VERILOG", argv[2], vesk_mif_column_contents())) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
