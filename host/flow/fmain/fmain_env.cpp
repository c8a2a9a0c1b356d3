/*
 * Hands out the current design's placer facade until routing is done.
 */
#include "fmain/fmain_env.h"

#include "design/host_design.h"

FMAIN_VPR_FACADE* FMAIN_ENV::get_vpr_facade() {
  HOST_DESIGN* design = HOST_DESIGN::current();
  if (!design || design->is_routed()) return nullptr;
  return &design->facade();
}
