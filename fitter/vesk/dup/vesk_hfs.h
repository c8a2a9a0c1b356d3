// VESK_HFS: high-fanout splitting. Registers with very many loads (or loads
// spread over a wide box) get their loads carved into location clusters;
// each cluster goes to a copy of the register, which the move engine then
// tries to place better. A copy the engine does not accept is undone, and
// the register's splitting stops there.
#pragma once

#include <utility>
#include <vector>

class CDB_ATOM_OTERM;

// The per-instance fanout limit: 0 when option 552 is set on the output's
// instance (or, with `include_atom`, on the atom's); else option 526 of the
// output's instance, else (with `include_atom`) of the atom's; else 0.
int vesk_get_instance_max_fanout(const CDB_ATOM_OTERM* oterm, bool include_atom);

class VESK_HFS {
 public:
  using CANDIDATE = std::pair<CDB_ATOM_OTERM*, int>;  // driver output, fanout limit

  VESK_HFS();
  // Early: the stage before the late retiming; the margin gap is wider.
  void split_high_fanout(bool early);
  bool find_candidates(std::vector<CANDIDATE>& out, bool early);
  bool is_candidate(CDB_ATOM_OTERM* oterm) const;

  bool m_use_hfs;
  bool m_ignore_dont_touch;
  int m_max_fanout_bbox;
  int m_bbox_limit;
  int m_max_fanout;
  int m_verbose;
  bool m_any;
  int m_move;

 private:
  void split_one(const CANDIDATE& candidate);
};
