// The placer's environment. Its facade exists from loading until routing.
#pragma once

class FMAIN_VPR_FACADE;

class FMAIN_ENV {
 public:
  // The placer facade of the current design; null when no design is loaded
  // and after routing.
  static FMAIN_VPR_FACADE* get_vpr_facade();
};
