// The base of the solutions that run after routing. A try takes a
// change-manager checkpoint and the timing baselines (`begin_change`), edits
// through the change manager, then implements, re-times and compares
// (`implement_and_check`), going back to the checkpoint when the
// implementation fails or timing gets worse. The two scoped guards are the
// state every post-route try saves and puts back.
#pragma once

#include <cstdint>

#include "apply/vesk_apply_soln.h"
#include "apply/vesk_loop_guard.h"

struct VCM_IMPLEMENT_ARGS;
struct VCM_RESULT;
class VESK_TDB_API;

class VESK_APPLY_POST_ROUTE_SOLN : public VESK_APPLY_SOLN {
 public:
  // Implements the pending edits with `request`'s budgets (may be null),
  // re-times and compares with the baselines: the WNS cost may not fall, and
  // the hold slack (around `driver`'s reroute, or of the changed registers
  // without a driver) may not fall below its baseline. A degradation sets
  // its out flag when one is given and keeps the change; otherwise the
  // checkpoint is restored and the result is false. A change that closes a
  // combinational loop, or (family 28) makes a slot register that powers up
  // low, is restored whatever the flags. The disconnect flag is put back on
  // every path.
  virtual bool implement_and_check(CDB_ATOM_OTERM* driver, VCM_IMPLEMENT_ARGS* request, bool* setup_degraded,
                                   bool* hold_degraded);
  // Before the first edit of a try, with nothing pending: the checkpoint,
  // the baselines, and the disconnect flag saved and set to `disconnect_flag`.
  virtual void begin_change(CDB_ATOM_OTERM* driver, bool disconnect_flag);

  int m_start_wns_cost;     // the WNS cost at begin_change
  int m_start_hold_slack;   // the hold baseline, at most 0
  bool m_saved_disconnect_flag = false;
  int32_t m_checkpoint = 0;  // implemented batches since the engine's last clear
  VESK_LOOP_GUARD m_loops;   // the loops at begin_change

 protected:
  VESK_APPLY_POST_ROUTE_SOLN();
  // Restores m_checkpoint.
  void restore_checkpoint();
  // A register the batch created on a slot powers up low, which family 28
  // cannot hold (printed).
  bool makes_low_slot_register(const VCM_RESULT& result) const;
};

// Changed-register tracking for a scope: switched on when it is off, and
// off again at the end; tracking that was on stays on.
class VESK_FLOP_TRACKING_SCOPE {
 public:
  explicit VESK_FLOP_TRACKING_SCOPE(VESK_TDB_API* tdb);
  ~VESK_FLOP_TRACKING_SCOPE();
  VESK_FLOP_TRACKING_SCOPE(const VESK_FLOP_TRACKING_SCOPE&) = delete;
  VESK_FLOP_TRACKING_SCOPE& operator=(const VESK_FLOP_TRACKING_SCOPE&) = delete;

 private:
  VESK_TDB_API* m_tdb;
  bool m_switched_on;
};

// The modification context's disconnect flag set for a scope and put back
// at its end.
class VESK_DISCONNECT_FLAG_SCOPE {
 public:
  explicit VESK_DISCONNECT_FLAG_SCOPE(bool value);
  ~VESK_DISCONNECT_FLAG_SCOPE();
  VESK_DISCONNECT_FLAG_SCOPE(const VESK_DISCONNECT_FLAG_SCOPE&) = delete;
  VESK_DISCONNECT_FLAG_SCOPE& operator=(const VESK_DISCONNECT_FLAG_SCOPE&) = delete;
  bool saved() const { return m_saved; }

 private:
  bool m_saved;
};

// The output whose routed net reaches the driver's loads: for a register on
// a routing element (a location below -1), the route source of its data
// input; otherwise the driver itself.
CDB_ATOM_OTERM* vesk_resolve_route_source(CDB_ATOM_OTERM* driver);
