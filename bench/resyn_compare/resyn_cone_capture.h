// The cones the "resyn" trick prices, captured while its engine holds them:
// a generator that runs as the trick does and keeps, for every successful
// decomposition, the cone as the design holds it (the root and the LUTs it
// absorbed) and the network the trick priced, over the same boundary
// signals, each signal arriving at minus its adjusted margin.
#pragma once

#include <vector>

#include "resyn/vesk_res.h"
#include "resyn_cone.h"

struct PRICED_CONE {
  CONE old_cone;
  CONE new_network;
  int margin = 0;      // the priced output margin of the new network
  int ref_margin = 0;  // the root's margin before
  bool accepted = false;
};

class RESYN_CONE_RECORDER : public VESK_RES {
 public:
  // The generator of "resyn" with -bob and -mi `min_improvement`.
  explicit RESYN_CONE_RECORDER(int min_improvement);

  std::vector<PRICED_CONE> m_cones;
  // Priced networks that read an absorbed LUT's output: not kept.
  int m_reconvergent = 0;

 protected:
  void priced(const VESK_RESYN& engine, int margin, bool accepted) override;
};
