// End to end after routing: a design is loaded, placed and routed, and edits
// go through the modification context as a post-route pass makes them. A
// kept sequence (a register copied next to the loads of one of its load
// LABs, which move to the copy; a LUT output inverted with every LUT input it
// feeds compensating) keeps the function, as the outside sequential check
// shows on the host's Verilog dumps; a rejected one is restored to the exact
// state it started from.
//
// The examples run in the suite; the shared designs are disabled there and
// run by scripts/vcm_script_check.sh.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "blif/blif_design.h"
#include "design/vesk_node_kind.h"
#include "lchip/lchip_vimo_manager.h"
#include "orvik/orvik_incremental_router.h"
#include "route/route_place.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_vcm_fixture.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

namespace fs = std::filesystem;
using FIXTURE = VESK_VCM_FIXTURE;

struct SCRIPT_CASE {
  std::string design;
  bool show_broken;  // also shows the check catching an uncompensated edit
};
void PrintTo(const SCRIPT_CASE& c, std::ostream* out) { *out << c.design; }

std::string example(const char* name) { return std::string(VESK_SOURCE_DIR) + "/examples/" + name + ".blif"; }
std::string shared_design(const char* name) {
  return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif";
}

const DYGR_PLACE_INFO& place_info() { return *VESK_DESIGN::Get()->m_place_info; }

// The tile of a placed atom; {-1, -1} when it has no place block.
std::pair<int, int> tile_of(const CDB_ATOM_NODE* atom) {
  const DYGR_PLACE_BLOCK* block = place_info().get_place_block(atom->get_location_index());
  return block ? std::pair{block->get_x(), block->get_y()} : std::pair{-1, -1};
}

// A register with data and clock only, whose loads in one LAB other than its
// own get a copy on a free in-routing slot of a line entering that LAB, or in
// a free register site of the LAB; for a site, the LAB must hold a register
// of the same clock, so that the copy's clock joins its path.
struct DUP_PLAN {
  CDB_ATOM_NODE* reg = nullptr;
  std::vector<CDB_ATOM_ITERM*> loads;
  unsigned site = DEV_ILLEGAL_GLOBAL_ID;
};

bool has_only_data_and_clock(const CDB_ATOM_NODE* reg) {
  for (const CDB_ATOM_ITERM* iterm : reg->iterms())
    if (iterm->get_port_type() != DB_DATA_IN && iterm->get_port_type() != DB_CLOCK && iterm->is_connected(false))
      return false;
  const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(DB_DATA_IN);
  const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(DB_CLOCK);
  return d && d->get_source() && clk && clk->get_source();
}

bool tile_has_register_of_clock(std::pair<int, int> tile, const CDB_ATOM_OTERM* clock) {
  for (const CDB_ATOM_ITERM* load : clock->fanout(CDB_TRAVERSE::FLATTEN))
    if (load->get_port_type() == DB_CLOCK && load->get_my_node()->is_ff() && tile_of(load->get_my_node()) == tile)
      return true;
  return false;
}

// A LAB's line slots that are free and that no route passes.
std::vector<unsigned> free_line_slots(VCM& vcm, std::pair<int, int> tile) {
  const DYGR_ROUTE_TILE* lines = VESK_DESIGN::Get()->m_route_info->get_tile(tile.first, tile.second);
  std::vector<unsigned> slots;
  for (int k = 0; k < lines->num_lines; ++k) {
    const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(size_t(lines->first_line_register + k));
    if (vcm.get_vimo_legality()->is_slot(gid) && !vcm.get_vimo_legality()->is_placed(gid) &&
        vcm.get_incr_router()->get_element_occupancy(gid) == 0)
      slots.push_back(gid);
  }
  return slots;
}

// Every candidate, in netlist order, slots first: only implement tells
// whether the slot's rules hold and the LAB stays legal.
std::vector<DUP_PLAN> plan_duplications(const CDB_ATOM_NETLIST& netlist, VCM& vcm) {
  std::vector<DUP_PLAN> plans, sites;
  for (CDB_ATOM_NODE* reg : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!reg->is_ff() || !has_only_data_and_clock(reg) || tile_of(reg).first < 0) continue;
    std::map<std::pair<int, int>, std::vector<CDB_ATOM_ITERM*>> by_tile;
    for (CDB_ATOM_ITERM* load : reg->get_single_oterm()->fanout(CDB_TRAVERSE::LOCAL))
      by_tile[tile_of(load->get_my_node())].push_back(load);
    for (auto& [tile, loads] : by_tile) {
      if (tile == tile_of(reg) || tile.first < 0 || place_info().get_lab_slot_gid(tile.first, tile.second, 0) ==
                                                         DEV_ILLEGAL_GLOBAL_ID)
        continue;
      for (unsigned gid : free_line_slots(vcm, tile)) plans.push_back({reg, loads, gid});
      if (!tile_has_register_of_clock(tile, reg->get_input_term_by_type(DB_CLOCK)->get_source())) continue;
      for (int slot = 0; slot < DYGR_SLOTS_PER_LAB; ++slot) {
        const unsigned gid = place_info().get_lab_slot_gid(tile.first, tile.second, slot);
        const DYGR_LAB_SUBLOCATION* sub = place_info().get_lab_sublocation(gid);
        if (sub && sub->type == DYGR_LAB_SLOT_FF && !PLACE_DB::get()->get_atom(gid)) sites.push_back({reg, loads, gid});
      }
    }
  }
  plans.insert(plans.end(), sites.begin(), sites.end());
  return plans;
}

