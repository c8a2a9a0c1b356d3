/*
 * Builds and prices sum-of-products covers of an interval of functions held as two BDD bounds.
 * isop recurses on the top variable and stores each result in a fixed-size table slot, so a
 * repeated interval is answered without recursion. The caller sets the bounds, then calls
 * cover_interval, which sets the baseline literal count that literal_gain subtracts from.
 * literal_gain prices a candidate on truth tables and falls back to the BDD recursion when the
 * tables cannot hold the signals. divide commits a candidate: it adds the new variable, drops
 * support variables the interval can do without, and recovers.
 */
#include "resyn/vesk_divisor.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

// The table starts as TABLE_SLOTS empty pointers, and an entry is allocated the first time its
// slot is used.
VESK_DIVISOR::VESK_DIVISOR(BDD_ZBDD_MGR* mgr)
    : m_isop_table(TABLE_SLOTS), m_mgr(mgr), m_state(std::make_unique<VESK_DIV_STATE>()) {}

VESK_DIVISOR::~VESK_DIVISOR() = default;

// The key is 97 * lower id XOR upper id, modulo TABLE_SLOTS. For ids 2 and 5: 194 ^ 5 = 199, so
// the slot is 199. Two intervals that land in one slot overwrite each other.
int VESK_DIVISOR::slot_of(const BDD_ZBDD& lower, const BDD_ZBDD& upper) {
  const uint64_t key = (uint64_t{97} * static_cast<uint32_t>(lower.id())) ^ static_cast<uint32_t>(upper.id());
  return static_cast<int>(key % TABLE_SLOTS);
}

BDD_ZBDD VESK_DIVISOR::isop(BDD_ZBDD lower, BDD_ZBDD upper, int& cubes, int& literals) {
  std::unique_ptr<VESK_ISOP_ENTRY>& slot = m_isop_table[slot_of(lower, upper)];
  if (!slot) slot = std::make_unique<VESK_ISOP_ENTRY>();
  VESK_ISOP_ENTRY& entry = *slot;  // stays put while the recursion fills other slots
  ++m_lookups;
  // A null manager marks a slot never written. Both bounds must match for a hit.
  if (entry.m_lower.manager() && entry.m_lower == lower && entry.m_upper == upper) {
    ++m_hits;
    cubes = entry.m_cubes;
    literals = entry.m_literals;
    return entry.m_cover;
  }
  BDD_ZBDD cover;
  // When the lower bound is false, the empty cover has 0 cubes. When the upper bound is true, the
  // constant true is 1 cube with no literals.
  if (lower == m_mgr->false_bdd()) {
    cover = lower;
    cubes = 0;
    literals = 0;
  } else if (upper == m_mgr->true_bdd()) {
    cover = upper;
    cubes = 1;
    literals = 0;
  } else {
    // Split on the top variable of the two bounds.
    int x;
    BDD_ZBDD l0 = lower, l1 = lower, u0 = upper, u1 = upper;
    // The bound whose top variable has the smaller level is split into its cofactors, and the
    // other bound is used for both sides. When the levels are equal, both bounds are split.
    if (lower.level() <= upper.level()) {
      x = lower.variable();
      l0 = lower.low_child();
      l1 = lower.high_child();
    } else {
      x = upper.variable();
    }
    if (upper.level() <= lower.level()) {
      u0 = upper.low_child();
      u1 = upper.high_child();
    }
    const BDD_ZBDD f = l0 | l1;
    const BDD_ZBDD e = u0 & u1;
    // f must be covered whatever x is, and e may be covered whatever x is. When f implies e, the
    // interval [f, e] has a cover.
    if (e == (f | e)) {
      cover = isop(f, e, cubes, literals);  // x is not needed
    } else {
      int p0 = 0, q0 = 0, p1 = 0, q1 = 0;
      // Otherwise, each cofactor interval is covered separately, and the two covers are joined
      // with ite(x, g, h).
      const BDD_ZBDD h = isop(l0, u0, p0, q0);
      const BDD_ZBDD g = isop(l1, u1, p1, q1);
      cover = m_mgr->ithvar(x).Ite(g, h);
      cubes = p0 + p1;
      // A side contained in the other needs no literal of x.
      const int extra = (h | g) == h ? p0 : (h | g) == g ? p1 : p0 + p1;
      // Example: with p0 = 2, p1 = 3 and neither cover containing the other, extra is 5. With q0 =
      // 4 and q1 = 6, literals is 15.
      literals = q0 + q1 + extra;
    }
  }
  // Overwrites the slot's earlier interval with this one.
  entry.m_lower = lower;
  entry.m_upper = upper;
  entry.m_cover = cover;
  entry.m_cubes = cubes;
  entry.m_literals = literals;
  return cover;
}

