// The post-route "dsp_unpack" trick: for a critical connection that starts
// or ends at a DSP block, one register level of that block's side is moved
// out through the change manager; the try is kept only when it implements
// and neither setup nor hold gets worse.
#pragma once

#include <utility>
#include <vector>

#include "apply/vesk_apply_post_route.h"
#include "apply/vesk_apply_soln.h"
#include "cut/cut_block_util.h"

class CDB_ATOM_NODE;

// A DSP and the side to unpack: 1 forward (outputs), 0 backward (inputs).
using VESK_DSP_UNPACK_COMMAND = std::pair<CDB_ATOM_NODE*, int>;

// The sides to try for a connection from `source` to `sink`, the preferred first.
std::vector<VESK_DSP_UNPACK_COMMAND> vesk_dsp_unpack_commands(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink);

class VESK_DSP_UNPACK_TRICK : public VESK_SOLN_GENERATOR {
 public:
  VESK_DSP_UNPACK_TRICK();
  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;
  // Only connections between two atoms of which one is a DSP.
  VESK_APPLY_DRIVER* create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) override;

 private:
  bool m_enabled;  // vesk_enable_dsp_unpack_post_route
};

class VESK_DSP_UNPACK_SOLN : public VESK_APPLY_POST_ROUTE_SOLN {
 public:
  const char* name() const override { return "Post-route DSP unpack"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::DSP_UNPACK; }
  // The atoms the kept command created.
  int area_cost() const override { return m_area; }
  bool implement() override;

 private:
  int m_area = 0;
};
