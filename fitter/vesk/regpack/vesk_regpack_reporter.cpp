/*
 * Records each DSP's unpacking outcome and feeds it to the shared register-packing report.
 * record_dsp_status keeps a state and a set of status codes per atom. add_details_cells turns
 * these into the Unpacked and Reason cells and counts unpacked blocks, and add_summary_rows prints
 * that count against the total. report_modified_atom marks edited atoms in the taint manager and
 * the modified set, but only when tracking is on.
 */
#include "regpack/vesk_regpack_reporter.h"

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "fitcc/fitcc_env.h"
#include "zcu/zcu_framework.h"
#include "rdb/rdb_report.h"
#include "tdc/tdc_taint.h"
#include "util/vesk_message.h"

// Notifies the netlist taint manager and adds the atom id to the set; a repeated id is absorbed by
// the set.
void vesk_regpack_mark_modified(ZTL_INT_SET_T<unsigned>& modified, const CDB_ATOM_NODE* atom) {
  tdc_get_atom_netlist_taint_manager()->indicate_that_atom_netlist_is_modified(atom->get_id());
  modified.insert(atom->get_id());
}

std::string vesk_regpack_status_text(int status) {
  // Indexed by status code; RDB_NONE entries yield no reason text.
  static const char* const texts[] = {
      RDB_NONE,
      "Better estimated timing",
      "Chain out accumulator used",
      "Chain out adder used",
      "DSP marked as don't touch",
      RDB_NONE,
      "High design fmax",
      "Input ports inconsistently registered",
      "Inverted inputs",
      "Multiple mismatched clears used",
      "Multiple mismatched clocks used",
      "Multiple mismatched clock enables used",
      "No clocks for DSP or design",
      "Nothing to unpack",
      "Output ports inconsistently registered",
      "Part of scan chain",
      "VCC input port",
      "Ports not connected to LUTs",
      "Pre-routed connections",
      "Unpacking disabled by user",
  };
  // Codes outside the table, such as -1, give RDB_UNKNOWN.
  if (status < 0 || status >= static_cast<int>(std::size(texts))) return RDB_UNKNOWN;
  return texts[status];
}

std::string vesk_regpack_reason_text(const std::set<int>& statuses) {
  std::string out;
  // std::set iterates in ascending order, so reasons appear in code order. Empty and RDB_NONE
  // texts are dropped, and the rest are joined with ", ".
  for (int status : statuses) {
    const std::string text = vesk_regpack_status_text(status);
    if (text.empty() || text == RDB_NONE) continue;
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

namespace VESK_RP {

REPORTER::REPORTER(FITCC_ENV* env, CUT_MAC_UNIFIED_UTIL* mac_util, ZTL_INT_SET_T<unsigned>* modified_atoms,
                   bool track_changes)
    : m_env(env), m_mac_util(mac_util), m_modified_atoms(modified_atoms), m_track_changes(track_changes) {}

REPORTER::~REPORTER() = default;

void REPORTER::report_modified_atom(CDB_ATOM_NODE* atom) {
  if (m_track_changes && atom && m_modified_atoms) vesk_regpack_mark_modified(*m_modified_atoms, atom);
}

void REPORTER::report_modified_atoms(const std::vector<CDB_ATOM_NODE*>& atoms) {
  for (CDB_ATOM_NODE* atom : atoms) report_modified_atom(atom);
}

// The first call sets state and statuses. In state 0, only later calls with failed 0 add statuses.
// In state 1, a call with failed 1 adds its status, and any other value replaces both state and
// statuses. Example: (1,s3) then (0,s5) gives state 0 with {s5}, and a later (1,s7) is ignored.
// Other states are internal errors.
void REPORTER::record_dsp_status(const CDB_ATOM_NODE* atom, int failed, int status) {
  auto [it, created] = m_status.try_emplace(atom);
  STATUS& record = it->second;
  if (created) {
    record.state = failed;
    record.statuses = {status};
    return;
  }
  if (record.state == 0) {
    if (failed == 0) record.statuses.insert(status);
  } else if (record.state == 1) {
    if (failed != 1) {
      record.state = failed;
      record.statuses = {status};
    } else {
      record.statuses.insert(status);
    }
  } else {
    MSG_INTERNAL_ERROR::report("Bad state", "VESK", __FILE__, __LINE__);
  }
}

const REPORTER::STATUS* REPORTER::find_status(const CDB_ATOM_NODE* atom) const {
  auto it = m_status.find(atom);
  return it == m_status.end() ? nullptr : &it->second;
}

RDB_FOLDER* REPORTER::get_results_folder() {
  RDB_REPORT* report = m_env->get_cmp()->get_report();
  VESK_ASSERT(report != nullptr);
  return rdb_get_folder_by_name(report->get_current_folder(), RDB_PHYSICAL_SYNTH_OPTIMIZATIONS, true);
}

std::string REPORTER::get_details_table_name() { return RDB_TBLE_INT_DSP_REGPACK_DETAILS; }

std::string REPORTER::get_summary_table_name() { return RDB_TBLE_INT_DSP_REGPACK_SUMMARY; }

void REPORTER::add_details_column_headers(std::vector<std::string>& headers) {
  headers.emplace_back("Unpacked");
  headers.emplace_back("Reason");
}

void REPORTER::add_details_cells(CDB_ATOM_NODE* atom, int, std::vector<std::string>& cells) {
  const STATUS* record = find_status(atom);
  if (!record) {
    cells.emplace_back(RDB_NONE);
    cells.emplace_back(RDB_NONE);
    return;
  }
  // m_unpacked grows once per detail row in state 0, so it is only correct if it was reset before
  // the rows are built.
  if (record->state == 0) ++m_unpacked;
  cells.emplace_back(record->state == 0 ? RDB_YES : RDB_NONE);
  cells.emplace_back(vesk_regpack_reason_text(record->statuses));
}

void REPORTER::add_summary_rows(int total, std::vector<std::vector<std::string>>& rows) {
  // An empty row separates this entry from the summary rows before it.
  rows.push_back({"", ""});
  rows.push_back({"Unpacked fixed point DSP blocks", REGPACK::create_usage_string(m_unpacked, total)});
}

}  // namespace VESK_RP

bool vesk_regpack_print_report(VESK_RP::REPORTER& reporter) {
  // The report is on unless the option is turned off. The count is reset here because
  // add_details_cells builds it during printing.
  if (!cfg_is_on("vesk_regpack_report", true)) return false;
  reporter.m_unpacked = 0;
  return REGPACK::print_dsp_report(reporter.m_env->get_atom_netlist(), reporter.m_mac_util, &reporter);
}
