// Routing hops of the timing netlist: the routed path of each sink as a chain
// of hops (one per routing element) toward its source, and per corner the
// delays of each hop. Every net has a root hop on its driver's location,
// mapped to the driving oterm; every routed sink has its own chain, whose
// first hop sits on the sink atom's location and maps to the sink iterm, so
// chains of two sinks meet only at the root. The router fills them; timing
// reads them.
#pragma once

#include <unordered_map>
#include <vector>

#include "tdb/tdb_types.h"

class FIO_PATH;

// Four delays in seconds, in the order max_rise, max_fall, min_rise,
// min_fall; TDB_RE_HOP_UNSET where nothing is known. `inverted` swaps rise
// and fall for the hops toward the source (the stand-in's routing never
// inverts).
constexpr float TDB_RE_HOP_UNSET = -3e38f;
struct TDB_RE_HOP {
  bool inverted = false;
  float delays[4] = {TDB_RE_HOP_UNSET, TDB_RE_HOP_UNSET, TDB_RE_HOP_UNSET, TDB_RE_HOP_UNSET};
};

// The one conversion between the hop order (max_rise, max_fall, min_rise,
// min_fall) and the edge order (max_rise, min_rise, max_fall, min_fall).
TDB_4_DELAYS tdb_re_hop_to_edge_order(const float hop[4]);
void tdb_edge_to_re_hop_order(const TDB_4_DELAYS& edge, float hop[4]);

class TDB_RE_HOP_DELAYS;

class TDB_RE_HOP_MANAGER {
 public:
  static constexpr int INVALID_ID = -1;
  // A hop on routing element `gid` whose parent (toward the source) is
  // `parent` (INVALID_ID at the source); ids in creation order.
  int add_hop(int parent, unsigned gid);
  // The first hop of the iterm's routed path, and the root of the oterm's net.
  void set_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm, int hop);
  void set_re_hop_for_oterm(const CDB_ATOM_OTERM* oterm, int hop);
  int get_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm) const;
  int get_re_hop_for_oterm(const CDB_ATOM_OTERM* oterm) const;
  // The terminal a hop stands for; null for the hops between.
  const CDB_ATOM_ITERM* get_iterm_for_re_hop(int hop) const;
  const CDB_ATOM_OTERM* get_oterm_for_re_hop(int hop) const;
  int get_parent(int hop) const;
  unsigned get_gid(int hop) const;
  int get_num_hops() const { return static_cast<int>(m_hops.size()); }
  void clear();
  // Writes every net's root and each of its sinks' chains with the delays of
  // `delays` (ps). Level 1 lists the sinks, 2 also each hop. False when the
  // file cannot be written.
  bool dump(const FIO_PATH& path, const TDB_RE_HOP_DELAYS& delays, int level) const;

 private:
  struct HOP {
    int parent;
    unsigned gid;
  };
  std::vector<HOP> m_hops;
  std::unordered_map<const CDB_ATOM_ITERM*, int> m_iterm_hops;
  std::unordered_map<const CDB_ATOM_OTERM*, int> m_oterm_hops;
  std::unordered_map<int, const CDB_ATOM_ITERM*> m_hop_iterms;
  std::unordered_map<int, const CDB_ATOM_OTERM*> m_hop_oterms;
  std::vector<const CDB_ATOM_OTERM*> m_roots;  // in creation order, for the dump
};

// The hop delays of one corner, by hop id.
class TDB_RE_HOP_DELAYS {
 public:
  const TDB_RE_HOP& get_re_hop(int hop) const;
  void set_re_hop(int hop, const TDB_RE_HOP& delays);
  void clear() { m_hops.clear(); }

 private:
  std::vector<TDB_RE_HOP> m_hops;
};
