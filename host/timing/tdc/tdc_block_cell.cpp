/*
 * Finds the clock pins that govern each input and output of RAM, MLAB and DSP atoms. Clock pins
 * are collected by port type. Memory ports map to a physical clock through the RAM utility,
 * falling back to the first clock pin. DSP ports map through the MAC utility to clock numbers 1 to
 * 3, each naming a clock pin by index.
 */
#include "tdc/tdc_block_cell.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_block_util.h"

namespace {

bool is_clock_port(int port) { return port == DB_CLOCK || port == DB_CLK0 || port == DB_CLK1; }

// The DSP clock pin of clock 1-3; null for 0, -1 or a pin the block lacks.
const CDB_ATOM_ITERM* mac_clock_pin(const CDB_ATOM_NODE* atom, int clock) {
  // Clock numbers are 1-based: 2 selects the DB_CLOCK pin of index 1, and other values give null
  // without a lookup.
  return clock >= 1 && clock <= 3 ? atom->get_input_term_by_type(DB_CLOCK, static_cast<unsigned>(clock - 1)) : nullptr;
}

// The memory clock pin of a memory input port; an MLAB, or a RAM whose
// physical clock pin is missing, falls back to its first clock pin.
const CDB_ATOM_ITERM* memory_clock_pin(const CDB_ATOM_NODE* atom, int port) {
  // When the physical clock port has no pin, the first clock pin in iterm order is used, or null
  // if the block has none.
  if (const CDB_ATOM_ITERM* pin = atom->get_input_term_by_type(CUT_RAM_UTIL::get_physical_port_clock(atom, port)))
    return pin;
  const std::vector<const CDB_ATOM_ITERM*> pins = tdc_block_clock_pins(atom);
  return pins.empty() ? nullptr : pins.front();
}

}  // namespace

bool tdc_is_clocked_block(const CDB_ATOM_NODE* atom) {
  // The type test runs first, so pins are never scanned for other atoms.
  return (atom->is_ram() || atom->is_lutram() || atom->is_mac() || atom->is_fp_mac()) &&
         !tdc_block_clock_pins(atom).empty();
}

std::vector<const CDB_ATOM_ITERM*> tdc_block_clock_pins(const CDB_ATOM_NODE* atom) {
  std::vector<const CDB_ATOM_ITERM*> pins;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (is_clock_port(iterm->get_port_type())) pins.push_back(iterm);
  return pins;
}

const CDB_ATOM_ITERM* tdc_memory_capture_pin(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* input) {
  return memory_clock_pin(atom, input->get_port_type());
}

const CDB_ATOM_ITERM* tdc_memory_launch_pin(const CDB_ATOM_NODE* atom) {
  // Every output launches from the clock of the read address port.
  return memory_clock_pin(atom, DB_READ_ADDRESS);
}

std::vector<TDC_DSP_STAGE> tdc_dsp_input_stages(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* input) {
  const CUT_MAC_UNIFIED_UTIL util;
  std::vector<TDC_DSP_STAGE> stages;
  // Levels are asked in the order 0, 1, 2 and unclocked levels are skipped, so the result can be
  // empty or have gaps, e.g. levels 0 and 2 only.
  for (int level : {0, 1, 2})
    if (const CDB_ATOM_ITERM* pin = mac_clock_pin(atom, util.get_input_port_clock(atom, input->get_port_type(), level)))
      stages.push_back({level, pin});
  return stages;
}

const CDB_ATOM_ITERM* tdc_dsp_output_pin(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* output) {
  return mac_clock_pin(atom, CUT_MAC_UNIFIED_UTIL().get_output_port_clock(atom, output->get_port_type()));
}

bool tdc_dsp_is_register_control(int port) { return port == DB_ENA || port == DB_ACLR; }
