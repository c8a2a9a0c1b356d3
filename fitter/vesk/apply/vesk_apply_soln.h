// The solution framework every trick is written against: a generator stands
// for one trick of a trick list and proposes candidate changes (solutions)
// for a driver, which the apply engine tries one by one, keeping or undoing
// each.
#pragma once

#include <vector>

#include "apply/vesk_apply_driver.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class VESK_APPLY;
class VESK_APPLY_SOLN;

// What a solution is; one value per solution class.
enum class VESK_SOLN_KIND : int {
  BYPASS_REMOVE = 1,
  PR_MDUP = 2,
  PR_VIMO_DUP = 3,
  PR_VIMO_MOVE = 4,
  PR_REG_DUP = 5,
  INCR_ROUTE = 6,
  REROUTE_AND_RESCHEDULE_LAB_VIMO_BACKWARD = 7,
  RESCHEDULE_VIMO_BACKWARD = 8,
  RESCHEDULE_VIMO_FORWARD = 9,
  RESCHEDULE_ALM_FF_FORWARD = 10,
  ROTATE_AND_REROUTE = 11,
  RESYN_AND_REROUTE = 12,
  CHANGE_DRIVER = 13,
  PR_ALM_ROT = 14,
  SKEW_OPT = 15,
  BDUP = 16,
  DUP = 17,
  MOVE = 18,
  SOLN = 19,
  DSP_UNPACK = 20,
  ROLL = 21,
};

class VESK_SOLN_GENERATOR {
 public:
  VESK_SOLN_GENERATOR() = default;
  virtual ~VESK_SOLN_GENERATOR() = default;
  VESK_SOLN_GENERATOR(const VESK_SOLN_GENERATOR&) = delete;
  VESK_SOLN_GENERATOR& operator=(const VESK_SOLN_GENERATOR&) = delete;

  // A solution that leaves its target's local WNS cost unchanged may pass.
  virtual bool accepts_local_tie() const { return false; }
  // The driver's atom is marked before its solution is tried (else only
  // after a rejected try).
  virtual bool marks_before_try() const { return true; }
  // A solution without local gain may pass by raising its target's margin.
  virtual bool accepts_min_margin_gain() const { return false; }
  // Appends new solutions for the driver; the engine fills their driver fields.
  virtual void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver,
                        std::vector<VESK_APPLY_SOLN*>& out) = 0;
  // A new driver for the pair, or null to decline it; the engine fills its fields.
  virtual VESK_APPLY_DRIVER* create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm,
                                           CDB_ATOM_ITERM* iterm);
  // At the end of a trick list: what the trick saw and made, where that tells
  // more than its try lines.
  virtual void print_summary() const {}

  // Options of the trick: the least gain in ps an accepted solution must add
  // to its target's margin ("-mi", below 1 none); false pools the solutions of
  // a sweep and tries them best first ("-bob"); the most sweeps of a pass that
  // may accept ("-ma", below 1 no limit).
  int m_mi = 0;
  bool m_not_bob = true;
  int m_ma = 0;
};

class VESK_APPLY_SOLN {
 public:
  VESK_APPLY_SOLN() = default;
  virtual ~VESK_APPLY_SOLN() = default;
  VESK_APPLY_SOLN(const VESK_APPLY_SOLN&) = delete;
  VESK_APPLY_SOLN& operator=(const VESK_APPLY_SOLN&) = delete;

  // Printed in the try lines; the engine prints nothing for "ROLL".
  virtual const char* name() const = 0;
  // The LAB the solution places logic into, legalised after it; -1 for none.
  virtual int target_lab() const { return -1; }
  // Signed area change; negative lets a solution pass the local test.
  virtual int area_cost() const { return 0; }
  // Estimated margin gain in ps.
  virtual int margin_gain() const { return 0; }
  // Further LABs the change modifies, each to be legal afterwards.
  virtual std::vector<int> touched_labs() const { return {}; }
  virtual VESK_SOLN_KIND kind() const = 0;
  // Makes the change through the modification context; false is a rejection.
  virtual bool implement() = 0;
  // After an accepted try, before the engine releases its marker.
  virtual void commit() {}

  CDB_ATOM_OTERM* m_oterm = nullptr;  // the driver's output
  CDB_ATOM_ITERM* m_iterm = nullptr;  // the target: its timing node is judged
  VESK_APPLY* m_engine = nullptr;
  int m_lab = -1;  // the source LAB: the driver atom's when generated
};
