// How much of its device a design takes: the LAB sites its atoms sit on and,
// once routed, the wires and LAB input lines its routes run on.
#pragma once

#include <string>

class HOST_DESIGN;

struct DESIGN_DEVICE_USE {
  int labs_used = 0;
  int labs = 0;  // LAB sites, the LUT-RAM capable ones included
  bool routed = false;
  long wires_used = 0;
  long wires = 0;
  long lab_lines_used = 0;  // LAB input lines (not the clock lines)
  long lab_lines = 0;
};

// LAB sites by the atoms' gids.
int design_labs_used(const HOST_DESIGN& design);
DESIGN_DEVICE_USE design_device_use(const HOST_DESIGN& design);
// "98 of 198 LABs (49 %)", then the routing's share when routed.
std::string design_device_use_text(const DESIGN_DEVICE_USE& use);