// A LUT of driven inputs (not a constant) whose every load is an input of a
// plain LUT that can be inverted.
CDB_ATOM_NODE* plan_inversion(const CDB_ATOM_NETLIST& netlist, const VESK_AMU& amu) {
  for (CDB_ATOM_NODE* lut : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!lut->is_lcell_comb() || !lut->is_modifiable() || vesk_is_arith_lcell(lut)) continue;
    const CDB_ATOM_OTERM* out = lut->get_output_term_by_type(DB_COMB_OUT);
    if (!out || !out->has_fanout(CDB_TRAVERSE::LOCAL)) continue;
    bool fits = std::any_of(lut->iterms().begin(), lut->iterms().end(),
                            [](const CDB_ATOM_ITERM* iterm) { return iterm->get_source() != nullptr; });
    for (const CDB_ATOM_ITERM* load : out->fanout(CDB_TRAVERSE::LOCAL))
      fits &= load->get_my_node()->is_lcell_comb() && !vesk_is_arith_lcell(load->get_my_node()) &&
              amu.can_invert_iterm(load);
    if (fits) return lut;
  }
  return nullptr;
}

// The kept sequence, made as a pass makes it.
void copy_register_to_its_loads(VESK_AMU& amu, const DUP_PLAN& plan) {
  CDB_ATOM_NODE* copy = amu.duplicate_register(plan.reg, "vesk_dup", false);
  const CDB_ATOM_ITERM* d = plan.reg->get_input_term_by_type(DB_DATA_IN);
  VCM_CONNECTION data(d->get_source(), copy->get_input_term_by_type(DB_DATA_IN));
  data.set_inverted(d->is_inverted());
  amu.connect_iterm_vcm(data);
  amu.set_gid(copy, plan.site, static_cast<int>(plan.site) < 0);
  // Some loads stay with the original: its net is not handed over.
  const bool mode = amu.m_vcm_disconnect_mode;
  amu.m_vcm_disconnect_mode = true;
  amu.change_iterms_source(plan.loads, copy->get_single_oterm());
  amu.m_vcm_disconnect_mode = mode;
}

void invert_with_compensation(VESK_AMU& amu, CDB_ATOM_NODE* lut) {
  CDB_ATOM_OTERM* out = lut->get_output_term_by_type(DB_COMB_OUT);
  ASSERT_TRUE(amu.invert_lut_output(out));
  const std::vector<CDB_ATOM_ITERM*> loads(out->fanout(CDB_TRAVERSE::LOCAL).begin(),
                                           out->fanout(CDB_TRAVERSE::LOCAL).end());
  for (CDB_ATOM_ITERM* load : loads) ASSERT_TRUE(amu.invert_iterm(load));
}

class AmuVcmScript : public ::testing::TestWithParam<SCRIPT_CASE> {
 protected:
  void SetUp() override {
    if (!fs::exists(GetParam().design)) GTEST_SKIP() << GetParam().design << " is not there";
    host_test::reset_process();
    std::string error;
    BLIF_LOAD_OPTIONS options;
    std::unique_ptr<HOST_DESIGN> loaded = blif_load_design(GetParam().design, options, error);
    ASSERT_TRUE(loaded) << error;
    HOST_DESIGN::set_current(std::move(loaded));
    design = HOST_DESIGN::current();
    tdc_create_timing_netlist(*design);
    std::vector<CDB_ATOM_NODE*> placed;
    ASSERT_TRUE(route_place_unplaced(*design, placed, error)) << error;
    if (!placed.empty()) tdc_create_timing_netlist(*design);
    const ROUTE_REPORT report = route_design(*design);
    ASSERT_TRUE(report.routed) << report.error;
    vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
    VESK_AMU::create_instance(false);
    amu = VESK_AMU::Get();
    ASSERT_NE(amu->m_vcm, nullptr);
    m_dir = fs::temp_directory_path() / ("vesk_vcm_script_" + std::to_string(getpid()) + "_" +
                                         fs::path(GetParam().design).stem().string());
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }

