/*
 * Default behaviour of the register-packing callbacks. The REPORTER slots write debug lines
 * through msg_local_debug, naming atoms by path and printing ports and status codes as integers.
 * The NETLIST_MODIFIER placement slots copy a model atom's placement location onto each new
 * register that has none. Both placement defaults return true even when a register stays unplaced.
 */
#include "regpack/regpack_callbacks.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "msg/msg.h"

namespace REGPACK {

namespace {

// Every message goes through this, so a null atom prints "(none)" instead of being dereferenced.
const char* name_of(const CDB_ATOM_NODE* atom) { return atom ? atom->get_string_hpath().c_str() : "(none)"; }

}  // namespace

void REPORTER::report_packing_failure_reason(CDB_ATOM_NODE* dsp, DB_OUTPUT_PORT_TYPE port, STATUS status) {
  // Port and status are cast to int for %d, so the printed status is the fixed STATUS code.
  msg_local_debug("REGPACK", 2, "DSP %s output %d not unpacked: status %d", name_of(dsp), static_cast<int>(port),
                  static_cast<int>(status));
}

void REPORTER::report_packing_failure_reason(CDB_ATOM_NODE* dsp, DB_INPUT_PORT_TYPE port, STATUS status) {
  msg_local_debug("REGPACK", 2, "DSP %s input %d not unpacked: status %d", name_of(dsp), static_cast<int>(port),
                  static_cast<int>(status));
}

void REPORTER::report_atom_about_to_be_deleted(CDB_ATOM_NODE* atom) {
  msg_local_debug("REGPACK", 2, "Deleting %s", name_of(atom));
}

// Prints nothing, for single atoms here and for batches in report_modified_atoms.
void REPORTER::report_modified_atom(CDB_ATOM_NODE*) {}

void REPORTER::report_duplicated_register(CDB_ATOM_NODE* atom) {
  msg_local_debug("REGPACK", 2, "Duplicated register %s", name_of(atom));
}

void REPORTER::report_packed_register(CDB_ATOM_NODE* dsp, DB_OUTPUT_PORT_TYPE port, CDB_ATOM_NODE* reg) {
  msg_local_debug("REGPACK", 2, "Register %s behind output %d of %s", name_of(reg), static_cast<int>(port),
                  name_of(dsp));
}

void REPORTER::report_packed_register(CDB_ATOM_NODE* dsp, DB_INPUT_PORT_TYPE port, CDB_ATOM_NODE* reg) {
  msg_local_debug("REGPACK", 2, "Register %s in front of input %d of %s", name_of(reg), static_cast<int>(port),
                  name_of(dsp));
}

void REPORTER::report_modified_atoms(const std::vector<CDB_ATOM_NODE*>&) {}

namespace {

// Gives `reg` the BLE position of `model` when it has none; before
// placement (an unplaced model) the register stays unplaced too.
void place_at(CDB_ATOM_NODE* reg, const CDB_ATOM_NODE* model) {
  // -1 marks an unknown coordinate. Both checks require non-negative x and y, so a query that
  // succeeds with a negative coordinate still counts as unplaced.
  int x = -1, y = -1;
  // A register that already has a position keeps it.
  if (reg->get_eplace_location(x, y) && x >= 0 && y >= 0) return;
  // The model's position is copied only when the model is placed; otherwise the register is left
  // as it is.
  if (model && model->get_eplace_location(x, y) && x >= 0 && y >= 0) reg->set_eplace_location(x, y);
}

}  // namespace

bool NETLIST_MODIFIER::place_input_ffs(const std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_ITERM*>>& ffs,
                                       const std::vector<CDB_ATOM_ITERM*>&) {
  // The model is the node that owns the DSP input terminal; a null terminal passes a null model
  // and leaves the register unchanged.
  for (const auto& [reg, iterm] : ffs) place_at(reg, iterm ? iterm->get_my_node() : nullptr);
  return true;
}

bool NETLIST_MODIFIER::place_output_ffs(const std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_OTERM*>>& ffs,
                                        const std::vector<CDB_ATOM_ITERM*>&) {
  // As for inputs, with the node owning the DSP output terminal as the model.
  for (const auto& [reg, oterm] : ffs) place_at(reg, oterm ? oterm->get_my_node() : nullptr);
  return true;
}

}  // namespace REGPACK
