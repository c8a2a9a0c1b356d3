// Places packed LABs on the LAB sites of a device, I/O pads on its I/O
// blocks and DSP blocks on its DSP sites by simulated annealing over the half-perimeter wirelength of the
// nets between them (clock nets travel on global networks and do not count),
// and optionally over the length of timing-critical connections.
// The move budget per temperature is proportional to the number of blocks,
// so run time stays near-linear in the design size. The same seed gives the
// same placement.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pack/pack_labs.h"

class CDB_ATOM_NODE;
class DEV_DEVICE;

struct ANNEAL_RESULT {
  std::vector<std::pair<int, int>> lab_sites;  // (x, y) of each packed LAB
  std::vector<unsigned> pad_gids;              // place block of each pad
  std::vector<unsigned> dsp_gids;              // place block of each DSP of packed.blocks, in order
  long wirelength = 0;                         // final total half-perimeter
};

// A connection whose delay matters: driver atom, load atom and a weight.
struct ANNEAL_CONNECTION {
  const CDB_ATOM_NODE* from;
  const CDB_ATOM_NODE* to;
  double weight;
};

struct ANNEAL_OPTIONS {
  uint32_t seed = 1;
  double moves_per_block = 10.0;  // per temperature
  // With a start placement the annealer refines it, from a low temperature
  // and short moves, instead of starting from a random one.
  const ANNEAL_RESULT* start = nullptr;
  // Weighted connections add their weighted Manhattan length to the cost,
  // scaled so that at the start they weigh `timing_tradeoff` times the
  // wirelength.
  std::vector<ANNEAL_CONNECTION> timing;
  double timing_tradeoff = 0.5;
};

// Throws std::runtime_error when the device has too few LAB sites, I/O blocks
// or DSP sites.
ANNEAL_RESULT anneal_place(const PACK_RESULT& packed, const DEV_DEVICE& device,
                           const ANNEAL_OPTIONS& options);

// Writes the placement onto the atoms: each atom's gid and element kind, its
// estimated position (the site), and the dedicated path of a register fed by
// the LUT of its own half-ALE. DSP blocks take their sites; memory blocks
// (and DSP blocks of a placement without DSP sites) the free site of their
// kind nearest to the atoms they connect to; throws std::runtime_error when
// none is left.
void anneal_write_locations(const PACK_RESULT& packed, const ANNEAL_RESULT& placement,
                            const DEV_DEVICE& device);
