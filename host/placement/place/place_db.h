// The placement database: which atom occupies which place block (gid), with
// the location queries of the placed design. The gid itself lives on the atom
// (CDB_ATOM_NODE::get_location_index); this database indexes it both ways.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;

// get_atoms_at's filter that lets every atom through.
constexpr int PLACE_DB_ANY_ATOM = 2;

class PLACE_DB {
 public:
  // Without routing information, gids of routing elements (in-routing
  // register slots) are taken on trust and have no (x, y).
  PLACE_DB(CDB_ATOM_NETLIST* netlist, const DYGR_PLACE_INFO* place_info,
           const DYGR_ROUTE_INFO* route_info = nullptr);
  ~PLACE_DB();
  PLACE_DB(const PLACE_DB&) = delete;
  PLACE_DB& operator=(const PLACE_DB&) = delete;

  // The database of the loaded design; null when none.
  static PLACE_DB* get();
  // Makes `db` the current database (the loader's call); null ends it.
  static void set_current(std::unique_ptr<PLACE_DB> db);

  // Re-reads every atom's gid from the netlist. The rebuild is always full,
  // so an incremental request gets the same answer.
  void update(bool incremental);

  // Moves the atom to `gid` (-1 unplaces it) and writes the gid on the atom.
  // `element` -1 takes the block's (or routing element's) own kind. Refused
  // (false, nothing changes) for an unknown gid, or with `exclusive` for a
  // location another atom holds.
  bool place_atom(CDB_ATOM_NODE* atom, unsigned gid, int element, bool exclusive);

  // The atom at a gid; null when none.
  CDB_ATOM_NODE* get_atom(unsigned gid) const;
  // (x, y) of a place block or routing element; (-1, -1) for -1 and unknown gids.
  std::pair<int, int> get_xy_from_gid(unsigned gid) const;
  std::pair<int, int> get_base_xy_from_atom(const CDB_ATOM_NODE* atom) const;
  // Atoms placed at (x, y) in gid order; `atom_type` PLACE_DB_ANY_ATOM or a
  // basic atom type; with `lab_slots_only` only those in ALE slots.
  std::vector<CDB_ATOM_NODE*> get_atoms_at(std::pair<int, int> xy, int atom_type = PLACE_DB_ANY_ATOM,
                                           bool lab_slots_only = false) const;
  // The atoms of the atom's ALE, or ALE half, in gid order (the atom
  // included); just the atom when it sits in no ALE slot.
  std::vector<CDB_ATOM_NODE*> get_ale_atoms_of(const CDB_ATOM_NODE* atom) const;
  std::vector<CDB_ATOM_NODE*> get_half_ale_atoms_of(const CDB_ATOM_NODE* atom) const;
  // The atoms that share the atom's LAB clocks: those of its tile.
  std::vector<CDB_ATOM_NODE*> get_atoms_in_bcm(const CDB_ATOM_NODE* atom) const;

 private:
  struct WATCH;
  // False when another atom already holds the atom's gid.
  bool index(CDB_ATOM_NODE* atom);
  void unindex(const CDB_ATOM_NODE* atom);
  std::vector<CDB_ATOM_NODE*> ale_atoms(const CDB_ATOM_NODE* atom, bool half_only) const;

  CDB_ATOM_NETLIST* m_netlist;
  const DYGR_PLACE_INFO* m_place_info;
  const DYGR_ROUTE_INFO* m_route_info;
  std::map<unsigned, CDB_ATOM_NODE*> m_by_gid;
  std::map<std::pair<int, int>, std::set<unsigned>> m_by_tile;
  std::unique_ptr<WATCH> m_watch;  // follows atom deletion and restoration
};
