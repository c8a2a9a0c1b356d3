// The change manager's test fixtures: a routed pipeline over three LABs and
// the state a restore must bring back.
#pragma once

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <functional>
#include <set>

#include "../route/route_fixture.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dygr_place_info.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/routing_digest.h"
#include "host_test/vcm_hooks.h"
#include "lblk/lblk_limits.h"
#include "place/place_db.h"
#include "redb/cdb_re_routing.h"
#include "redb/cdb_re_routing_incremental_db.h"
#include "sta/sta.h"
#include "sta/sta_test_hooks.h"
#include "vcm/vcm.h"
#include "vcm/vcm_util.h"

// A routed pipeline over three LABs: r0 in the LAB at (1, 2) feeds a LUT at
// (2, 0) and four LUTs of the LAB at (2, 2); a at (2, 0) feeds c at (4, 3).
struct PIPE {
  CDB_ATOM_NODE *r0 = nullptr, *a = nullptr, *c = nullptr, *r1 = nullptr, *in = nullptr;
  std::vector<CDB_ATOM_NODE*> loads;
};

class VcmTest : public RouteTest {
 protected:
  // `extra` adds to the pipeline before it is routed.
  HOST_DESIGN* route_pipe(DESIGN_BUILDER& b, PIPE& p, const std::function<void(DESIGN_BUILDER&, PIPE&)>& extra = {}) {
    CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
    p.in = b.input("in");
    b.place_pad(p.in, 0, 2, 1);
    p.r0 = reg(b, "r0", p.in, clk, 1, 2, 1);
    p.a = lut(b, "a", {p.r0, p.in}, 2, 0, 3);
    p.c = lut(b, "c", {p.a, p.r0}, 4, 3, 6);
    p.r1 = reg(b, "r1", p.c, clk, 4, 3, 13);
    b.place_pad(b.output("out", p.r1), 6, 1, 2);
    for (int k = 0; k < 4; ++k) p.loads.push_back(lut(b, fmt::format("l{}", k), {p.r0}, 2, 2, 6 * (k + 1)));
    if (extra) extra(b, p);
    HOST_DESIGN* design = b.make_current();
    tdc_create_timing_netlist(*design);
    const ROUTE_REPORT report = route_design(*design);
    EXPECT_TRUE(report.routed) << report.error;
    return design;
  }

  // Everything a restore must bring back: netlist, placement, routing, hops and the WNS map.
  struct STATE {
    std::string netlist, routing;
    STA_WNS_MAP wns;
  };
  static STATE state(const HOST_DESIGN& design) {
    return {host_test::atom_netlist_digest(*design.netlist()), host_test::routing_digest(design, tdb()),
            sta_get_wns_map()};
  }
  static void expect_state(const HOST_DESIGN& design, const STATE& want) {
    const STATE now = state(design);
    EXPECT_EQ(now.netlist, want.netlist);
    EXPECT_EQ(now.routing, want.routing);
    EXPECT_TRUE(now.wns == want.wns);
  }

  static unsigned free_ff_site(int x, int y) {
    const DYGR_PLACE_INFO& place = *HOST_DESIGN::current()->device()->get_die_info()->get_place_info();
    for (int slot = 0; slot < DYGR_SLOTS_PER_LAB; ++slot) {
      const unsigned gid = place.get_lab_slot_gid(x, y, slot);
      const DYGR_LAB_SUBLOCATION* sub = place.get_lab_sublocation(gid);
      if (sub && sub->type == DYGR_LAB_SLOT_FF && !PLACE_DB::get()->get_atom(gid)) return gid;
    }
    return DEV_ILLEGAL_GLOBAL_ID;
  }

  static int sink_index(const CDB_ATOM_ITERM* iterm) { return HOST_DESIGN::current()->routing()->get_sink_index(iterm); }
};
