// VESK_HFS_CLUSTER: the loads of one high-fanout register as weighted
// records (one per LAB, the LAB's other loads riding with it; a hierarchy
// boundary weighs as many as the loads behind it), and the carving of one
// location cluster from them, nearest to a seed first.
#pragma once

#include <map>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

struct VESK_HFS_RECORD {
  CDB_ATOM_ITERM* iterm = nullptr;
  float dist = 0.0f;  // from the seed, set by the carve
  float x = 0.0f;
  float y = 0.0f;
  int weight = 1;
  int atom = -1;  // the load atom's id
  int lab = -1;   // -1 when the load is in no LAB
  bool odd = false;  // neither LUT, register nor RAM, or a boundary without located loads
};

// The carve's order, a total one: records that are not odd first; then the
// distance quantised to 0.0001, larger first; the LAB index, larger first
// (-1 lowest); the atom id, larger first.
bool vesk_hfs_record_before(const VESK_HFS_RECORD& a, const VESK_HFS_RECORD& b);

class VESK_HFS_CLUSTER {
 public:
  void collect_loads(CDB_ATOM_OTERM* driver, int fanout_limit, int bbox_limit);
  // The next cluster's loads; false (and `loads` empty) when the register
  // needs no split.
  bool carve(CDB_ATOM_OTERM* driver, int fanout_limit, int bbox_limit, std::vector<CDB_ATOM_ITERM*>& loads);
  // Appends the further loads of every LAB a carved load sits in.
  void add_lab_loads(std::vector<CDB_ATOM_ITERM*>& loads);
  // Half-perimeter of the box of the driver's direct loads; 0 without any.
  static float fanout_bbox(const CDB_ATOM_OTERM* driver);
  // The mean location and number of the located loads behind a boundary;
  // false with all three 0 when there are none.
  static bool boundary_location(const CDB_ATOM_ITERM* iterm, float& x, float& y, int& weight);

  std::vector<VESK_HFS_RECORD> m_records;
  std::map<int, std::vector<CDB_ATOM_ITERM*>> m_lab_loads;
  int m_size_limit = 512;
  int m_bbox_limit = 0;
  int m_verbose = 0;
  int m_extra_loads = 0;
};
