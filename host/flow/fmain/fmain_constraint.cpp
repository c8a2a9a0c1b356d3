/*
 * Builds region-only constraints, filters a constraint's box by source, and answers region-list
 * queries. Every region query goes through find, so an unknown index gets a neutral answer: null,
 * floating, all -1, zero or empty.
 */
#include "fmain/fmain_constraint.h"

FMAIN_LOCATION_CONSTRAINT FMAIN_LOCATION_CONSTRAINT::in_region(int region) {
  FMAIN_LOCATION_CONSTRAINT constraint;
  // Only the region is set; the box keeps has=false and the source stays 14.
  constraint.m_region = region;
  return constraint;
}

FMAIN_LOCKED_CONSTRAINT FMAIN_LOCATION_CONSTRAINT::get_locked_constraint(int source) const {
  // For example, a box stored with source 15 is visible to sources 14 and 15, while any other
  // source gets an empty box.
  if (source == FMAIN_CONSTRAINT_SOURCE_EFFECTIVE || source == m_source) return m_locked;
  return {};
}

const FMAIN_XACTO_REGION_LIST::REGION* FMAIN_XACTO_REGION_LIST::find(int index) const {
  auto it = m_regions.find(index);
  return it == m_regions.end() ? nullptr : &it->second;
}

bool FMAIN_XACTO_REGION_LIST::is_floating(int index) const {
  const REGION* region = find(index);
  return !region || region->floating;
}

FMAIN_XR FMAIN_XACTO_REGION_LIST::get_origin(int index) const {
  const REGION* region = find(index);
  return region ? region->origin : FMAIN_XR{-1, -1, -1, -1};
}

std::size_t FMAIN_XACTO_REGION_LIST::get_polygon_count(int index) const {
  const REGION* region = find(index);
  return region ? region->rectangles.size() : 0;
}

const std::vector<FMAIN_XR>& FMAIN_XACTO_REGION_LIST::get_xr(int index) const {
  // A static empty vector keeps the returned reference valid for unknown regions.
  static const std::vector<FMAIN_XR> none;
  const REGION* region = find(index);
  return region ? region->rectangles : none;
}
