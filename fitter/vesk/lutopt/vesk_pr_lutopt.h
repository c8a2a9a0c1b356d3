// The post-route LUT passes' common driver: per clock domain whose WNS is
// negative, it selects the LUTs whose output slack is near the domain's
// worst, hands each to the subclass's operation, and keeps a change only
// when the LUT's slack improves, the changed registers keep the hold margin
// and the design's WNS cost does not fall. Every try goes through the change
// manager: a checkpoint before, a restore after a rejection.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "core/vesk_algorithm.h"
#include "zsym/zsym.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class TDB_NODE;
class VESK_TDB_API;

// One distinct input source of the LUT (or pair) being worked on, with the
// smallest slack of the inputs it drives there.
struct VESK_LUTOPT_SOURCE {
  CDB_ATOM_OTERM* source;
  int slack;
};

// Source codes of a LUT data port that has no source record.
constexpr int VESK_LUT_PORT_VCC = -1;   // tied to logic 1
constexpr int VESK_LUT_PORT_GND = -2;   // tied to logic 0
constexpr int VESK_LUT_PORT_OPEN = -3;  // not connected
constexpr int VESK_LUT_PORTS = 8;       // data ports A to H (types 12 to 19)

// A LUT's mask and, per data port, its source record index (or code above)
// and its programmable inversion.
struct VESK_LUT_INPUTS {
  uint64_t mask = 0;
  std::array<int, VESK_LUT_PORTS> source;
  std::array<bool, VESK_LUT_PORTS> inverted{};
  VESK_LUT_INPUTS() { source.fill(VESK_LUT_PORT_OPEN); }
  bool in_use(int port) const { return source[port] != VESK_LUT_PORT_OPEN; }
  // Ports G or H in use: the mask holds two halves selected by input 5.
  bool extended() const { return in_use(6) || in_use(7); }
  // The port with a source whose record has the smallest slack, the lowest
  // port on ties; -1 when no port has a source.
  int latest_port(const std::vector<VESK_LUTOPT_SOURCE>& sources) const;
};

// The settings every LUT pass reads when it is made.
struct VESK_LUTOPT_SETTINGS {
  int passes;
  int near_critical;  // ps above the domain WNS that still counts as critical
  int hold_margin;    // least worst hold slack of the changed registers
  int max_non_critical_ops;  // kept changes per pass that did not raise the domain WNS
  bool nonimprove_exit;      // stop after a pass that did not raise the domain WNS
  // "<prefix>_passes" and the like; the no-improvement switch under its own key.
  static VESK_LUTOPT_SETTINGS read(const char* prefix, int passes, int near_critical, int max_non_critical_ops,
                                   const char* nonimprove_key);
};

class VESK_PR_LUTOPT : public VESK_ALGORITHM_BASE {
 public:
  VESK_PR_LUTOPT(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain, const char* name,
                 const VESK_LUTOPT_SETTINGS& settings);

  // Nothing unless the key named as the pass is on (default: the families
  // with in-routing register slots); always true.
  bool run() override;
  // The pass loop over the domain, with the disconnect flag set throughout.
  bool run_passes();
  // One pass over the candidates below the threshold; the number of kept changes.
  int run_one_pass(int domain_wns);
  // After a successful implement: the output's slack rose above `before`,
  // hold holds, and the WNS cost is no lower than the best so far.
  bool check_improvement(CDB_ATOM_OTERM* output, int before);
  // Fills `inputs` from the LUT, appending its new sources to m_sources;
  // returns the seed chained with the atom id and the input slacks.
  unsigned collect_lut_inputs(CDB_ATOM_NODE* lut, VESK_LUT_INPUTS& inputs, unsigned seed);
  void print_lut(const char* label, const VESK_LUT_INPUTS& inputs) const;
  // The host's symbol of data port `port` (0 to 7).
  static ZSYM lut_port_symbol(int port);

  // The subclass's candidate filter and operation (true: a change was kept).
  virtual bool accept_node(CDB_ATOM_NODE* atom) = 0;
  virtual bool optimize_one(CDB_ATOM_OTERM* output) = 0;

  // Runs of this kind of pass in the process that reached the pass loop.
  int get_run_count() const;
  const VESK_LUTOPT_SETTINGS& settings() const { return m_settings; }
  void reset_stats() { m_tries = m_better = m_worse = m_fails = 0; }

  int m_best_wns_cost;
  std::vector<VESK_LUTOPT_SOURCE> m_sources;
  int m_tries = 0;    // implemented tries
  int m_better = 0;   // kept
  int m_worse = 0;    // implemented and undone by the acceptance test
  int m_fails = 0;    // not implemented by the change manager
  std::set<unsigned> m_tried;  // signatures tried without success

 protected:
  // The change manager's checkpoint; nothing may be pending.
  uint64_t take_checkpoint() const;
  // Implements the pending edits, judges them by `judged`'s slack against
  // `before` and keeps them, or goes back to `checkpoint` and reports when
  // `output`'s slack did not come back to `before`.
  bool implement_try(uint64_t checkpoint, CDB_ATOM_OTERM* judged, CDB_ATOM_OTERM* output, int before);
  // The slack of the output in the pass's domain.
  int output_slack(const CDB_ATOM_OTERM* output) const;
  // The start of a LUT operation: "entering <what> aid%u" and the output's
  // slack printed, the source list emptied; returns that slack.
  int enter_lut(const char* what, const CDB_ATOM_NODE* lut, const CDB_ATOM_OTERM* output);

  VESK_LUTOPT_SETTINGS m_settings;

 private:
  int& run_counter() const;
};

// The node's WNS word for the domain in its per-domain summary; 0x7fffffff
// for a null node or a domain it does not have.
int vesk_get_node_domain_slack(const VESK_TDB_API* tdb, TDB_NODE* node, const TDC_INCR_WNS_DOMAIN& domain);
// The common LUT filter of rotation and two-LUT resynthesis: a modifiable
// LUT whose inputs are all non-global data ports with modifiable sources and
// whose outputs are all combinational.
bool vesk_lutopt_accept_lut(const CDB_ATOM_NODE* atom);
// The design lets a LUT pass change the atom (its ALM-change rules).
bool vesk_lutopt_may_modify(CDB_ATOM_NODE* atom);
