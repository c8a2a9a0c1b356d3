// VESK_TRUTH_COVER: the cover of an interval of functions, computed on truth
// tables. The divisor search prices every candidate divisor by the literals
// of a cover it then throws away; on BDDs each step of that recursion builds
// new functions (the unions of the cofactors and the implication test), and
// the node building was nearly all of a resynthesis candidate's time. Here
// the same recursion runs on tables over the interval's few signals, where a
// cofactor is a half of a table and every step is a loop over words, and
// gives the cover, cubes and literals of VESK_DIVISOR::isop.
//
// The signals are BDD variable indices in ascending order, the BDD order:
// the first signal is the most significant bit of a table's index, so the
// two cofactors by it are the table's two halves. A table of n signals has
// 2^n bits; up to six signals it is one word whose unused high bits stay 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bdd/bdd_zbdd.h"

class VESK_TRUTH_COVER {
 public:
  // Beyond this the tables (2^20 bits, 128 KB) would cost more than the BDDs.
  static constexpr int MAX_SIGNALS = 20;
  using TABLE = std::vector<uint64_t>;

  // The signals of the tables that follow, ascending. False, leaving no
  // signals, when there are more than MAX_SIGNALS.
  bool set_signals(const std::vector<int>& signals);
  const std::vector<int>& signals() const { return m_signals; }

  // The table of `f`, whose support lies in the signals.
  void table_of(const BDD_ZBDD& f, TABLE& out);
  // The table of the signal `index` itself.
  void signal_table(int index, TABLE& out) const;
  // The cover of [low, up] (low implies up) into `out`, with the cube and
  // literal counts of VESK_DIVISOR::isop on the same interval.
  void cover(const TABLE& low, const TABLE& up, TABLE& out, int& cubes, int& literals);
  // How many signals `t` depends on.
  int support_size(const TABLE& t) const;

 private:
  // Tables over the signals from position `k` on.
  int words_at(int k) const;
  int bits_at(int k) const;
  // `src`, a table over the signals from `from` on, as a table over the
  // signals from `to` <= `from` on (it depends on none of those between).
  void widen(const uint64_t* src, int from, int to, uint64_t* out) const;
  void fill(bool value, int k, uint64_t* out) const;
  // Offset in m_pool of the table of `f` over the signals from its top
  // variable on; shared nodes are converted once per table_of.
  size_t node_table(const BDD_ZBDD& f);
  // The recursion on tables of several words and on tables of one word.
  void cover_words(int words, const uint64_t* low, const uint64_t* up, uint64_t* out, int& cubes, int& literals);
  void cover_bits(int bits, uint64_t low, uint64_t up, uint64_t& out, int& cubes, int& literals) const;

  std::vector<int> m_signals;
  std::vector<int> m_position;  // by BDD variable index: position among the signals, -1 for none
  int m_words = 1;
  std::unordered_map<int, size_t> m_node_tables;  // node id -> offset in m_pool
  std::vector<uint64_t> m_pool;
  // By log2 of a half table's words: the union and intersection of the
  // cofactors on that level of the recursion.
  std::vector<std::vector<uint64_t>> m_scratch;
};
