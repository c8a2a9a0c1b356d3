// The register-packing engine's reporter and report customisation: which
// atoms the engine changed (for timing and port mapping), per DSP whether it
// was unpacked and why not, and the DSP unpacking table of the compile report.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "regpack/regpack_packer.h"
#include "ztl/ztl_int_set.h"

class CDB_ATOM_NODE;
class CUT_MAC_UNIFIED_UTIL;
class FITCC_ENV;

// Tells timing that the atom changed and adds it to `modified`.
void vesk_regpack_mark_modified(ZTL_INT_SET_T<unsigned>& modified, const CDB_ATOM_NODE* atom);
// The report text of an engine status.
std::string vesk_regpack_status_text(int status);
// The texts of the statuses in ascending order, those without one left out.
std::string vesk_regpack_reason_text(const std::set<int>& statuses);

namespace VESK_RP {
class REPORTER;
}
// Prints the engine's DSP report; false when `vesk_regpack_report` is off.
bool vesk_regpack_print_report(VESK_RP::REPORTER& reporter);

namespace VESK_RP {

class REPORTER : public REGPACK::REPORTER, public REGPACK::REPORT_CUSTOMIZATION {
 public:
  // With `track_changes` the atoms the engine reports as changed are tainted
  // for timing and added to `modified_atoms`.
  REPORTER(FITCC_ENV* env, CUT_MAC_UNIFIED_UTIL* mac_util, ZTL_INT_SET_T<unsigned>* modified_atoms,
           bool track_changes);
  ~REPORTER() override;

  void report_modified_atom(CDB_ATOM_NODE* atom) override;
  void report_modified_atoms(const std::vector<CDB_ATOM_NODE*>& atoms) override;

  RDB_FOLDER* get_results_folder() override;
  std::string get_details_table_name() override;
  std::string get_summary_table_name() override;
  void add_details_column_headers(std::vector<std::string>& headers) override;
  void add_details_cells(CDB_ATOM_NODE* atom, int unused, std::vector<std::string>& cells) override;
  void add_summary_rows(int total, std::vector<std::vector<std::string>>& rows) override;

  // failed: 0 unpacked, 1 not. A success overrides earlier failures, a
  // failure never overrides a success, and failure reasons accumulate.
  void record_dsp_status(const CDB_ATOM_NODE* atom, int failed, int status);
  struct STATUS {
    int state = 1;
    std::set<int> statuses;
  };
  const STATUS* find_status(const CDB_ATOM_NODE* atom) const;

 private:
  friend bool ::vesk_regpack_print_report(REPORTER& reporter);

  FITCC_ENV* m_env;
  CUT_MAC_UNIFIED_UTIL* m_mac_util;
  ZTL_INT_SET_T<unsigned>* m_modified_atoms;
  bool m_track_changes;
  std::unordered_map<const CDB_ATOM_NODE*, STATUS> m_status;
  int m_unpacked = 0;
};

}  // namespace VESK_RP
