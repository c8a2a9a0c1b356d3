// What the modification context refuses after routing: the edits of the other
// mode, the edits that need the placer's LAB manager, and broken invariants of
// the change-manager edits. Each is an internal error with its own text.
#include <functional>

#include "cdb/cdb_lutmask.h"
#include "dev/dygr_route_info.h"
#include "host_test/host_test.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "vesk_vcm_fixture.h"
#include "ztl/ztl_bool_vector.h"

namespace {

using FIXTURE = VESK_VCM_FIXTURE;

// Each case names the gtest instance, gives the expression text the internal error must carry
// exactly, and gives the call made against a fresh fixture; use_vcm picks whether that fixture has
// the change manager, which the test asserts before the call.
struct REFUSAL_CASE {
  const char* name;
  const char* text;
  std::function<void(FIXTURE&)> call;
  bool use_vcm = true;
};

// One parameterised test per entry; only the last entry builds its fixture without the change
// manager, to show that the LAB-manager refusal holds in the other mode too.
const REFUSAL_CASE REFUSALS[] = {
    {"connect", "Use connect_iterm_vcm() instead.",
     [](FIXTURE& f) {
       // The plain connect is refused in change-manager mode, and the expected text points to the
       // _vcm variant.
       VESK_CONNECTION c;
       c.oterm = FIXTURE::out_of(f.in);
       c.iterm = FIXTURE::data(f.loads[0], 0);
       f.amu->connect_iterm(c, false);
     }},
    {"disconnect", "Use diconnect_iterm_vcm() instead.",
     [](FIXTURE& f) { f.amu->disconnect_iterm(FIXTURE::data(f.loads[0], 0), nullptr, false); }},
    {"delete_iterm", "m_vcm == nullptr", [](FIXTURE& f) { f.amu->delete_iterm(FIXTURE::data(f.loads[0], 0)); }},
    {"create_lut_without_constraint_copy", "copy_location_constraint",
     [](FIXTURE& f) { f.amu->create_lut(f.a, "vesk_ir", CDB_LUTMASK(2, 0x6), false); }},
    {"create_lutram", "m_vcm == nullptr",
     [](FIXTURE& f) { f.amu->create_lutram(1, 2, 1, 0, f.a, "vesk_ram", nullptr, ZTL_BOOL_VECTOR(2)); }},
    {"dup_oterm", "m_vcm == nullptr", [](FIXTURE& f) { f.amu->dup_oterm(FIXTURE::out_of(f.r0), {}); }},
    {"move_all_loads", "m_vcm == nullptr",
     [](FIXTURE& f) { f.amu->move_all_loads(FIXTURE::out_of(f.a), FIXTURE::out_of(f.in)); }},
    {"move_loads_to_oterm", "m_vcm == nullptr",
     [](FIXTURE& f) { f.amu->move_loads_to_oterm(FIXTURE::out_of(f.in), {FIXTURE::data(f.c, 0)}, false); }},
    {"change_source_leaving_loads", "old_src->get_number_of_local_fanouts() == (int)iterms.size()",
     [](FIXTURE& f) { f.amu->change_iterms_source({FIXTURE::data(f.loads[0], 0)}, FIXTURE::out_of(f.in)); }},
    {"change_source_of_two_drivers", "old_src == iterm->get_source(CDB_TRAVERSE::LOCAL)",
     [](FIXTURE& f) {
       // Both data inputs of c go to one new source, and the refusal is the check that each
       // iterm's local source is the same old source.
       f.amu->change_iterms_source({FIXTURE::data(f.c, 0), FIXTURE::data(f.c, 1)}, FIXTURE::out_of(f.in));
     }},
    {"set_gid_refused", "ok",
     [](FIXTURE& f) { f.amu->set_gid(f.r0, f.r1->get_location_index(), false); }},
    {"power_up_of_a_lut", "flop->is_ff()", [](FIXTURE& f) { f.amu->set_power_up_vcm(f.a, true, false); }},
    {"checkpoint_while_pending", "!m_tdb_api->has_vcm_pending_changes()",
     [](FIXTURE& f) {
       // The lutmask edit is left unimplemented, so the checkpoint request sees pending changes
       // and is refused.
       f.amu->set_lutmask(f.a, 0x9);
       f.amu->get_vcm_checkpoint();
     }},
    {"record_in_change_manager_mode", "!m_in_vcm_mode",
     [](FIXTURE& f) { f.amu->ctree()->add_change(new VESK_CTREE_LUTMASK_RECORD(f.a, 0x6, 0x9)); }},
    {"second_marker_freed", "m_marker_list.empty()",
     [](FIXTURE& f) {
       // The first marker stays held, so freeing the second runs into the check that no other
       // marker is in the list.
       VESK_CTREE* tree = f.amu->ctree();
       tree->get_marker();
       tree->free_marker(tree->get_marker());
     }},
    {"marker_freed_while_pending", "!m_tdb_api->has_vcm_pending_changes()",
     [](FIXTURE& f) {
       // The marker is taken before the edit, and it is freed while that edit is still pending.
       VESK_CTREE_MARKER* marker = f.amu->ctree()->get_marker();
       f.amu->set_lutmask(f.a, 0x9);
       f.amu->ctree()->free_marker(marker);
     }},
    {"in_routing_query_of_a_register_slot", "info.is_vimo", [](FIXTURE& f) { f.amu->get_vimo_sublocations(1); }},
    {"location_of_an_unknown_gid", "gid == DEV_ILLEGAL_GLOBAL_ID",
     [](FIXTURE&) {
       // Seven past the number of place blocks gives an index that maps to no global id.
       const VESK_DESIGN* design = VESK_DESIGN::Get();
       vesk_gid_to_location(*design->m_place_info, design->m_route_info,
                            unsigned(design->m_place_info->get_num_place_blocks()) + 7);
     }},
    // No stage after routing has the placer's LAB manager, in either mode.
    {"add_to_lab", "m_lab_mgr", [](FIXTURE& f) { f.amu->add_to_lab(f.a, 0, 0, 0); }},
    {"remove_from_lab", "m_lab_mgr", [](FIXTURE& f) { f.amu->remove_from_lab(f.a); }},
    {"set_location_into_a_lab", "m_lab_mgr", [](FIXTURE& f) { f.amu->set_location(f.a, 0, 1, 1, false); }},
    {"move_to_lab_direct", "m_lab_mgr", [](FIXTURE& f) { f.amu->move_to_lab(f.a, 0, 0, 0); }, false},
};

class AmuVcmRefusals : public ::testing::TestWithParam<REFUSAL_CASE> {};

TEST_P(AmuVcmRefusals, RaiseTheirInternalError) {
  const REFUSAL_CASE& r = GetParam();
  // Only the third argument differs between cases; it decides whether the fixture gets the change
  // manager.
  FIXTURE f({DEV_FAMILY_MORROWDALE, 32, r.use_vcm, false, true, {}});
  ASSERT_EQ(f.amu->m_vcm != nullptr, r.use_vcm);
  // While this guard is in scope, internal errors are thrown as INTERNAL_ERROR instead of ending
  // the process, which is what lets the catch below see them.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    r.call(f);
    // Reached only when the call returned without raising any internal error.
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& error) {
    // The expression text is compared exactly, so rewording the asserted expression in the code
    // under test breaks its case.
    EXPECT_EQ(error.expression, r.text);
  }
}

// The test names come from each entry's name field, so names must be unique and valid as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Every, AmuVcmRefusals, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<REFUSAL_CASE>& info) { return info.param.name; });

// A location with the LAB left out moves only the coordinates, which needs no
// LAB manager.
TEST(AmuVcmRefusals, CoordinatesAloneMoveWithoutALabManager) {
  FIXTURE f({DEV_FAMILY_MORROWDALE, 32, false, false, true, {}});
  // A LAB index of -1 moves only the coordinates, so this passes without the change manager or a
  // LAB manager.
  f.amu->set_location(f.a, -1, 3, 1, false);
  EXPECT_EQ(f.a->m_eplace_x, 3);
  // With LAB -1 this call neither raises an error nor changes anything.
  f.amu->add_to_lab(f.a, -1, 0, 0);  // nothing at all
}

}  // namespace