  FIXTURE::STATE state() const {
    return {host_test::atom_netlist_digest(*design->netlist()),
            host_test::routing_digest(*design, tdc_get_accessories()->get_tdb_netlist()), sta_get_wns_map()};
  }
  // The dump of the current netlist as BLIF; "" on success.
  std::string dump(const std::string& name) const {
    const std::string verilog = (m_dir / (name + ".v")).string();
    if (!VLGO_NETLIST_WRITER::write(design->netlist(), "VESK_VERILOG", verilog)) return "writer failed";
    return vesk_verilog_to_blif(verilog, (m_dir / (name + ".blif")).string());
  }
  std::string check(const std::string& revised) const {
    return vesk_seq_equivalent((m_dir / "golden.blif").string(), (m_dir / (revised + ".blif")).string(), 30);
  }

  HOST_DESIGN* design = nullptr;
  VESK_AMU* amu = nullptr;
  fs::path m_dir;
};

TEST_P(AmuVcmScript, AKeptSequenceKeepsTheFunctionAndARejectedOneIsRestored) {
  const bool tools = equivalence_tools_on_path();
  if (tools) {
    ASSERT_EQ(dump("golden"), "");
  }
  // As a pass tries: checkpoint, edit, implement, keep or restore. A copy
  // whose LAB turns out illegal is given back and the next site tried.
  const char* copied = nullptr;
  int tries = 0;
  for (const DUP_PLAN& plan : plan_duplications(*design->netlist(), *amu->m_vcm)) {
    if (++tries > 12) break;
    const uint64_t checkpoint = amu->get_vcm_checkpoint();
    copy_register_to_its_loads(*amu, plan);
    if (amu->implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS) {
      copied = static_cast<int>(plan.site) < 0 ? "on a line slot" : "in a register site";
      break;
    }
    amu->restore_vcm_checkpoint(checkpoint);
  }
  CDB_ATOM_NODE* lut = plan_inversion(*design->netlist(), *amu);
  ASSERT_TRUE(copied || lut) << "nothing to edit";
  if (lut) {
    invert_with_compensation(*amu, lut);
    const VCM_RESULT kept = amu->implement_vcm_changes(nullptr);
    ASSERT_EQ(kept.status, VCM_STATUS_SUCCESS) << (kept.messages.empty() ? "" : kept.messages[0]);
  }
  EXPECT_TRUE(sta_incr_check_slack());
  std::printf("%s: register copied next to its loads: %s (%d tries); LUT inverted with its loads: %s\n",
              fs::path(GetParam().design).stem().c_str(), copied ? copied : "no", tries,
              lut ? lut->get_name().c_str() : "none");
  if (tools) {
    ASSERT_EQ(dump("kept"), "");
    EXPECT_EQ(check("kept"), "equivalent");
  }

  // A try a pass rejects: restored, it leaves no trace.
  const FIXTURE::STATE before = state();
  const uint64_t try_start = amu->get_vcm_checkpoint();
  // A LUT that feeds a register's data input: its inversion is observable.
  CDB_ATOM_NODE* other = nullptr;
  for (CDB_ATOM_NODE* atom : design->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    const CDB_ATOM_OTERM* out = atom->get_output_term_by_type(DB_COMB_OUT);
    if (other || !atom->is_lcell_comb() || !atom->is_modifiable() || vesk_is_arith_lcell(atom) || !out) continue;
    for (const CDB_ATOM_ITERM* load : out->fanout(CDB_TRAVERSE::LOCAL))
      if (load->get_my_node()->is_ff() && load->get_port_type() == DB_DATA_IN) other = atom;
  }
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(amu->invert_lut_output(other->get_output_term_by_type(DB_COMB_OUT)));
  ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  if (GetParam().show_broken && tools) {
    // The same uncompensated inversion, kept, is caught by the check.
    ASSERT_EQ(dump("broken"), "");
    EXPECT_NE(check("broken"), "equivalent");
  }
  amu->restore_vcm_checkpoint(try_start);
  const FIXTURE::STATE after = state();
  EXPECT_EQ(after.netlist, before.netlist);
  EXPECT_EQ(after.routing, before.routing);
  EXPECT_TRUE(after.wns == before.wns);
}

std::string case_name(const ::testing::TestParamInfo<SCRIPT_CASE>& info) {
  return fs::path(info.param.design).stem().string();
}

INSTANTIATE_TEST_SUITE_P(Examples, AmuVcmScript,
                         ::testing::Values(SCRIPT_CASE{example("pipeline"), true}, SCRIPT_CASE{example("fanout"), false},
                                           SCRIPT_CASE{example("carry"), false}),
                         case_name);
// Longer: run by scripts/vcm_script_check.sh.
INSTANTIATE_TEST_SUITE_P(DISABLED_Shared, AmuVcmScript,
                         ::testing::Values(SCRIPT_CASE{shared_design("s298"), false},
                                           SCRIPT_CASE{shared_design("bigkey"), false},
                                           SCRIPT_CASE{shared_design("diffeq"), false},
                                           SCRIPT_CASE{shared_design("dsip"), false},
                                           SCRIPT_CASE{shared_design("tseng"), false}),
                         case_name);

}  // namespace