// Inside the interval, only points where y equals d are constrained, and points where they differ
// may take any value. The gain is the cover's current literals minus the new count; for example,
// 10 - 7 = 3.
int VESK_DIVISOR::literal_gain(const BDD_ZBDD& d, int y, int* cover_support_size) {
  int literals = 0;
  if (!table_literals(d, y, literals, cover_support_size)) {
    const BDD_ZBDD var = m_mgr->ithvar(y);
    const BDD_ZBDD low = m_state->m_low & !(var ^ d);
    const BDD_ZBDD up = m_state->m_up | (var ^ d);
    int cubes = 0;
    const BDD_ZBDD cover = isop(low, up, cubes, literals);
    if (cover_support_size) *cover_support_size = cover.support_size();
  }
  return m_state->m_literals - literals;
}

bool VESK_DIVISOR::table_literals(const BDD_ZBDD& d, int y, int& literals, int* cover_support_size) {
  TABLE_PRICING& p = m_pricing;
  // The bounds' support is kept and the bound tables stay valid until the bounds change.
  if (!p.m_low.manager() || p.m_low != m_state->m_low || p.m_up != m_state->m_up) {
    p.m_low = m_state->m_low;
    p.m_up = m_state->m_up;
    std::vector<int> low_support, up_support;
    p.m_low.build_support(low_support);
    p.m_up.build_support(up_support);
    p.m_support.clear();
    std::set_union(low_support.begin(), low_support.end(), up_support.begin(), up_support.end(),
                   std::back_inserter(p.m_support));
    p.m_bound_tables = false;
  }
  // The interval's signals: the bounds', the divisor's and y.
  std::vector<int> signals;
  d.build_support(signals);
  signals.push_back(y);
  signals.insert(signals.end(), p.m_support.begin(), p.m_support.end());
  std::sort(signals.begin(), signals.end());
  signals.erase(std::unique(signals.begin(), signals.end()), signals.end());
  // The tables are rebuilt when the signal set changes. When m_truth cannot take the signals, this
  // returns false and literal_gain falls back to the BDDs.
  if (!p.m_bound_tables || signals != m_truth.signals()) {
    p.m_bound_tables = m_truth.set_signals(signals);
    if (!p.m_bound_tables) return false;
    m_truth.table_of(p.m_low, p.m_low_table);
    m_truth.table_of(p.m_up, p.m_up_table);
  }
  m_truth.table_of(d, p.m_divisor);
  m_truth.signal_table(y, p.m_variable);
  const size_t words = p.m_divisor.size();
  p.m_lower.resize(words);
  p.m_upper.resize(words);
  for (size_t w = 0; w < words; ++w) {
    // Word by word, this builds the same interval as literal_gain's BDD form: a bit where y
    // differs from d is dropped from the lower bound and added to the upper bound.
    const uint64_t differ = p.m_variable[w] ^ p.m_divisor[w];
    p.m_lower[w] = p.m_low_table[w] & ~differ;
    p.m_upper[w] = p.m_up_table[w] | differ;
  }
  int cubes = 0;
  m_truth.cover(p.m_lower, p.m_upper, p.m_cover, cubes, literals);
  if (cover_support_size) *cover_support_size = m_truth.support_size(p.m_cover);
  return true;
}

void VESK_DIVISOR::divide(const BDD_ZBDD& d, int y) {
  const BDD_ZBDD var = m_mgr->ithvar(y);
  BDD_ZBDD f = m_state->m_low & !(var ^ d);
  BDD_ZBDD e = m_state->m_up | (var ^ d);
  // Walks the old cover's support, because set_cover replaces it only afterwards. A variable is
  // dropped when, after it is quantified out of both bounds, the lower bound still implies the
  // upper one. Earlier drops shape the later tests.
  for (int x : m_state->m_support) {
    const BDD_ZBDD cube = m_mgr->ithvar(x);
    const BDD_ZBDD without_low = f.Exist(cube);
    const BDD_ZBDD without_up = e.ForAll(cube);
    if (without_up == (without_low | without_up)) {
      f = without_low;
      e = without_up;
    }
  }
  set_cover(f, e);
  const int nodes = std::max(f.size(), e.size());
  m_peak_bound_nodes = std::max(m_peak_bound_nodes, nodes);
  // When a bound reaches COLLAPSE_NODES, the interval becomes [cover, cover], and the freedom it
  // had is lost.
  if (nodes >= COLLAPSE_NODES) {
    m_state->m_low = m_state->m_cover;
    m_state->m_up = m_state->m_cover;
  } else {
    m_state->m_low = f;
    m_state->m_up = e;
  }
}

// Sets no cover; cover_interval must follow before literal_gain.
void VESK_DIVISOR::set_bounds(const BDD_ZBDD& f) {
  m_state->m_low = f;
  m_state->m_up = f;
}

void VESK_DIVISOR::cover_interval() { set_cover(m_state->m_low, m_state->m_up); }

// Replaces the state's literal count, which is literal_gain's baseline, along with the cover's
// support.
void VESK_DIVISOR::set_cover(const BDD_ZBDD& low, const BDD_ZBDD& up) {
  int cubes = 0;
  m_state->m_cover = isop(low, up, cubes, m_state->m_literals);
  m_state->m_support.clear();
  m_state->m_cover.build_support(m_state->m_support);
}
