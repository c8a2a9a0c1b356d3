// The algorithms the strategy table can build. An algorithm subsystem joins
// the flows with one line here, for example
//   makers[int(VESK_ALGORITHM_KIND::RETIME)] = vesk_make_algorithm<VESK_RETIME>;
// Kinds without a line are left out of every list.
#include "core/vesk_flow.h"
#include "retime/vesk_retime.h"

#include "apply/vesk_dispatch.h"
#include "diag/vesk_unit.h"
#include "dup/vesk_convex_hull.h"
#include "irtm/vesk_irtm.h"
#include "lutopt/vesk_lut_rot.h"
#include "lutopt/vesk_pr_resyn.h"
#include "lutopt/vesk_pr_rminv.h"
#include "postroute/vesk_hold_patch.h"
#include "postroute/vesk_wirelut_removal.h"
#include "qdup/vesk_qdup.h"
#include "qdup/vesk_sdup.h"
#include "regpack/vesk_regpack.h"
#include "shiftreg/vesk_shiftreg.h"
#include "skew/vesk_skew_core.h"

// Returns the one table shared by the whole process. It is a function-local static filled once by
// the lambda on the first call, which C++11 makes thread-safe, and every caller, including one
// that writes into it through the returned reference, sees the same array.
std::array<VESK_ALGORITHM_MAKER, VESK_ALGORITHM_KIND_COUNT>& vesk_algorithm_makers() {
  static std::array<VESK_ALGORITHM_MAKER, VESK_ALGORITHM_KIND_COUNT> makers = [] {
    // Slots not assigned below stay empty std::function objects, so those kinds get no maker and
    // are never planned into a list.
    std::array<VESK_ALGORITHM_MAKER, VESK_ALGORITHM_KIND_COUNT> table;
    // The slot is the kind's enum value cast to int and must be below VESK_ALGORITHM_KIND_COUNT,
    // since std::array::operator[] does no bounds check.
    table[static_cast<int>(VESK_ALGORITHM_KIND::RETIME)] = vesk_make_algorithm<VESK_RETIME>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::SHIFTREG)] = vesk_make_algorithm<VESK_SHIFTREG>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::DISPATCH)] = vesk_make_algorithm<VESK_DISPATCH>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::CONVEX_HULL)] = vesk_make_algorithm<VESK_CONVEX_HULL>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::QDUP)] = vesk_make_algorithm<VESK_QDUP>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::SDUP)] = vesk_make_algorithm<VESK_SDUP>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::REGPACK)] = vesk_make_algorithm<VESK_REGPACK>;
    // This kind and the three skew kinds use makers of their own instead of vesk_make_algorithm,
    // so their classes need no (flow, domain) constructor; the makers' signatures must still match
    // VESK_ALGORITHM_MAKER.
    table[static_cast<int>(VESK_ALGORITHM_KIND::UNIT)] = vesk_make_unit;
    table[static_cast<int>(VESK_ALGORITHM_KIND::IRTM)] = vesk_make_algorithm<VESK_IRTM>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::WIRELUT_REMOVAL)] = vesk_make_algorithm<VESK_WIRELUT_REMOVAL>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::HOLD_PATCH)] = vesk_make_algorithm<VESK_HOLD_PATCH>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::LUT_ROT)] = vesk_make_algorithm<VESK_LUT_ROT>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::PR_RESYN)] = vesk_make_algorithm<VESK_PR_RESYN>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::PR_RMINV)] = vesk_make_algorithm<VESK_PR_RMINV>;
    table[static_cast<int>(VESK_ALGORITHM_KIND::GLOBAL_SKEW)] = vesk_make_global_skew;
    table[static_cast<int>(VESK_ALGORITHM_KIND::GREEDY_SKEW)] = vesk_make_greedy_skew;
    table[static_cast<int>(VESK_ALGORITHM_KIND::SKEW_BASED_RACAD)] = vesk_make_skew_based_racad;
    return table;
  }();
  return makers;
}
