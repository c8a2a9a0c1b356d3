// What a restore of the change manager must give back on a routed design:
// the netlist with its placement, the routing with its hops and delays, and
// the WNS map.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/routing_digest.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"

struct VESK_ROUTED_STATE {
  std::string netlist, routing;
  STA_WNS_MAP wns;
  bool operator==(const VESK_ROUTED_STATE&) const = default;

  static VESK_ROUTED_STATE of(const HOST_DESIGN& design) {
    return {host_test::atom_netlist_digest(*design.netlist()),
            host_test::routing_digest(design, tdc_get_accessories()->get_tdb_netlist()), sta_get_wns_map()};
  }
  void expect_equal(const VESK_ROUTED_STATE& want) const {
    EXPECT_EQ(netlist, want.netlist);
    EXPECT_EQ(routing, want.routing);
    EXPECT_TRUE(wns == want.wns);
  }
};
