// VESK_DIVISOR: the Boolean side of the resynthesis decomposition. It keeps
// the function being decomposed as an interval of functions (what must be
// covered, what may be covered) with its current sum-of-products cover, prices
// a candidate divisor by the literals its use as a new input saves, and
// re-expresses the interval with that new input.
//
// Covers come from a recursive irredundant cover of an interval, memoised in
// a direct-mapped table keyed by the two bounds' node ids. The literal gains
// of the divisor search need only the counts of covers that are thrown away:
// they run the same recursion on truth tables (VESK_TRUTH_COVER) while the
// interval has few enough signals. One divisor engine per candidate, on the
// candidate's BDD manager.
#pragma once

#include <memory>
#include <vector>

#include "bdd/bdd_zbdd.h"
#include "resyn/vesk_truth_cover.h"

// A slot never written holds nothing and answers no lookup (as a slot with
// the cover of [false, true] would answer only that interval).
struct VESK_ISOP_ENTRY {
  BDD_ZBDD m_lower;
  BDD_ZBDD m_upper;
  BDD_ZBDD m_cover;
  int m_literals = 0;
  int m_cubes = 0;
};

struct VESK_DIV_STATE {
  BDD_ZBDD m_low;    // must be covered
  BDD_ZBDD m_up;     // may be covered; m_low implies it
  BDD_ZBDD m_cover;  // m_low <= m_cover <= m_up
  std::vector<int> m_support;  // of m_cover
  int m_literals = 0;          // of m_cover
};

class VESK_DIVISOR {
 public:
  static constexpr int TABLE_SLOTS = 9973;
  // An interval whose bound reaches this many nodes continues from its cover.
  static constexpr int COLLAPSE_NODES = 256;

  explicit VESK_DIVISOR(BDD_ZBDD_MGR* mgr);
  ~VESK_DIVISOR();
  VESK_DIVISOR(const VESK_DIVISOR&) = delete;
  VESK_DIVISOR& operator=(const VESK_DIVISOR&) = delete;

  // A cover X with lower <= X <= upper, its cube and literal counts.
  BDD_ZBDD isop(BDD_ZBDD lower, BDD_ZBDD upper, int& cubes, int& literals);
  // Literals saved when a new variable `y` (unused so far) equal to `d` is an
  // input of the cover; with `cover_support_size`, the size of that cover's
  // support.
  int literal_gain(const BDD_ZBDD& d, int y, int* cover_support_size);
  // Re-expresses the interval with the new variable `y` = `d`.
  void divide(const BDD_ZBDD& d, int y);
  BDD_ZBDD cover() const { return m_state->m_cover; }

  // The interval [f, f].
  void set_bounds(const BDD_ZBDD& f);
  // The cover of the interval, its literals and support, into the state.
  void cover_interval();
  const VESK_DIV_STATE& state() const { return *m_state; }

  int m_lookups = 0;  // table lookups, for inspection
  int m_hits = 0;     // of them, answered by the table
  int m_peak_bound_nodes = 0;  // the largest bound a division left, for inspection

 private:
  // What the literal gains on truth tables keep between calls: the bounds'
  // tables over the signals of m_truth, and the tables of one call.
  struct TABLE_PRICING {
    BDD_ZBDD m_low, m_up;          // the bounds m_support and the bound tables are of
    std::vector<int> m_support;    // of the two bounds
    bool m_bound_tables = false;   // m_low_table and m_up_table are over m_truth's signals
    VESK_TRUTH_COVER::TABLE m_low_table, m_up_table;
    VESK_TRUTH_COVER::TABLE m_divisor, m_variable, m_lower, m_upper, m_cover;
  };

  static int slot_of(const BDD_ZBDD& lower, const BDD_ZBDD& upper);
  void set_cover(const BDD_ZBDD& low, const BDD_ZBDD& up);
  // The literals of the cover of literal_gain's interval, and its support
  // size when asked, on truth tables; false when the interval has more
  // signals than the tables take.
  bool table_literals(const BDD_ZBDD& d, int y, int& literals, int* cover_support_size);

  std::vector<std::unique_ptr<VESK_ISOP_ENTRY>> m_isop_table;  // made on first use
  BDD_ZBDD_MGR* m_mgr;  // the candidate's
  std::unique_ptr<VESK_DIV_STATE> m_state;
  VESK_TRUTH_COVER m_truth;
  TABLE_PRICING m_pricing;
};
