// The don't-touch test over operations, tolerated rule flags and atom kinds,
// with the reason each refusal gives; the design-wide sets it consults.
#include "cfg/cfg.h"
#include "a2c/a2c.h"
#include "amm/amm_atom_mod_ops.h"
#include "cga/cga.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_route_info.h"
#include "design/vesk_terminals.h"
#include "core/vesk_startup.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_atom_attr.h"
#include "host_test/atom_mod_hooks.h"
#include "hdb/hdb_instance_name.h"
#include "rdb/rdb_dup_reasons.h"
#include "zhd/zhd.h"
#include "vesk_amu_fixture.h"

namespace {

// Builds a 64-bit one-bit mask. `uint64_t{1}` keeps shifts up to 63 defined, which a plain int 1
// would not.
constexpr uint64_t bit(int b) { return uint64_t{1} << b; }

// The answer and the reason, "" for none.
std::pair<bool, std::string> ask(CDB_ATOM_NODE* atom, const VESK_MOD_CHECK& request,
                                  uint64_t* hit = nullptr) {
  // `reason` starts as "unset", so a call that never writes it fails against every expected
  // reason. A null reason is turned into "", so "no reason" compares as an empty string.
  const char* reason = "unset";
  const bool refused = VESK_DESIGN::Get()->cannot_modify_node(atom, request, &reason, hit);
  return {refused, reason ? reason : ""};
}

// The same design at Post Quench, where the sets are built.
void restart_at_post_quench() {
  // The AMU singleton and the design are both torn down, then the design is rebuilt at Post
  // Quench. The design-wide sets are built at creation, so marks made before this call are seen by
  // it.
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
}

// `f` builds the small design used by every test: LUTs l1 to l3, registers r1 and r2, outputs o1
// and o2, the clock and the LAB.
struct DesignRules : ::testing::Test {
  VESK_AMU_FIXTURE f;
};

// For duplication, bits 25 to 28 never refuse. A refusal's reason is the user text of the lowest
// refusing flag that is not tolerated, and tolerated flags that were set are reported through
// `hit`. Merge and retime refusals give the OTERM reason unless the flag is tolerated, and an
// empty mask behaves like no mask.
TEST_F(DesignRules, RuleFlagsRefuseUnlessTolerated) {
  struct CASE {
    const char* what;
    int op;
    uint64_t refusal;
    const uint64_t* tolerated;
    bool refused;
    std::string reason;
    uint64_t hit;
  };
  const uint64_t none = 0;
  const uint64_t low = bit(3);
  // Worked case: refusal bit(3)|bit(9) with `low` = bit(3) tolerated. Bit 3 is dropped and written
  // to `hit`, and bit 9 still refuses with its own text.
  const CASE cases[] = {
      {"no refusal", AMM_OP_DUPLICATE, 0, nullptr, false, "", 0},
      {"duplicate: bits 25-28 do not count", AMM_OP_DUPLICATE, bit(25) | bit(28), nullptr, false, "", 0},
      {"duplicate: the lowest flag's text", AMM_OP_DUPLICATE, bit(5) | bit(9), nullptr, true,
       amm_get_flag_user_str(5), 0},
      {"duplicate: tolerated flags noted", AMM_OP_DUPLICATE, bit(3) | bit(9), &low, true,
       amm_get_flag_user_str(9), bit(3)},
      {"duplicate: all tolerated", AMM_OP_DUPLICATE, bit(3), &low, false, "", bit(3)},
      {"merge without a mask", AMM_OP_MERGE, bit(3), nullptr, true, RDB_DUP_DT_REASON_OTERM, 0},
      {"merge with an empty mask", AMM_OP_MERGE, bit(3), &none, true, RDB_DUP_DT_REASON_OTERM, 0},
      {"merge with the flag tolerated", AMM_OP_MERGE, bit(3), &low, false, "", bit(3)},
      {"retime refused", AMM_OP_RETIME, bit(30), nullptr, true, RDB_DUP_DT_REASON_OTERM, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    host_test::set_atom_mod_refusal(f.l3, c.op, c.refusal);
    VESK_MOD_CHECK request;
    request.op = c.op;
    // This is a pointer to a mask; null means no flags are tolerated, and so does a pointer to 0.
    request.ignored_drc_flags = c.tolerated;
    uint64_t hit = 0;
    EXPECT_EQ(ask(f.l3, request, &hit), std::make_pair(c.refused, c.reason));
    EXPECT_EQ(hit, c.hit);
    host_test::set_atom_mod_refusal(f.l3, c.op, 0);
  }
}

// Each case builds its own fixture, so a mark from one case cannot carry over to the next. The
// SLM, atom-to-cell, in-routing and bypassed marks refuse only when the request asks for that
// check. A cross-clock source refuses only under strict timing. Mixed global fanout, max skew, a
// lock and a LUT made after routing refuse even for a plain request.
TEST(DesignRulesTable, AtomKindsAndMarksRefuseWithTheirReasons) {
  struct CASE {
    const char* what;
    bool lut;  // else the register r2
    void (*mark)(VESK_AMU_FIXTURE&, CDB_ATOM_NODE*);
    VESK_MOD_CHECK request;
    bool refused;
    std::string reason;
  };
  VESK_MOD_CHECK plain;
  VESK_MOD_CHECK all;
  // `all` turns on every optional check and strict timing don't-touch; `plain` leaves them at
  // their defaults.
  all.check_slm = all.check_a2c = all.check_vimo = all.check_bypassed = true;
  all.strict_timing_dont_touch = true;
  const auto none = [](VESK_AMU_FIXTURE&, CDB_ATOM_NODE*) {};
  const auto slm = [](VESK_AMU_FIXTURE& f, CDB_ATOM_NODE* a) { f.lab_mgr->restore_slm_data(a, {1}); };
  const auto mixed = [](VESK_AMU_FIXTURE&, CDB_ATOM_NODE* a) {
    // Inserts straight into the design's set, the same set that is built at Post Quench in
    // LoadsOfMixedGlobalTypesMarkDriverAndLoadsAtPostQuench.
    VESK_DESIGN::Get()->m_mixed_global_fanout_atoms.insert(a);
  };
  const auto cross_clock = [](VESK_AMU_FIXTURE&, CDB_ATOM_NODE* a) {
    VESK_DESIGN::Get()->m_tdb_api->m_dont_touch->set(a, VESK_TDB_API::DONT_TOUCH_CROSS_CLOCK_SOURCE);
  };
  const auto max_skew = [](VESK_AMU_FIXTURE&, CDB_ATOM_NODE* a) {
    VESK_DESIGN::Get()->m_tdb_api->m_dont_touch->set(a, VESK_TDB_API::DONT_TOUCH_MAX_SKEW);
  };
  const auto locked = [](VESK_AMU_FIXTURE& f, CDB_ATOM_NODE* a) {
    f.lab_mgr->set_locks_enabled(true);
    f.lab_mgr->set_atom_locked(a, true);
  };
  const auto post_route_lut = [](VESK_AMU_FIXTURE&, CDB_ATOM_NODE* a) {
    a->set_bit(CDB_ATOM_BITS_POST_ROUTE_CREATED, true);
  };
  const auto a2c = [](VESK_AMU_FIXTURE&, CDB_ATOM_NODE* a) {
    A2C_INTERFACE::get_or_create_instance()->set_atom_mapping(
        a, a->get_single_oterm(), {ZSYM::use(ZSYM::OUTPUT_PORT_NAMESPACE, "COMBOUT")});
  };
  const auto vimo = [](VESK_AMU_FIXTURE&, CDB_ATOM_NODE* a) { a->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true); };
  const auto bypassed = [](VESK_AMU_FIXTURE&, CDB_ATOM_NODE* a) {
    cga_current_interface()->set_bool_data(a, CGA_BOOL_DATA_FF_BYPASS, true);
  };
  // The reasons fall into groups: NODE for SLM and mixed global fanout, TIMING for the two timing
  // marks, and LOCKED for every other refusal.
  const CASE cases[] = {
      {"plain LUT", true, none, all, false, ""},
      {"plain register", false, none, all, false, ""},
      {"SLM LUT, asked", true, slm, all, true, RDB_DUP_DT_REASON_NODE},
      {"SLM LUT, not asked", true, slm, plain, false, ""},
      {"mixed global fanout", true, mixed, plain, true, RDB_DUP_DT_REASON_NODE},
      {"cross-clock source, strict", false, cross_clock, all, true, RDB_DUP_DT_REASON_TIMING},
      {"cross-clock source, lenient", false, cross_clock, plain, false, ""},
      {"max skew, lenient", false, max_skew, plain, true, RDB_DUP_DT_REASON_TIMING},
      {"locked atom", true, locked, plain, true, RDB_DUP_DT_REASON_LOCKED},
      {"LUT made after routing", true, post_route_lut, plain, true, RDB_DUP_DT_REASON_LOCKED},
      {"atom-to-cell, asked", true, a2c, all, true, RDB_DUP_DT_REASON_LOCKED},
      {"atom-to-cell, not asked", true, a2c, plain, false, ""},
      {"in-routing register, asked", false, vimo, all, true, RDB_DUP_DT_REASON_LOCKED},
      {"in-routing register, not asked", false, vimo, plain, false, ""},
      {"bypassed register, asked", false, bypassed, all, true, RDB_DUP_DT_REASON_LOCKED},
      {"bypassed register, not asked", false, bypassed, plain, false, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    VESK_AMU_FIXTURE f;  // marks do not carry over
    // The timing don't-touch marks are written through `m_tdb_api`, so it must be present before
    // any mark is applied.
    ASSERT_NE(VESK_DESIGN::Get()->m_tdb_api, nullptr);
    CDB_ATOM_NODE* atom = c.lut ? f.l3 : f.r2;
    c.mark(f, atom);
    EXPECT_EQ(ask(atom, c.request), std::make_pair(c.refused, c.reason));
  }
}

// At Post Quench, a LUT fed by a global signal is refused with the LOCKED reason. Setting the
// switch to "off" and re-reading the load-time values lifts the refusal.
TEST_F(DesignRules, GlobalSignalDrivenLutsStayUnlessSwitchedOff) {
  // Only a stage with clock-driver keys reaches the LUT rule.
  restart_at_post_quench();
  // Only the DATAB input of l3 becomes global, so l3 is the only LUT the rule can catch.
  f.in(f.l3, DB_DATAB)->set_global(1);  // d feeds only l3
  VESK_MOD_CHECK plain;
  EXPECT_EQ(ask(f.l3, plain), std::make_pair(true, std::string(RDB_DUP_DT_REASON_LOCKED)));
  cfg_set_value("vesk_skip_global_signal_driven_lut", "off");
  // The switch is read only by `vesk_read_load_time_values`, so changing the config value alone
  // has no effect until this call.
  vesk_read_load_time_values();
  EXPECT_EQ(ask(f.l3, plain), std::make_pair(false, std::string()));
  // The switch and the values read from it are restored so that later tests see the default.
  cfg_set_value("vesk_skip_global_signal_driven_lut", "");
  vesk_read_load_time_values();
}

// The clock pad is put into the LAB that holds l3. At the fixture's stage the plain check passes.
// Once the design is rebuilt at Post Quench, that LAB is in `m_clock_driver_locations` and l3 is
// refused, while o1, which is in no LAB, is not.
TEST_F(DesignRules, ClockDriverLabsAreLockedAtPostQuenchOnly) {
  CDB_ATOM_NODE* clock_pad = f.clk->get_my_node();
  f.lab_mgr->add_atom_to_lab(clock_pad, f.lab, -1, -1);
  VESK_MOD_CHECK plain;
  EXPECT_FALSE(VESK_DESIGN::Get()->cannot_modify_node(f.l3, plain));  // stage 2: no rule
  restart_at_post_quench();
  VESK_DESIGN* design = VESK_DESIGN::Get();
  EXPECT_TRUE(design->in_id_set(design->m_clock_driver_locations, f.lab));
  EXPECT_TRUE(design->cannot_modify_node(f.l3, plain));
  EXPECT_FALSE(design->cannot_modify_node(f.o1, plain));  // in no LAB
}

// Same as `restart_at_post_quench`, but the design is rebuilt at VESK_POST_ROUTE.
void restart_after_routing() {
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
}

// After routing, a clock driver is matched by its location key. With no location there is no key,
// no internal error and an empty set. Once the pad is placed in a free slot of the LAB's site, l3
// shares that key and is refused.
TEST_F(DesignRules, ClockDriversAfterRoutingLockTheirLocation) {
  CDB_ATOM_NODE* clock_pad = f.clk->get_my_node();
  VESK_MOD_CHECK plain;
  {
    // A clock driver without a location has no key: it is passed over.
    clock_pad->clear_location();
    // While `throwing` is alive, internal errors are raised as exceptions, so EXPECT_NO_THROW
    // shows that a clock driver without a location raises none.
    host_test::THROWING_INTERNAL_ERRORS throwing;
    EXPECT_NO_THROW(restart_after_routing());
    EXPECT_TRUE(VESK_DESIGN::Get()->m_clock_driver_locations.empty());
  }
  EXPECT_FALSE(VESK_DESIGN::Get()->cannot_modify_node(f.l3, plain));
  const DYGR_PLACE_INFO* place = f.b.device()->get_die_info()->get_place_info();
  const unsigned gid = place->get_lab_slot_gid(1, 0, 3);  // a free slot of the LAB's site
  clock_pad->set_location(gid, place->get_place_block(gid)->get_element_enum());
  restart_after_routing();
  EXPECT_EQ(ask(f.l3, plain), std::make_pair(true, std::string(RDB_DUP_DT_REASON_LOCKED)));
}

// A location key is the grid position of a place block or a routing element
// alike; a location the placement database does not know has none.
TEST_F(DesignRules, LocationKeysOfRoutingElementsAfterRouting) {
  const DYGR_DIE_INFO* die = f.b.device()->get_die_info();
  // Returns the first LEIM_VR route element at (x, y), or DEV_ILLEGAL_GLOBAL_ID if there is none.
  const auto register_element_at = [die](int x, int y) {
    for (unsigned gid : die->get_route_info()->get_route_gids_at(x, y))
      if (die->get_route_info()->get_route_element(gid)->get_element_enum() == DEV_ELEMENT_LEIM_VR) return gid;
    return unsigned{DEV_ILLEGAL_GLOBAL_ID};
  };
  // The element kind written with the location comes from the route element when the gid is one,
  // and from the place block otherwise.
  const auto put = [die](CDB_ATOM_NODE* atom, unsigned gid) {
    const DYGR_ROUTE_ELEMENT* element = die->get_route_info()->get_route_element(gid);
    atom->set_location(gid, element ? element->get_element_enum()
                                    : die->get_place_info()->get_place_block(gid)->get_element_enum());
  };
  const unsigned vr_first = register_element_at(2, 0);
  ASSERT_NE(vr_first, unsigned{DEV_ILLEGAL_GLOBAL_ID});
  // This takes the gid just below `vr_first` as another element of the same tile; the assertion
  // checks that it is still at x = 2.
  const unsigned vr_second = vr_first - 1;  // the next element of that tile
  ASSERT_EQ(die->get_route_info()->get_route_element(vr_second)->get_x(), 2);
  CDB_ATOM_NODE* clock_pad = f.clk->get_my_node();
  VESK_MOD_CHECK plain;

  // The clock driver on an I/O pad at (0, 0) has key 0; a register in a
  // routing element at (2, 0) is not at (0, 0).
  put(clock_pad, die->get_place_info()->get_gid_at(DEV_ELEMENT_IO_PAD, 0, 0, 0));
  put(f.r2, vr_first);
  restart_after_routing();
  // The I/O pad at (0, 0) has key 0. The register at (2, 0) has key 2 << 16 = 131072: x sits from
  // bit 16 upward, and y = 0 adds nothing.
  EXPECT_EQ(vesk_get_location_key(clock_pad), 0);
  EXPECT_EQ(vesk_get_location_key(f.r2), 2 << 16);
  // The only clock-driver key is 0, so the register's key 131072 locks nothing.
  EXPECT_FALSE(VESK_DESIGN::Get()->cannot_modify_node(f.r2, plain));

  // A clock driver in a routing element locks its grid position.
  put(clock_pad, vr_second);
  restart_after_routing();
  // The second element is also at (2, 0), so the clock driver's key is 131072, the same as the
  // register's, and the register is refused as LOCKED.
  EXPECT_TRUE(VESK_DESIGN::Get()->in_id_set(VESK_DESIGN::Get()->m_clock_driver_locations, 2 << 16));
  EXPECT_EQ(ask(f.r2, plain), std::make_pair(true, std::string(RDB_DUP_DT_REASON_LOCKED)));

  // Unknown to the placement database: no key, so nothing to lock.
  const unsigned unknown = die->get_route_info()->gid_of_index(die->get_route_info()->get_num_elements());
  f.r2->set_location(unknown, DEV_ELEMENT_LEIM_VR);
  // Without a key the register cannot match the clock-driver set, which still holds 131072, so no
  // rebuild is needed before the check.
  EXPECT_EQ(vesk_get_location_key(f.r2), -1);
  EXPECT_FALSE(VESK_DESIGN::Get()->cannot_modify_node(f.r2, plain));
}

// l1 drives l2 through a local input and o2 through a global one. At Post Quench the driver and
// both loads are marked, while l3, which is not on that net, is not.
TEST_F(DesignRules, LoadsOfMixedGlobalTypesMarkDriverAndLoadsAtPostQuench) {
  // l1 feeds l2 and o2: a global load next to a local one.
  f.in(f.o2, DB_DATA_IN)->set_global(1);
  restart_at_post_quench();
  const auto& mixed = VESK_DESIGN::Get()->m_mixed_global_fanout_atoms;
  EXPECT_TRUE(mixed.contains(f.l1));
  EXPECT_TRUE(mixed.contains(f.l2));
  EXPECT_TRUE(mixed.contains(f.o2));
  EXPECT_FALSE(mixed.contains(f.l3));
}

// The partition covers l3's hierarchy path. The flag is read when the design is created, so the
// design is rebuilt after the partition is added. Retiming l3 is refused with the NODE reason,
// retiming l1 outside the partition is not, and duplicating l3 is still allowed.
TEST_F(DesignRules, RetimingStopsAtReconfigurablePartitions) {
  ZHD_ROOT::get()->get_design("")->add_reconfigurable_partition("pr", f.l3->get_instance_name()->get_hpath_to_root());
  restart_at_post_quench();  // the partition flag is taken at construction
  VESK_MOD_CHECK retime;
  retime.op = AMM_OP_RETIME;
  EXPECT_EQ(ask(f.l3, retime), std::make_pair(true, std::string(RDB_DUP_DT_REASON_NODE)));
  EXPECT_EQ(ask(f.l1, retime), std::make_pair(false, std::string()));
  VESK_MOD_CHECK duplicate;
  duplicate.op = AMM_OP_DUPLICATE;
  EXPECT_EQ(ask(f.l3, duplicate), std::make_pair(false, std::string()));
}

// An atom in no LAB gets true. An atom in a LAB follows that LAB's modifiable setting: true at
// first, false once the LAB is made unmodifiable.
TEST_F(DesignRules, NodeLabFlagFollowsTheLab) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  EXPECT_TRUE(design->node_lab_flag(f.o1));  // in no LAB
  EXPECT_TRUE(design->node_lab_flag(f.l1));
  f.lab_mgr->set_lab_modifiable(f.lab, false);
  EXPECT_FALSE(design->node_lab_flag(f.l1));
}

}  // namespace
