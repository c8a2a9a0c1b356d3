// The base of every optimisation pass that a flow runs, and the protocol by
// which one pass is run: prelude, run, postlude.
#pragma once

#include "core/vesk_multithreading.h"
#include "sta/sta_types.h"

class VESK_FLOW;

enum class VESK_ALGORITHM_KIND : int {
  RETIME = 0,
  DISPATCH = 1,
  UNIT = 2,
  SHIFTREG = 3,
  REGPACK = 4,
  CONVEX_HULL = 5,
  QDUP = 6,
  SKEW_CORE = 8,  // the common skew base, never built alone
  GLOBAL_SKEW = 9,
  GREEDY_SKEW = 10,
  SKEW_BASED_RACAD = 11,
  SDUP = 12,
  HOLD_PATCH = 13,
  DUP_REWIRE = 15,
  LUT_ROT = 16,
  PR_RESYN = 17,
  PR_RMINV = 18,
  IRTM = 19,
  WIRELUT_REMOVAL = 20,
};
constexpr int VESK_ALGORITHM_KIND_COUNT = 21;

class VESK_ALGORITHM_BASE : public VESK_MULTITHREADING {
 public:
  // `name` is a static text; the disable list matches it. The all-domains key
  // (all words -1) stands for every clock domain.
  VESK_ALGORITHM_BASE(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain, const char* name);
  virtual ~VESK_ALGORITHM_BASE() = default;
  VESK_ALGORITHM_BASE(const VESK_ALGORITHM_BASE&) = delete;
  VESK_ALGORITHM_BASE& operator=(const VESK_ALGORITHM_BASE&) = delete;

  virtual VESK_ALGORITHM_KIND kind() const = 0;
  // Successes over tries of the retiming and skew steps; 0 for the others.
  virtual float success_rate() const { return 0.0f; }
  // False refuses the run.
  virtual bool prelude();
  virtual bool postlude();
  virtual bool run() = 0;

  // prelude, then run and postlude unless the prelude refused; true when the
  // prelude refused or both run and postlude succeeded.
  bool execute();

  VESK_FLOW* flow() const { return m_flow; }
  const TDC_INCR_WNS_DOMAIN& domain() const { return m_domain; }
  const char* name() const { return m_name; }

 protected:
  VESK_FLOW* m_flow;
  TDC_INCR_WNS_DOMAIN m_domain;
  const char* m_name;
};

// The skip line of the disable list.
void vesk_report_skipped_algorithm(const char* name, int index, int domain_word0,
                                   int domain_word1);
