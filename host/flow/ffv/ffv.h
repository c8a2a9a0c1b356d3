// Formal-verification support of the fitter: sub-stage verifier scopes and
// the hint managers through which physical synthesis reports retiming and
// shift-register changes. The stand-in records every call (host_test reads
// the log); it verifies nothing itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

namespace FITTER::FFV {

// A verification scope of one fitter sub-stage, from construction to
// destruction.
class FITTER_SUBSTAGE_VERIFIER {
 public:
  FITTER_SUBSTAGE_VERIFIER(const char* name, const std::string& stage, int level);
  ~FITTER_SUBSTAGE_VERIFIER();
  FITTER_SUBSTAGE_VERIFIER(const FITTER_SUBSTAGE_VERIFIER&) = delete;
  FITTER_SUBSTAGE_VERIFIER& operator=(const FITTER_SUBSTAGE_VERIFIER&) = delete;

 private:
  std::string m_name;
};

class RTM_FV_HINT_MANAGER {
 public:
  // The process's manager; null while hints are switched off.
  static std::shared_ptr<RTM_FV_HINT_MANAGER> get_instance();
  bool is_on() const;

  void clear_pending_info();
  void validate_pending_rtm_luts();
  void validate_hint_with_key(const CDB_ATOM_OTERM* key);
  void validate_pending_hint_inversions();
  void commit_demux_ffs();

  void add_rtm_created_reg_name(const std::string& name);
  void update_demux_ff_orig_name(const std::vector<CDB_ATOM_NODE*>& drivers, CDB_ATOM_NODE* reg);
  void update_demux_ff_orig_name(CDB_ATOM_NODE* original, CDB_ATOM_NODE* reg);
  void update_demux_ff_driver(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_OTERM* source);

  void make_pending_fwd_move(const std::string& lut_name, bool inverted);
  void make_pending_bwd_move(const std::string& cell_name, CDB_ATOM_NODE* reg);
  void make_pending_bwd_move(const std::string& cell_name, const std::string& reg_name);
  void add_pending_merge_driver(const CDB_ATOM_OTERM* driver);
  // `merged_name` null: no driver was merged.
  void make_pending_demux_lut(CDB_ATOM_NODE* lut, const char* merged_name, bool inverted);
  void make_pending_demux_ff(CDB_ATOM_NODE* reg, const CDB_ATOM_OTERM* source, int pin);
  void make_pending_hint_inversion(const std::string& name);
};

class SHIFT_REGISTER_FV_HINT_MANAGER {
 public:
  static std::shared_ptr<SHIFT_REGISTER_FV_HINT_MANAGER> get_instance();
  bool is_on() const;
  void add_hint(const std::string& path, const CDB_ATOM_OTERM* oterm, int bit,
                CDB_ATOM_NODE* tail_reg);
};

}  // namespace FITTER::FFV
