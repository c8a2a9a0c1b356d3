// The placer facade: the placer's answers about the design while it is being
// placed.
#pragma once

class FMAIN_VPR_FACADE {
 public:
  FMAIN_VPR_FACADE() = default;
  FMAIN_VPR_FACADE(const FMAIN_VPR_FACADE&) = delete;
  FMAIN_VPR_FACADE& operator=(const FMAIN_VPR_FACADE&) = delete;
};
