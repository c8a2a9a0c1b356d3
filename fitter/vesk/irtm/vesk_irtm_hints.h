// IRTM_HINT_RECORDER: which in-routing moves crossed which LUTs, kept for the
// fitter's formal verification. Moves record as they are built; an undone
// move's records are rolled back, and after each domain the committed
// crossings go to the verification-hint manager, each once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
namespace FITTER::FFV {
class FITTER_SUBSTAGE_VERIFIER;
class RTM_FV_HINT_MANAGER;
}  // namespace FITTER::FFV

class IRTM_HINT_RECORDER {
 public:
  // Active when finalize_rtm_verification is on and the hint manager is there.
  IRTM_HINT_RECORDER();
  ~IRTM_HINT_RECORDER();
  IRTM_HINT_RECORDER(const IRTM_HINT_RECORDER&) = delete;
  IRTM_HINT_RECORDER& operator=(const IRTM_HINT_RECORDER&) = delete;

  bool is_active() const { return m_hint_mgr != nullptr; }

  void record_created_atom(const CDB_ATOM_NODE* atom);
  // +1 per LUT for a forward move, -1 (and its loads as golden points) for a
  // backward one.
  void record_luts_crossed(const std::vector<CDB_ATOM_NODE*>& luts, bool forward);
  void record_lut_sinks(const CDB_ATOM_OTERM* output, int count);
  // Links an in-routing register taken away with the in-routing registers next to it.
  void record_moved_register(const CDB_ATOM_NODE* reg, bool forward);

  // Runs the undo log, newest first.
  void rollback();
  // Keeps what the committed moves recorded.
  void commit() { m_undo_log.clear(); }
  // Hands the committed crossings to the hint manager and forgets them, so
  // each is written once.
  void write_retiming_hints();
  // The registers the output feeds, through bypassed registers and LUTs the
  // retimer made.
  void collect_forward_registers(const CDB_ATOM_OTERM* output, std::vector<std::string>& out) const;

 private:
  struct CROSSING {
    int count = 0;
    int seq = 0;
  };
  struct GOLDEN_POINT {
    std::string name;
    unsigned atom_id;
  };
  using LEVEL = std::pair<const CDB_ATOM_OTERM*, int>;

  void log_undo(std::function<void()> undo) { m_undo_log.push_back(std::move(undo)); }

  std::map<const CDB_ATOM_OTERM*, CROSSING> m_hint_map;
  int m_next_seq = 0;
  std::map<LEVEL, std::vector<GOLDEN_POINT>> m_golden_points;
  std::set<std::string> m_created_names;
  std::multimap<std::string, std::string> m_name_links;
  std::vector<std::function<void()>> m_undo_log;
  std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER> m_hint_mgr;
  std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> m_verifier;
};
