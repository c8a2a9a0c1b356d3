// Loads a BLIF file as the host's design: reads and checks it, builds the
// atom netlist, packs it into LABs, makes a device that holds it (LAB sites
// for twice its LABs and a fifth more, room for what the passes add; I/O
// pads on the left and right edges) and places it. Every clock gets the
// same period; BLIF carries none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dev/dev_family.h"

class HOST_DESIGN;

struct BLIF_LOAD_OPTIONS {
  int family = 48;
  int clock_period_ps = 2000;
  std::vector<DEV_DEVICE_TRAIT_ENUM> traits;        // of the device the design is placed on
  uint32_t seed = 1;                                 // of the placer
  std::function<void(const std::string&)> progress;  // told before each long step
};

// The design, not yet current. On bad input returns null and sets `error`
// ("<file>:<line>: <what>"); nothing of the file is kept.
std::unique_ptr<HOST_DESIGN> blif_load_design(const std::string& path,
                                              const BLIF_LOAD_OPTIONS& options, std::string& error);
