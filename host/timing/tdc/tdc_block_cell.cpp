#include "tdc/tdc_block_cell.h"

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_block_util.h"

namespace {

bool is_clock_port(int port) { return port == DB_CLOCK || port == DB_CLK0 || port == DB_CLK1; }

// The DSP clock pin of clock 1-3; null for 0 or a pin the block lacks.
const CDB_ATOM_ITERM* mac_clock_pin(const CDB_ATOM_NODE* atom, int clock) {
  return clock >= 1 && clock <= 3 ? atom->get_input_term_by_type(DB_CLOCK, static_cast<unsigned>(clock - 1)) : nullptr;
}

// The memory clock pin of a memory input port; an MLAB, or a RAM whose
// physical clock pin is missing, falls back to its first clock pin.
const CDB_ATOM_ITERM* memory_clock_pin(const CDB_ATOM_NODE* atom, int port) {
  if (const CDB_ATOM_ITERM* pin = atom->get_input_term_by_type(CUT_RAM_UTIL::get_physical_port_clock(atom, port)))
    return pin;
  const std::vector<const CDB_ATOM_ITERM*> pins = tdc_block_clock_pins(atom);
  return pins.empty() ? nullptr : pins.front();
}

// The first registered stage after the inputs' own registers.
const CDB_ATOM_ITERM* mac_pipeline_pin(const CDB_ATOM_NODE* atom) {
  const CUT_MAC_UNIFIED_UTIL util;
  for (int stage : {1, 2})
    if (const CDB_ATOM_ITERM* pin = mac_clock_pin(atom, util.get_input_port_clock(atom, DB_MAC_AX, stage))) return pin;
  return nullptr;
}

}  // namespace

bool tdc_is_clocked_block(const CDB_ATOM_NODE* atom) {
  return (atom->is_ram() || atom->is_lutram() || atom->is_mac() || atom->is_fp_mac()) &&
         !tdc_block_clock_pins(atom).empty();
}

std::vector<const CDB_ATOM_ITERM*> tdc_block_clock_pins(const CDB_ATOM_NODE* atom) {
  std::vector<const CDB_ATOM_ITERM*> pins;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (is_clock_port(iterm->get_port_type())) pins.push_back(iterm);
  return pins;
}

const CDB_ATOM_ITERM* tdc_block_capture_pin(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* input) {
  const int port = input->get_port_type();
  if (!atom->is_mac()) return memory_clock_pin(atom, port);
  const CUT_MAC_UNIFIED_UTIL util;
  if (const CDB_ATOM_ITERM* pin = mac_clock_pin(atom, util.get_input_port_clock(atom, port, 0))) return pin;
  if (const CDB_ATOM_ITERM* pin = mac_pipeline_pin(atom)) return pin;
  // Straight into the output registers; with two, the first one's clock.
  for (int output : CUT_MAC_OUTPUT_PORT_TYPES)
    if (const CDB_ATOM_ITERM* pin = mac_clock_pin(atom, util.get_output_port_clock(atom, output))) return pin;
  return nullptr;
}

std::vector<const CDB_ATOM_ITERM*> tdc_block_launch_pins(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* output) {
  if (!atom->is_mac()) {
    const CDB_ATOM_ITERM* pin = memory_clock_pin(atom, DB_READ_ADDRESS);
    return pin ? std::vector<const CDB_ATOM_ITERM*>{pin} : std::vector<const CDB_ATOM_ITERM*>{};
  }
  const CUT_MAC_UNIFIED_UTIL util;
  if (const CDB_ATOM_ITERM* pin = mac_clock_pin(atom, util.get_output_port_clock(atom, output->get_port_type())))
    return {pin};
  // The latest stage before the output: the pipeline, else the input registers.
  std::vector<const CDB_ATOM_ITERM*> pins;
  for (int stage : {2, 1})
    if (const CDB_ATOM_ITERM* pin = mac_clock_pin(atom, util.get_input_port_clock(atom, DB_MAC_AX, stage))) return {pin};
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (const CDB_ATOM_ITERM* pin = mac_clock_pin(atom, util.get_input_port_clock(atom, iterm->get_port_type(), 0));
        pin && std::find(pins.begin(), pins.end(), pin) == pins.end())
      pins.push_back(pin);
  return pins;
}
