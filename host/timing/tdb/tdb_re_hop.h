// Routing hops of the timing netlist: the routed path of each sink as a chain
// of hops (one per routing element) toward its source, and per corner the
// delays of each hop. The router fills them; timing reads them.
#pragma once

#include <unordered_map>
#include <vector>

#include "tdb/tdb_types.h"

// Four delays in seconds, in the order max_rise, max_fall, min_rise,
// min_fall; TDB_RE_HOP_UNSET where nothing is known.
constexpr float TDB_RE_HOP_UNSET = -3e38f;
struct TDB_RE_HOP {
  bool inverted = false;
  float delays[4] = {TDB_RE_HOP_UNSET, TDB_RE_HOP_UNSET, TDB_RE_HOP_UNSET, TDB_RE_HOP_UNSET};
};

class TDB_RE_HOP_MANAGER {
 public:
  static constexpr int INVALID_ID = -1;
  // A hop on routing element `gid` whose parent (toward the source) is
  // `parent` (INVALID_ID at the source); ids in creation order.
  int add_hop(int parent, unsigned gid);
  // The last hop of the iterm's routed path.
  void set_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm, int hop) { m_iterm_hops[iterm] = hop; }
  int get_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm) const;
  int get_parent(int hop) const;
  unsigned get_gid(int hop) const;
  int get_num_hops() const { return static_cast<int>(m_hops.size()); }
  void clear();

 private:
  struct HOP {
    int parent;
    unsigned gid;
  };
  std::vector<HOP> m_hops;
  std::unordered_map<const CDB_ATOM_ITERM*, int> m_iterm_hops;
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
