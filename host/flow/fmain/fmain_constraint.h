// Location constraints of atoms and the region list they may refer to.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

// Constraint sources: the fitter reads the effective constraint with 14;
// constraints that physical synthesis adds carry 15.
constexpr int FMAIN_CONSTRAINT_SOURCE_EFFECTIVE = 14;
constexpr int FMAIN_CONSTRAINT_SOURCE_PHYSYN = 15;

// An inclusive box of LAB coordinates.
struct FMAIN_LOCKED_CONSTRAINT {
  FMAIN_LOCKED_CONSTRAINT() = default;
  FMAIN_LOCKED_CONSTRAINT(int xmin, int ymin, int xmax, int ymax)
      : has(true), xmin(xmin), ymin(ymin), xmax(xmax), ymax(ymax) {}
  bool has_constraint() const { return has; }
  bool operator==(const FMAIN_LOCKED_CONSTRAINT&) const = default;

  bool has = false;
  int xmin = -1;
  int ymin = -1;
  int xmax = -1;
  int ymax = -1;
};

// Region index of a constraint: -1 none; 0 or more a floating region; other
// negative values name an entry of the region list.
constexpr int FMAIN_NO_REGION = -1;

class FMAIN_LOCATION_CONSTRAINT {
 public:
  FMAIN_LOCATION_CONSTRAINT() = default;
  FMAIN_LOCATION_CONSTRAINT(const FMAIN_LOCKED_CONSTRAINT& locked, int source)
      : m_locked(locked), m_source(source) {}
  static FMAIN_LOCATION_CONSTRAINT in_region(int region);

  // The locked box as `source` sees it: the effective source sees a box of
  // any source, another source only its own.
  FMAIN_LOCKED_CONSTRAINT get_locked_constraint(int source) const;
  int get_region_index() const { return m_region; }
  int get_source() const { return m_source; }
  bool is_empty() const { return !m_locked.has && m_region == FMAIN_NO_REGION; }
  bool operator==(const FMAIN_LOCATION_CONSTRAINT&) const = default;

 private:
  FMAIN_LOCKED_CONSTRAINT m_locked;
  int m_source = FMAIN_CONSTRAINT_SOURCE_EFFECTIVE;
  int m_region = FMAIN_NO_REGION;
};

// A rectangle of a region: (x1, y1) origin and (x2, y2) second corner.
struct FMAIN_XR {
  int x1;
  int y1;
  int x2;
  int y2;
  bool operator==(const FMAIN_XR&) const = default;
};

class FMAIN_XACTO_REGION_LIST {
 public:
  struct REGION {
    bool floating = false;
    FMAIN_XR origin{};
    std::vector<FMAIN_XR> rectangles;
  };
  void set_region(int index, REGION region) { m_regions[index] = std::move(region); }
  const std::map<int, REGION>& regions() const { return m_regions; }

  bool exists(int index) const { return m_regions.count(index) != 0; }
  // An unknown region answers as floating: it constrains nothing.
  bool is_floating(int index) const;
  // The bounding rectangle; all -1 for an unknown region.
  FMAIN_XR get_origin(int index) const;
  std::size_t get_polygon_count(int index) const;
  // The rectangles of the region; empty for an unknown one.
  const std::vector<FMAIN_XR>& get_xr(int index) const;

 private:
  const REGION* find(int index) const;
  std::map<int, REGION> m_regions;
};
