/*
 * Records each formal-verification call in a process-wide log instead of checking anything. Every
 * verifier scope and hint-manager method appends an FFV_CALL, holding the call name, texts, object
 * pointers and numbers, to a static state. host_test reads that log back, clears it and can switch
 * hints off. The reset hook restores an empty log with hints on. Each get_instance returns its one
 * shared manager only while hints are on.
 */
#include "ffv/ffv.h"

#include "host_test/ffv_log.h"
#include "host_test/host_test.h"

namespace {

struct FFV_STATE {
  std::vector<host_test::FFV_CALL> calls;
  // Starts true, so the managers are handed out until a test switches hints off.
  bool hints_on = true;
};

FFV_STATE& state() {
  static FFV_STATE s;
  return s;
}

// Replacing the whole state both empties the log and turns hints back on.
const host_test::RESET_HOOK reset_ffv([] { state() = FFV_STATE{}; });

void log(std::string call, std::vector<std::string> texts, std::vector<const void*> objects,
         std::vector<long> numbers = {}) {
  // Each entry keeps its arguments in separate vectors for texts, object pointers and numbers, and
  // numbers default to empty.
  state().calls.push_back({std::move(call), std::move(texts), std::move(objects), std::move(numbers)});
}

}  // namespace

namespace host_test {
const std::vector<FFV_CALL>& ffv_calls() { return state().calls; }
void clear_ffv_calls() { state().calls.clear(); }
void set_ffv_hints_on(bool on) { state().hints_on = on; }
}  // namespace host_test

namespace FITTER::FFV {

FITTER_SUBSTAGE_VERIFIER::FITTER_SUBSTAGE_VERIFIER(const char* name, const std::string& stage,
                                                   int level)
    : m_name(name) {
  // The begin entry carries the name and stage as texts and the level as a number. The destructor
  // logs "end" with the name only, so nested scopes log their ends in reverse order.
  log("begin", {m_name, stage}, {}, {level});
}

FITTER_SUBSTAGE_VERIFIER::~FITTER_SUBSTAGE_VERIFIER() { log("end", {m_name}, {}); }

std::shared_ptr<RTM_FV_HINT_MANAGER> RTM_FV_HINT_MANAGER::get_instance() {
  // Created once and never destroyed. Returning null while hints are off leaves it alive, so
  // turning hints back on yields the same pointer.
  static const auto manager = std::make_shared<RTM_FV_HINT_MANAGER>();
  return state().hints_on ? manager : nullptr;
}

// Reads the live flag, so a manager obtained earlier reports off after hints are switched off.
bool RTM_FV_HINT_MANAGER::is_on() const { return state().hints_on; }
void RTM_FV_HINT_MANAGER::clear_pending_info() { log("clear_pending_info", {}, {}); }
void RTM_FV_HINT_MANAGER::validate_pending_rtm_luts() { log("validate_pending_rtm_luts", {}, {}); }
void RTM_FV_HINT_MANAGER::validate_hint_with_key(const CDB_ATOM_OTERM* key) {
  log("validate_hint_with_key", {}, {key});
}
void RTM_FV_HINT_MANAGER::validate_pending_hint_inversions() {
  log("validate_pending_hint_inversions", {}, {});
}
void RTM_FV_HINT_MANAGER::commit_demux_ffs() { log("commit_demux_ffs", {}, {}); }
void RTM_FV_HINT_MANAGER::add_rtm_created_reg_name(const std::string& name) {
  log("add_rtm_created_reg_name", {name}, {});
}
void RTM_FV_HINT_MANAGER::update_demux_ff_orig_name(const std::vector<CDB_ATOM_NODE*>& drivers,
                                                    CDB_ATOM_NODE* reg) {
  // The drivers come first in their given order and the register last.
  std::vector<const void*> objects(drivers.begin(), drivers.end());
  objects.push_back(reg);
  log("update_demux_ff_orig_name", {}, std::move(objects));
}
void RTM_FV_HINT_MANAGER::update_demux_ff_orig_name(CDB_ATOM_NODE* original, CDB_ATOM_NODE* reg) {
  log("update_demux_ff_orig_name", {}, {original, reg});
}
void RTM_FV_HINT_MANAGER::update_demux_ff_driver(const CDB_ATOM_OTERM* oterm,
                                                 const CDB_ATOM_OTERM* source) {
  log("update_demux_ff_driver", {}, {oterm, source});
}
void RTM_FV_HINT_MANAGER::make_pending_fwd_move(const std::string& lut_name, bool inverted) {
  // The bool is stored as the number 0 or 1.
  log("make_pending_fwd_move", {lut_name}, {}, {inverted});
}
void RTM_FV_HINT_MANAGER::make_pending_bwd_move(const std::string& cell_name, CDB_ATOM_NODE* reg) {
  log("make_pending_bwd_move", {cell_name}, {reg});
}
void RTM_FV_HINT_MANAGER::make_pending_bwd_move(const std::string& cell_name,
                                                const std::string& reg_name) {
  log("make_pending_bwd_move", {cell_name, reg_name}, {});
}
void RTM_FV_HINT_MANAGER::add_pending_merge_driver(const CDB_ATOM_OTERM* driver) {
  log("add_pending_merge_driver", {}, {driver});
}
void RTM_FV_HINT_MANAGER::make_pending_demux_lut(CDB_ATOM_NODE* lut, const char* merged_name,
                                                 bool inverted) {
  // A null merged_name logs no text at all, so an empty texts vector marks the case with no merged
  // driver.
  log("make_pending_demux_lut", merged_name ? std::vector<std::string>{merged_name}
                                            : std::vector<std::string>{},
      {lut}, {inverted});
}
void RTM_FV_HINT_MANAGER::make_pending_demux_ff(CDB_ATOM_NODE* reg, const CDB_ATOM_OTERM* source,
                                                int pin) {
  log("make_pending_demux_ff", {}, {reg, source}, {pin});
}
void RTM_FV_HINT_MANAGER::make_pending_hint_inversion(const std::string& name) {
  log("make_pending_hint_inversion", {name}, {});
}

std::shared_ptr<SHIFT_REGISTER_FV_HINT_MANAGER> SHIFT_REGISTER_FV_HINT_MANAGER::get_instance() {
  static const auto manager = std::make_shared<SHIFT_REGISTER_FV_HINT_MANAGER>();
  return state().hints_on ? manager : nullptr;
}

bool SHIFT_REGISTER_FV_HINT_MANAGER::is_on() const { return state().hints_on; }
void SHIFT_REGISTER_FV_HINT_MANAGER::add_hint(const std::string& path, const CDB_ATOM_OTERM* oterm,
                                              int bit, CDB_ATOM_NODE* tail_reg) {
  // The bit is logged as a number after the path text and the two objects.
  log("add_hint", {path}, {oterm, tail_reg}, {bit});
}

}  // namespace FITTER::FFV
