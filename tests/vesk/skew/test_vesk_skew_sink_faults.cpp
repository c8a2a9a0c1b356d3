// Clock sinks a skew run cannot handle on the routed family-28 pipeline: the
// measurement's summary per loaded corner, a sink whose delays cannot be read
// at setting 0, sinks whose current setting has no value (or no candidate
// value) and a block pin on no row clock, all of which take no part and keep
// their setting; the clock routes of in-routing registers, which the
// measurement and a greedy run without the change manager leave as they
// were; the timing after each applied setting, refreshed in place, which a
// rebuild of every cell and connection gives too; and the LAB-vimo partners of an ALM group, which come from the
// change manager's tables or, without it, from the device's.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "dev/dev_element.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_route_info.h"
#include "design/host_design.h"
#include "host_test/routing_digest.h"
#include "host_test/vcm_hooks.h"
#include "lchip/lchip_vimo_manager.h"
#include "retime/vesk_rtm_flop.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_re_hop.h"
#include "tdc/tdc_accessories.h"
#include "tdc/tdc_taint.h"
#include "vesk_test_support.h"
#include "vesk_skew_fixture.h"

namespace {

// An in-routing register on the line register in front of a new output
// pad's I/O line (an IO_LEIM register), fed from R3 through a LUT.
CDB_ATOM_NODE* add_io_line_register(SKEW_FIXTURE& f) {
  CDB_ATOM_NODE* l = f.lut("io_l", {f.r3}, 0x2, 6, 5, 6);
  CDB_ATOM_NODE* io = f.b.reg("io", l, f.clk);
  const CDB_ATOM_NODE* pad = f.output("out_io", io);
  const DYGR_DIE_INFO& die = *f.b.device()->get_die_info();
  const DYGR_PLACE_BLOCK* site = die.get_place_info()->get_place_block(pad->get_location_index());
  const DYGR_ROUTE_TILE& tile = *die.get_route_info()->get_tile(site->get_x(), site->get_y());
  const size_t line_register = size_t(tile.first_line_register + site->get_z());
  io->set_location(DYGR_ROUTE_INFO::gid_of_index(line_register), DEV_ELEMENT_LEIM_VR);
  io->set_eplace_location(static_cast<float>(site->get_x()), static_cast<float>(site->get_y()));
  io->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  return io;
}

// A LUT-RAM in the MLAB at (4, 3), written from R3, read out to a pad.
CDB_ATOM_NODE* add_lutram(SKEW_FIXTURE& f) {
  CDB_ATOM_NODE* ram = f.b.lutram("ram", f.clk, f.r3, {f.pad});
  f.b.place(ram, 4, 3, 0);
  f.output("out_ram", ram);
  return ram;
}

// An in-routing register in the clock-enable slot of R2's LAB that serves
// R2's ALE half, driving R2's enable.
CDB_ATOM_NODE* add_lab_vimo_register(SKEW_FIXTURE& f) {
  CDB_ATOM_NODE* rv = f.b.reg("rv", f.pad, f.clk);
  const DYGR_PLACE_INFO& place = *f.b.device()->get_die_info()->get_place_info();
  const DYGR_PLACE_BLOCK* r2_site = place.get_place_block(f.r2->get_location_index());
  int slot_z = -1;
  for (const DYGR_LAB_SUBLOCATION& sub : place.get_lab_sublocations())
    if (sub.type == DYGR_LAB_SLOT_VIMO_CEN && sub.index == place.get_lab_sublocations()[size_t(r2_site->get_z())].index)
      slot_z = sub.z;
  const unsigned gid = place.get_gid_at(DEV_ELEMENT_LAB_REG, r2_site->get_x(), r2_site->get_y(), slot_z);
  EXPECT_NE(gid, DEV_ILLEGAL_GLOBAL_ID);
  rv->set_location(gid, DEV_ELEMENT_LAB_REG);
  rv->set_eplace_location(static_cast<float>(r2_site->get_x()), static_cast<float>(r2_site->get_y()));
  rv->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  f.b.netlist().connect(rv->get_single_oterm(), f.r2->create_input_term(DB_ENA));
  return rv;
}

// An in-routing register on the register of R2's LAB's first input line (a
// LAB_LEIM register), fed from the pad, driving R2's enable.
CDB_ATOM_NODE* add_lab_line_register(SKEW_FIXTURE& f) {
  CDB_ATOM_NODE* reg = f.b.reg("rl", f.pad, f.clk);
  const DYGR_ROUTE_TILE& tile = *f.b.device()->get_die_info()->get_route_info()->get_tile(6, 5);
  reg->set_location(DYGR_ROUTE_INFO::gid_of_index(size_t(tile.first_line_register)), DEV_ELEMENT_LEIM_VR);
  reg->set_eplace_location(6, 5);
  reg->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  f.b.netlist().connect(reg->get_single_oterm(), f.r2->create_input_term(DB_ENA));
  return reg;
}

// The run's first step, prepared as the flow prepares it.
VESK_SKEW_CORE* prepared_step(VESK_FLOW& flow) {
  VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
  if (!step) return nullptr;
  s_first_skew_step = true;
  step->prepare_run();
  return step;
}

// Without the change manager each setting's measurement is summed up per
// loaded corner of the fixture (two): the largest and smallest change over
// the sinks, every register moving by the host's 100, 225 and 350 ps (0.6 of
// them at the fast corner), and nothing for corners the timing lacks.
TEST(SkewMeasurement, SumsUpEachLoadedCornerOnce) {
  SKEW_FIXTURE f;
  SKEW_LOG log(false);
  f.start(false);
  ASSERT_EQ(f.api->m_tdb_netlist->get_num_corners(), 2);
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  host_test::MESSAGE_CAPTURE capture;
  ASSERT_NE(prepared_step(flow), nullptr);
  std::vector<std::string> said;
  for (const std::string& text : capture.texts())
    if (text.rfind("Skew Type-", 0) == 0) said.push_back(text);
  std::vector<std::string> expected;
  for (const auto& [setting, slow] : {std::pair{2, 225}, std::pair{3, 350}, std::pair{1, 100}})
    for (const int d : {slow, slow * 6 / 10})
      expected.push_back(fmt::format("Skew Type-{}, Corner-{}, max_max_rise:{}, max_max_fall:{}, min_min_rise:{}, "
                                     "min_min_fall:{}",
                                     setting, d == slow ? 0 : 1, d, d, d, d));
  EXPECT_EQ(said, expected);
  EXPECT_EQ(VESK_SKEW_CORE::s_max_setting_increase[0], 100);
  EXPECT_EQ(VESK_SKEW_CORE::s_max_setting_increase[1], 225);
  EXPECT_EQ(VESK_SKEW_CORE::s_max_setting_increase[2], 350);
}

// An I/O-line register whose clock input the timing has no routing hop for
// at the run's start (as after a reroute whose hops were not installed): its
// delays cannot be read at setting 0, so it gets no clock-delay entry and
// keeps its setting, while the other registers are measured as usual.
TEST(SkewMeasurement, ASinkWithoutDelaysAtSettingZeroTakesNoPart) {
  SKEW_FIXTURE f;
  CDB_ATOM_NODE* io = add_io_line_register(f);
  f.start(false);
  ASSERT_EQ(VESK_DESIGN::Get()->get_node_kind(io), IO_LEIM);
  CDB_ATOM_ITERM* clock = io->get_input_term_by_type(DB_CLOCK);
  f.api->m_tdb_netlist->get_re_hop_manager().erase_re_hop_for_iterm(clock);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  EXPECT_NO_THROW(prepared_step(flow));
  EXPECT_FALSE(VESK_SKEW_CORE::m_flop_clk_delay_cache.contains(clock));
  EXPECT_TRUE(VESK_SKEW_CORE::m_flop_clk_delay_cache.contains(f.r2->get_input_term_by_type(DB_CLOCK)));
  EXPECT_EQ(SKEW_FIXTURE::setting(io), 0);
}

struct IN_ROUTING_CASE {
  const char* name;
  VESK_CELL_MODE kind;
  std::function<CDB_ATOM_NODE*(SKEW_FIXTURE&)> build;
};

std::string routing_now() {
  return host_test::routing_digest(*HOST_DESIGN::current(), tdc_get_accessories()->get_tdb_netlist());
}

bool said_routing_failure(const host_test::MESSAGE_CAPTURE& capture) {
  for (const std::string& text : capture.texts())
    if (text.find("Routing update failed") != std::string::npos) return true;
  return false;
}

// Without the change manager the measurement re-routes the clock inputs of
// the in-routing registers at each setting: every route, hop and hop delay
// of the design comes back as it was, and a greedy run keeps every clock
// input routed with its hop.
TEST(SkewMeasurement, InRoutingRegistersKeepTheirClockRoutesInDirectMode) {
  const IN_ROUTING_CASE cases[] = {
      {"register in a LAB slot", LAB_VIMO, add_lab_vimo_register},
      {"register on an I/O line", IO_LEIM, add_io_line_register},
      {"register in front of a LAB line", LAB_LEIM, add_lab_line_register},
  };
  for (const IN_ROUTING_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f;
    CDB_ATOM_NODE* reg = c.build(f);
    f.start(false);
    ASSERT_EQ(VESK_DESIGN::Get()->get_node_kind(reg), c.kind);
    CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
    const std::string before = routing_now();
    host_test::MESSAGE_CAPTURE capture;
    {
      VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
      ASSERT_NE(prepared_step(flow), nullptr);
    }
    EXPECT_EQ(routing_now(), before);
    EXPECT_EQ(SKEW_FIXTURE::setting(reg), 0);
    s_first_skew_step = true;
    VESK_FLOW(VESK_POST_ROUTE_GREEDY_SKEW).run();
    EXPECT_FALSE(said_routing_failure(capture));
    EXPECT_NE(f.api->m_vimo_manager->get_routed_rowclock(clock).first, -1);
    for (const CDB_ATOM_NODE* atom : {f.r1, f.r2, f.r3, reg})
      EXPECT_NE(f.api->m_tdb_netlist->get_re_hop_manager().get_re_hop_for_iterm(atom->get_input_term_by_type(DB_CLOCK)),
                -1)
          << atom->get_name();
  }
}

// Every edge's delays at every corner, by the names of its ends.
std::map<std::string, std::vector<TDB_4_DELAYS>> edge_delays() {
  const TDB_NETLIST& tdb = *tdc_get_accessories()->get_tdb_netlist();
  std::map<std::string, std::vector<TDB_4_DELAYS>> out;
  for (const TDB_EDGE* edge : tdb.get_valid_edges()) {
    std::vector<TDB_4_DELAYS>& delays =
        out[edge->get_src_node()->get_string_name() + " -> " + edge->get_dst_node()->get_string_name()];
    for (int corner = 0; corner < tdb.get_num_corners(); ++corner) delays.push_back(edge->get_4_delays(corner));
  }
  return out;
}

// The edge that shows a sink's setting: the clock arc into its keeper, else
// the connection into the clock pin.
std::string setting_edge(const CDB_ATOM_NODE* reg, bool arc) {
  const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
  const TDB_NETLIST& tdb = *tdc_get_accessories()->get_tdb_netlist();
  const TDB_EDGE* edge = arc ? tdb.get_tdb_node_from_iterm(clock)->begin_clock_edges() : tdb.get_ic_edge_to_iterm(clock);
  return edge->get_src_node()->get_string_name() + " -> " + edge->get_dst_node()->get_string_name();
}

// Without the change manager each setting the measurement applies is
// refreshed in place (the clock arcs of registers, the clock hop of an
// I/O-line register, the connection into a pin moved onto a delayed row
// clock): every edge at every corner then has the delays a rebuild of every
// cell and connection gives, and each class's edge moved with the setting.
TEST(SkewMeasurement, EachAppliedSettingTimesAsARebuild) {
  SKEW_FIXTURE f;
  CDB_ATOM_NODE* io = add_io_line_register(f);
  f.add_dim_ff(0, true);
  f.start(false);
  ASSERT_EQ(VESK_DESIGN::Get()->get_node_kind(io), IO_LEIM);
  ASSERT_EQ(VESK_DESIGN::Get()->get_node_kind(f.dim), DIM_FF);
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  VESK_SKEW_CORE* step = prepared_step(flow);
  ASSERT_NE(step, nullptr);
  const std::vector<CDB_ATOM_NODE*> atoms = step->collect_cell_modes();
  const std::pair<const CDB_ATOM_NODE*, bool> shown[] = {{f.r2, true}, {io, false}, {f.dim, false}};
  ZTL_HASH_LITE<CDB_ATOM_ITERM*, int> initial;
  std::map<std::string, std::vector<TDB_4_DELAYS>> last = edge_delays();
  for (const int setting : {2, 3, 1, 0}) {
    SCOPED_TRACE(setting);
    step->apply_setting_to_all(atoms, &initial, setting);
    const std::map<std::string, std::vector<TDB_4_DELAYS>> in_place = edge_delays();
    for (const auto& [reg, arc] : shown) {
      const std::string edge = setting_edge(reg, arc);
      EXPECT_NE(in_place.at(edge), last.at(edge)) << edge;
    }
    TDC_ATOM_NETLIST_TAINT_MANAGER* taint = tdc_get_atom_netlist_taint_manager();
    for (const CDB_ATOM_NODE* atom : HOST_DESIGN::current()->netlist()->nodes(CDB_TRAVERSE::FLATTEN))
      taint->indicate_that_atom_netlist_is_modified(atom->get_id());
    tdc_get_accessories()->prepare_full_update();
    last = edge_delays();
    EXPECT_EQ(in_place.size(), last.size());
    for (const auto& [edge, delays] : last) EXPECT_TRUE(in_place.count(edge) && in_place.at(edge) == delays) << edge;
  }
}

struct NO_VALUE_CASE {
  const char* name;
  VESK_STRATEGY_TYPE strategy;
  bool four;  // trait 58
  bool vcm;
  // Builds the sink that takes no part (before the start) and returns its atom.
  std::function<CDB_ATOM_NODE*(SKEW_FIXTURE&)> build;
  // Puts the sink where it stands when the run starts.
  std::function<void(SKEW_FIXTURE&, CDB_ATOM_NODE*)> after_start = [](SKEW_FIXTURE&, CDB_ATOM_NODE*) {};
};

// The clock sink of a register or LUT-RAM.
CDB_ATOM_ITERM* clock_sink(CDB_ATOM_NODE* atom) {
  return atom->is_ff() ? atom->get_input_term_by_type(DB_CLOCK) : atom->get_input_term_by_type(DB_CLK0);
}

// A sink whose current setting has no value in its class's table (index 4
// of a DIM_FF or I/O-line register on a four-value device), a LUT-RAM whose
// clock is on no row clock, and in global mode a register whose value is no
// candidate: the whole run completes, the sink keeps its setting or routing,
// and a run's preparation gives it no cell mode and no value while the
// pipeline's registers take part.
TEST(SkewCellModes, ASinkWithoutAValueTakesNoPartAndKeepsItsSetting) {
  const auto dim_ff_on_index_4 = [](SKEW_FIXTURE& f) {
    f.add_dim_ff(0);
    SKEW_FIXTURE::set_setting(f.dim, 5);
    return f.dim;
  };
  const auto io_line_on_index_4 = [](SKEW_FIXTURE& f) {
    CDB_ATOM_NODE* io = add_io_line_register(f);
    SKEW_FIXTURE::set_setting(io, 5);
    return io;
  };
  const auto off_the_ideal_list = [](SKEW_FIXTURE& f) {
    f.add_lab_neighbours();
    SKEW_FIXTURE::set_setting(f.r4, 1);  // 100 ps
    return f.r4;
  };
  const NO_VALUE_CASE cases[] = {
      {"DIM_FF on setting index 4", VESK_POST_ROUTE_GREEDY_SKEW, true, true, dim_ff_on_index_4},
      {"I/O-line register on setting index 4", VESK_POST_ROUTE_GREEDY_SKEW, true, true, io_line_on_index_4},
      {"LUT-RAM clock on no row clock", VESK_POST_ROUTE_GREEDY_SKEW, false, false, add_lutram,
       [](SKEW_FIXTURE& f, CDB_ATOM_NODE* ram) { EXPECT_TRUE(f.api->m_vimo_manager->unroute_clock(clock_sink(ram))); }},
      {"global: a register off the candidate list", VESK_POST_ROUTE_GLOBAL_SKEW, false, true, off_the_ideal_list},
  };
  for (const NO_VALUE_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f(c.four ? std::vector<DEV_DEVICE_TRAIT_ENUM>{DEV_DEVICE_TRAIT_4SKEW}
                          : std::vector<DEV_DEVICE_TRAIT_ENUM>{});
    CDB_ATOM_NODE* atom = c.build(f);
    cfg_set_value("flow_call_global_skew_opt", "on");  // lets the global step run
    f.start(c.vcm);
    c.after_start(f, atom);
    CDB_ATOM_ITERM* sink = clock_sink(atom);
    const LCHIP_VIMO_MANAGER& vimo = c.vcm ? *f.amu->m_vcm->get_vimo_legality() : *f.api->m_vimo_manager;
    const int setting = atom->is_ff() ? SKEW_FIXTURE::setting(atom) : 0;
    const int rowclock = vimo.get_routed_rowclock(sink).first;
    host_test::THROWING_INTERNAL_ERRORS throwing;
    s_first_skew_step = true;
    EXPECT_NO_THROW(VESK_FLOW(c.strategy).run());
    if (atom->is_ff()) {
      EXPECT_EQ(SKEW_FIXTURE::setting(atom), setting);
    }
    EXPECT_EQ(vimo.get_routed_rowclock(sink).first, rowclock);
    VESK_FLOW flow(c.strategy);
    EXPECT_NO_THROW(prepared_step(flow));
    EXPECT_FALSE(VESK_SKEW_CORE::m_flop_cell_type.contains(sink));
    EXPECT_FALSE(VESK_SKEW_CORE::m_clock_skew_values.contains(sink));
    EXPECT_TRUE(VESK_SKEW_CORE::m_clock_skew_values.contains(f.r2->get_input_term_by_type(DB_CLOCK)));
  }
}

struct GROUP_CASE {
  const char* name;
  bool vcm;
  bool drop_record;   // the change manager's sub-location table lacks R2's z
  bool slot_partner;  // the slot register is one of R2's partners
};

// R2's ALM group holds R3 (its half ALE) and the register in the LAB slot
// serving R2's ALE half, found in the change manager's tables, or without
// the change manager in the device's; a z the change manager has no
// sub-location record for gives no slot partner, and nothing throws.
TEST(SkewAlmGroup, LabVimoPartnersComeFromTheTablesThatKnowTheSlot) {
  for (const GROUP_CASE& c : {GROUP_CASE{"change manager", true, false, true},
                              GROUP_CASE{"no sub-location record", true, true, false},
                              GROUP_CASE{"direct mode: the device's table", false, false, true}}) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f;
    CDB_ATOM_NODE* rv = add_lab_vimo_register(f);
    f.start(c.vcm);
    ASSERT_EQ(VESK_DESIGN::Get()->get_node_kind(rv), LAB_VIMO);
    if (c.drop_record)
      host_test::vcm_drop_lab_sublocation(
          f.b.device()->get_die_info()->get_place_info()->get_place_block(f.r2->get_location_index())->get_z());
    VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
    VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
    ASSERT_NE(step, nullptr);
    SKEW_FIXTURE::open_run(*step);
    VESK_RTM_FLOP* flop = step->m_flop_mgr->find_flop(f.r2);
    ASSERT_NE(flop, nullptr);
    std::vector<CDB_ATOM_NODE*> partners;
    host_test::THROWING_INTERNAL_ERRORS throwing;
    EXPECT_NO_THROW(step->collect_alm_group(flop, partners));
    step->end_run();
    host_test::vcm_restore_lab_tables();
    std::vector<CDB_ATOM_NODE*> expected{f.r3};
    if (c.slot_partner) expected.push_back(rv);
    EXPECT_EQ(partners, expected);
  }
}

// A skew-based RACAD stage after routing (the export's strategy 1024) has no
// route information of its own: the LAB location key of a register on a
// routing wire comes from the device's routing graph, as in the stage that
// routed it.
TEST(SkewLocationKey, ARegisterOnARoutingWireWithoutTheStagesRouteInformation) {
  SKEW_FIXTURE f;
  f.add_dim_ff(0);
  f.start(true);
  const long long routed = VESK_SKEW_CORE::get_loc_key(f.dim);
  ASSERT_EQ(routed, (5LL << 32) | 4);
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  vesk_create_design(VESK_SKEW_BASED_RACAD, VESK_OPTIONS{});
  ASSERT_EQ(VESK_DESIGN::Get()->m_route_info, nullptr);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  long long key = -1;
  EXPECT_NO_THROW(key = VESK_SKEW_CORE::get_loc_key(f.dim));
  EXPECT_EQ(key, routed);
}

}  // namespace
