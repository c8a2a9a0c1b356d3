// Edits of the modification context in change-manager mode: each is queued
// in the change manager and opens the pending window; implement routes and
// re-times it; a restore gives back the state of the checkpoint.
#include <functional>

#include <algorithm>

#include "cdb/cdb_lutmask.h"
#include "cga/cga.h"
#include "host_test/host_test.h"
#include "vesk_vcm_fixture.h"

namespace {

using FIXTURE = VESK_VCM_FIXTURE;

struct EDIT_CASE {
  const char* name;
  // Makes the edit and checks what it did before implement.
  std::function<void(FIXTURE&)> edit;
};

// A change of source of all loads of a routed driver takes its net along;
// with the disconnect mode the loads are only reconnected.
void change_all_loads_of_a(FIXTURE& f) {
  f.amu->change_iterms_source({FIXTURE::data(f.c, 0), FIXTURE::in_of(f.r2, DB_DATA_IN)}, FIXTURE::out_of(f.in));
  EXPECT_EQ(FIXTURE::data(f.c, 0)->get_source(), FIXTURE::out_of(f.in));
  const auto& log = f.amu->m_vcm->call_log();
  EXPECT_NE(std::find(log.begin(), log.end(), "move_port_map_and_routing"), log.end());
}

void change_some_loads_in_disconnect_mode(FIXTURE& f) {
  f.amu->m_vcm_disconnect_mode = true;
  f.amu->change_iterms_source({FIXTURE::data(f.loads[2], 0), FIXTURE::data(f.loads[3], 0)}, FIXTURE::out_of(f.in));
  f.amu->m_vcm_disconnect_mode = false;
  const auto& log = f.amu->m_vcm->call_log();
  EXPECT_EQ(std::find(log.begin(), log.end(), "move_port_map_and_routing"), log.end());
  EXPECT_EQ(FIXTURE::data(f.loads[3], 0)->get_source(), FIXTURE::out_of(f.in));
}

// Only the inputs the function reads are made: 0x5a5a is DATAA xor DATAC.
void create_lut(FIXTURE& f) {
  CDB_ATOM_NODE* lut = f.amu->create_lut(f.a, "vesk_ir", CDB_LUTMASK(4, 0x5a5a), true);
  EXPECT_NE(FIXTURE::data(lut, 0), nullptr);
  EXPECT_EQ(FIXTURE::data(lut, 1), nullptr);
  EXPECT_NE(FIXTURE::data(lut, 2), nullptr);
  EXPECT_EQ(FIXTURE::data(lut, 3), nullptr);
  f.amu->set_gid(lut, f.free_site(2, 0, DYGR_LAB_SLOT_LUT), false);
  f.amu->connect_iterm_vcm(VCM_CONNECTION(FIXTURE::out_of(f.r0), FIXTURE::data(lut, 0)));
  f.amu->connect_iterm_vcm(VCM_CONNECTION(FIXTURE::out_of(f.in), FIXTURE::data(lut, 2)));
}

// A clear read with the other polarity in the model than in a register is
// inverted in the new register; the data input exists, unconnected.
void create_register(FIXTURE& f) {
  CDB_ATOM_ITERM* clear = FIXTURE::in_of(f.r1, DB_ACLR);
  CDB_ATOM_NODE* reg =
      f.amu->create_register(f.a, FIXTURE::in_of(f.r1, DB_CLOCK), nullptr, clear, nullptr, "vesk_reg");
  ASSERT_TRUE(reg->is_ff());
  EXPECT_EQ(FIXTURE::in_of(reg, DB_ACLR)->get_source(), clear->get_source());
  EXPECT_NE(FIXTURE::in_of(reg, DB_ACLR)->is_inverted(), clear->is_inverted());
  ASSERT_NE(FIXTURE::in_of(reg, DB_DATA_IN), nullptr);
  EXPECT_FALSE(FIXTURE::in_of(reg, DB_DATA_IN)->is_connected());
  f.amu->set_gid(reg, f.free_site(4, 3), false);
  f.amu->connect_iterm_vcm(VCM_CONNECTION(FIXTURE::out_of(f.c), FIXTURE::in_of(reg, DB_DATA_IN)));
}

void duplicate_clock_only(FIXTURE& f) {
  CDB_ATOM_NODE* copy = f.amu->duplicate_register(f.r1, "vesk_dup", true);
  EXPECT_EQ(copy->get_physical_implementation(), 401);
  EXPECT_EQ(FIXTURE::in_of(copy, DB_CLOCK)->get_source(), f.clk);
  EXPECT_EQ(FIXTURE::in_of(copy, DB_ACLR), nullptr);
  ASSERT_NE(FIXTURE::in_of(copy, DB_DATA_IN), nullptr);
  EXPECT_FALSE(FIXTURE::in_of(copy, DB_DATA_IN)->is_connected());
  f.amu->set_gid(copy, f.free_site(4, 3), false);
}

void power_up(FIXTURE& f) {
  bool high = false;
  f.amu->set_power_up_vcm(f.r1, true, false);
  EXPECT_FALSE(vesk_get_power_up(f.r1, high));
  EXPECT_TRUE(high);
  f.amu->set_power_up_vcm(f.r0, false, true);
  EXPECT_TRUE(vesk_get_power_up(f.r0, high));
  EXPECT_FALSE(vesk_same_power_up(f.r0, f.r1));
}

const EDIT_CASE EDITS[] = {
    {"connect",
     [](FIXTURE& f) {
       VCM_CONNECTION connection;
       connection.set_source(FIXTURE::out_of(f.in));
       connection.set_dest(f.c, DB_DATAC, 0);
       f.amu->connect_iterm_vcm(connection);
       EXPECT_EQ(FIXTURE::data(f.c, 2)->get_source(), FIXTURE::out_of(f.in));
     }},
    {"disconnect",
     [](FIXTURE& f) {
       const VCM_CONNECTION old = f.amu->diconnect_iterm_vcm(FIXTURE::data(f.loads[0], 0));
       EXPECT_EQ(old.get_source(), FIXTURE::out_of(f.r0));
       EXPECT_FALSE(FIXTURE::data(f.loads[0], 0)->is_connected());
     }},
    // The inversion goes with the connection: the terminal left keeps none.
    {"disconnect_an_inverted_input",
     [](FIXTURE& f) {
       CDB_ATOM_ITERM* clear = FIXTURE::in_of(f.r1, DB_ACLR);
       if (!clear->is_inverted()) {
         ASSERT_TRUE(f.amu->invert_iterm(clear));
       }
       const VCM_CONNECTION old = f.amu->diconnect_iterm_vcm(clear);
       EXPECT_TRUE(old.is_inverted());
       EXPECT_FALSE(clear->is_connected());
       EXPECT_FALSE(clear->is_inverted());
     }},
    {"change_source_with_its_net", change_all_loads_of_a},
    {"change_source_in_disconnect_mode", change_some_loads_in_disconnect_mode},
    {"create_lut", create_lut},
    {"create_register", create_register},
    {"duplicate_clock_only", duplicate_clock_only},
    {"delete",
     [](FIXTURE& f) {
       f.amu->delete_atom(f.loads[0]);
       EXPECT_FALSE(f.loads[0]->is_alive());
     }},
    {"parameters",
     [](FIXTURE& f) {
       f.amu->set_bool_parameter(f.r1, 72, true, true);  // called although in place
       f.amu->set_enum_parameter(f.r1, 29, 2);
       int value = 0;
       EXPECT_TRUE(cga_current_interface()->get_enum_data(f.r1, 29, value));
       EXPECT_EQ(value, 2);
       EXPECT_EQ(std::count_if(f.amu->m_vcm->call_log().begin(), f.amu->m_vcm->call_log().end(),
                               [](const std::string& line) { return line.starts_with("set_atom_parameter"); }),
                 2);
     }},
    {"lutmask",
     [](FIXTURE& f) {
       const uint64_t before = vesk_get_lutmask(f.a);
       f.amu->set_lutmask(f.a, ~before);
       EXPECT_EQ(vesk_get_lutmask(f.a), ~before);
     }},
    {"programmable_inversion",
     [](FIXTURE& f) {
       CDB_ATOM_ITERM* clear = FIXTURE::in_of(f.r1, DB_ACLR);
       const bool before = clear->is_inverted();
       ASSERT_TRUE(f.amu->can_invert_iterm(clear));
       EXPECT_FALSE(f.amu->can_invert_iterm(FIXTURE::in_of(f.r1, DB_DATA_IN)));
       ASSERT_TRUE(f.amu->invert_iterm(clear));
       EXPECT_NE(clear->is_inverted(), before);
       EXPECT_EQ(clear->get_source(), FIXTURE::out_of(f.in));
     }},
    {"power_up", power_up},
    {"set_gid",
     [](FIXTURE& f) {
       // The next register slot of its half-ALE: the clock reaches it.
       const unsigned site = f.design->device()->get_die_info()->get_place_info()->get_lab_slot_gid(4, 3, 14);
       f.amu->set_gid(f.r1, site, false);
       EXPECT_EQ(f.r1->get_location_index(), site);
     }},
};

class AmuVcmEdits : public ::testing::TestWithParam<EDIT_CASE> {};

TEST_P(AmuVcmEdits, QueueImplementAndRestore) {
  FIXTURE f;
  ASSERT_NE(f.amu->m_vcm, nullptr);
  const FIXTURE::STATE first = f.state();
  const uint64_t checkpoint = f.amu->get_vcm_checkpoint();
  const size_t calls = f.amu->m_vcm->call_log().size();
  GetParam().edit(f);
  EXPECT_GT(f.amu->m_vcm->call_log().size(), calls);
  EXPECT_TRUE(f.api->has_vcm_pending_changes());
  {
    host_test::THROWING_INTERNAL_ERRORS throwing;
    EXPECT_THROW(f.amu->get_vcm_checkpoint(), host_test::INTERNAL_ERROR);
  }
  f.api->track_changed_flops(true, true);
  const VCM_RESULT result = f.amu->implement_vcm_changes(nullptr);
  ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
  EXPECT_TRUE(sta_incr_check_slack());
  EXPECT_EQ(f.amu->get_vcm_checkpoint(), checkpoint + 1);

  f.amu->restore_vcm_checkpoint(checkpoint);
  f.expect_state(first);
  EXPECT_TRUE(sta_incr_check_slack());
  // Tracking as it was, and nothing the restore touched is in its record.
  EXPECT_TRUE(f.api->m_track_changed_flops);
  EXPECT_TRUE(f.api->get_changed_flops(false)->empty());
  f.api->track_changed_flops(false, false);
}

INSTANTIATE_TEST_SUITE_P(Every, AmuVcmEdits, ::testing::ValuesIn(EDITS),
                         [](const ::testing::TestParamInfo<EDIT_CASE>& info) { return info.param.name; });

}  // namespace
