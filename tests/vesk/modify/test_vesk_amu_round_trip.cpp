// Every change record through a full round trip: edit, back to the marker,
// redo, back again, free; and the same edit kept. The digest of netlist,
// placement and masks must equal the expected state at each step, and so must
// setup and hold timing: on the unplaced fixture every edge is an estimate, so
// each edit that can move timing does move it, in every timing mode.
#include <functional>

#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "cga/cga.h"
#include "dev/dev_device.h"
#include "dev/dygr_place_info.h"
#include "place/place_db.h"
#include "roll/vesk_roll2.h"
#include "vesk_amu_fixture.h"

namespace {

struct EDIT_CASE {
  const char* name;
  std::function<void(VESK_AMU_FIXTURE&)> edit;
  // What an undone edit leaves until its record is finalised: a created atom
  // pending deletion, or a copy that drives nothing.
  enum { NOTHING, PENDING_ATOM, IDLE_COPY } left_after_undo = NOTHING;
  // State the edit needs, set up before the start state is taken.
  std::function<void(VESK_AMU_FIXTURE&)> prepare = [](VESK_AMU_FIXTURE&) {};
  // Where the edit moves setup and hold timing. Timing does not see masks,
  // power-up values, pairing data, atom-to-cell marks or a location gid before
  // routing; LAB slots only where the Post Quench refresh re-annotates the
  // ALEs; deltas only in delta mode.
  enum { ALWAYS, NEVER, DELTA_MODE, POST_QUENCH } retimes = ALWAYS;
  // A new location re-times the atom as new, which starts its deltas afresh:
  // delta mode has no round trip for it.
  bool in_delta_mode = true;
};

void connect_spare_input(VESK_AMU_FIXTURE& f) {
  VESK_CONNECTION c;
  c.oterm = f.out(f.d);
  c.iterm = f.in(f.l2, DB_DATAC);
  f.amu->connect_iterm(c, true);
}

// A new delta for r1's data input, refreshed from both sides: the deferred
// annotation re-annotates on undo, after the old delta is back.
void set_anno_delta(VESK_AMU_FIXTURE& f) {
  f.amu->annotate_atom(f.r1, true, false, true);
  f.amu->set_anno_delta(f.in(f.r1, DB_DATA_IN), -500, 0);
  f.amu->annotate_atom(f.r1, true, false, false);
}

void roll_l2(VESK_AMU_FIXTURE& f) {
  VESK_WNS_MAP wns;
  f.api->get_wns_map(wns);
  VESK_ROLL2 roller(0);
  ASSERT_TRUE(roller.roll(f.l2, wns));
}

const EDIT_CASE kCases[] = {
    {"connect", connect_spare_input},
    {"disconnect", [](VESK_AMU_FIXTURE& f) { f.amu->disconnect_iterm(f.in(f.l1, DB_DATAB), nullptr, false); }},
    // The flag goes with the connection and comes back with it.
    {"disconnect_an_inverted_input",
     [](VESK_AMU_FIXTURE& f) {
       f.amu->disconnect_iterm(f.in(f.l1, DB_DATAB), nullptr, false);
       EXPECT_FALSE(f.in(f.l1, DB_DATAB)->is_inverted());
     },
     EDIT_CASE::NOTHING, [](VESK_AMU_FIXTURE& f) { f.in(f.l1, DB_DATAB)->set_inverted(true); }},
    {"disconnect_and_delete_iterm",
     [](VESK_AMU_FIXTURE& f) { f.amu->disconnect_iterm(f.in(f.l3, DB_DATAB), nullptr, true); }},
    {"change_iterms_source",
     [](VESK_AMU_FIXTURE& f) { f.amu->change_iterms_source({f.in(f.l3, DB_DATAA)}, f.out(f.c)); }},
    {"create_lut",
     [](VESK_AMU_FIXTURE& f) { f.amu->create_lut(f.l1, "new_lut", CDB_LUTMASK(2, 0x8), true); },
     EDIT_CASE::PENDING_ATOM, [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::NEVER},
    {"create_register",
     [](VESK_AMU_FIXTURE& f) {
       f.amu->create_register(f.r1, f.in(f.r1, DB_CLOCK), nullptr, nullptr, nullptr, "new_reg");
     },
     EDIT_CASE::PENDING_ATOM, [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::NEVER},
    {"duplicate_register", [](VESK_AMU_FIXTURE& f) { f.amu->duplicate_register(f.r1, "dup", false); },
     EDIT_CASE::PENDING_ATOM, [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::NEVER},
    {"delete_atom", [](VESK_AMU_FIXTURE& f) { f.amu->delete_atom(f.r2); }},
    {"set_lutmask", [](VESK_AMU_FIXTURE& f) { f.amu->set_lutmask(f.l3, 0x9999999999999999ull); },
     EDIT_CASE::NOTHING, [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::NEVER},
    // A mask that needs all six inputs widens the two-input LUT's mask.
    {"set_lutmask_wider", [](VESK_AMU_FIXTURE& f) { f.amu->set_lutmask(f.l3, 0x8000000000000000ull); },
     EDIT_CASE::NOTHING, [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::NEVER},
    {"invert_iterm", [](VESK_AMU_FIXTURE& f) { f.amu->invert_iterm(f.in(f.l2, DB_DATAB)); }, EDIT_CASE::NOTHING,
     [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::NEVER},
    {"invert_lut_output", [](VESK_AMU_FIXTURE& f) { f.amu->invert_lut_output(f.out(f.l1)); }, EDIT_CASE::NOTHING,
     [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::NEVER},
    {"dup_oterm",
     [](VESK_AMU_FIXTURE& f) { f.amu->dup_oterm(f.out(f.l3), {f.in(f.r2, DB_DATA_IN)}); },
     EDIT_CASE::IDLE_COPY},
    // The target keeps its own load through the undo.
    {"move_all_loads", [](VESK_AMU_FIXTURE& f) { f.amu->move_all_loads(f.out(f.l1), f.out(f.l3)); }},
    {"set_ble_location", [](VESK_AMU_FIXTURE& f) { f.amu->set_ble_location(f.c, 6, 3); }},
    {"swap_iterms_a2c",
     [](VESK_AMU_FIXTURE& f) { f.amu->swap_iterms_a2c(f.in(f.l1, DB_DATAA), f.in(f.l1, DB_DATAB)); },
     EDIT_CASE::NOTHING, [](VESK_AMU_FIXTURE& f) { f.lab_mgr->set_a2c_metadata(f.in(f.l1, DB_DATAA)); },
     EDIT_CASE::NEVER},
    // Undo writes the old value back, so the parameters start out written.
    {"set_bool_parameter",
     [](VESK_AMU_FIXTURE& f) { f.amu->set_bool_parameter(f.r1, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true, false); },
     EDIT_CASE::NOTHING,
     [](VESK_AMU_FIXTURE& f) { cga_current_interface()->set_bool_data(f.r1, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false); },
     EDIT_CASE::NEVER},
    {"set_enum_parameter",
     [](VESK_AMU_FIXTURE& f) { f.amu->set_enum_parameter(f.r1, CGA_ENUM_DATA_CLOCK_DELAY, 2); },
     EDIT_CASE::NOTHING,
     [](VESK_AMU_FIXTURE& f) { cga_current_interface()->set_enum_data(f.r1, CGA_ENUM_DATA_CLOCK_DELAY, 1); },
     EDIT_CASE::NEVER},
    {"delete_slm_data", [](VESK_AMU_FIXTURE& f) { f.amu->delete_slm_data(f.l1); }, EDIT_CASE::NOTHING,
     [](VESK_AMU_FIXTURE& f) { f.lab_mgr->restore_slm_data(f.l1, {4, 7}); }, EDIT_CASE::NEVER},
    {"add_to_lab", [](VESK_AMU_FIXTURE& f) { f.amu->add_to_lab(f.l3, f.lab2, 2, 3); }, EDIT_CASE::NOTHING,
     [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::POST_QUENCH},
    {"remove_from_lab", [](VESK_AMU_FIXTURE& f) { f.amu->remove_from_lab(f.l3); }, EDIT_CASE::NOTHING,
     [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::POST_QUENCH},
    {"set_location", [](VESK_AMU_FIXTURE& f) { f.amu->set_location(f.l2, f.lab2, 3.5f, 2.25f, true); }},
    // Outside a LAB the coordinates are the atom's position.
    {"set_location_keeping_the_lab",
     [](VESK_AMU_FIXTURE& f) { f.amu->set_location(f.c, -1, 5.5f, 1.0f, true); }},
    {"move_to_lab", [](VESK_AMU_FIXTURE& f) { f.amu->move_to_lab(f.l3, f.lab2, 4, 0); }},
    // From its slot's gid to another; its position stays its LAB's.
    {"set_gid",
     [](VESK_AMU_FIXTURE& f) {
       f.amu->set_gid(f.l3, f.b.device()->get_die_info()->get_place_info()->get_lab_slot_gid(2, 1, 0), false);
     },
     EDIT_CASE::NOTHING,
     [](VESK_AMU_FIXTURE& f) {
       const unsigned gid = f.b.device()->get_die_info()->get_place_info()->get_lab_slot_gid(1, 0, 12);
       ASSERT_TRUE(PLACE_DB::get()->place_atom(f.l3, gid, -1, true));
     },
     EDIT_CASE::NEVER, false},
    {"invert_iterm_bit",
     [](VESK_AMU_FIXTURE& f) {
       CDB_ATOM_ITERM* iterm = f.in(f.r1, DB_DATA_IN);
       f.amu->ctree()->add_change(new VESK_CTREE_INVERT_ITERM_RECORD(iterm->invert(), iterm));
     },
     EDIT_CASE::NOTHING, [](VESK_AMU_FIXTURE&) {}, EDIT_CASE::NEVER},
    {"annotate_and_set_anno_delta", set_anno_delta, EDIT_CASE::NOTHING, [](VESK_AMU_FIXTURE&) {},
     EDIT_CASE::DELTA_MODE},
    {"roll", roll_l2},
};

struct MODE {
  const char* name;
  VESK_AMU_FIXTURE_OPTIONS options;
};

const MODE kModes[] = {
    {"immediate", {false, false, false, 2}},
    {"tainting", {false, true, false, 2}},
    {"delta", {false, false, true, 2}},
    {"post_quench", {false, false, false, 8}},
};

bool retimes(const EDIT_CASE& c, const VESK_AMU_FIXTURE_OPTIONS& options) {
  switch (c.retimes) {
    case EDIT_CASE::ALWAYS: return true;
    case EDIT_CASE::DELTA_MODE: return options.fixup;
    case EDIT_CASE::POST_QUENCH: return options.strategy == 8;
    default: return false;
  }
}

void PrintTo(const EDIT_CASE& c, std::ostream* out) { *out << c.name; }
void PrintTo(const MODE& m, std::ostream* out) { *out << m.name; }

class AmuRoundTrip : public ::testing::TestWithParam<std::tuple<EDIT_CASE, MODE>> {};

TEST_P(AmuRoundTrip, UndoRedoAndFinaliseGiveTheExpectedStates) {
  const EDIT_CASE& c = std::get<0>(GetParam());
  const VESK_AMU_FIXTURE_OPTIONS options = std::get<1>(GetParam()).options;
  if (c.retimes == EDIT_CASE::DELTA_MODE && !options.fixup) GTEST_SKIP() << "no deltas outside delta mode";
  if (!c.in_delta_mode && options.fixup) GTEST_SKIP() << "no round trip in delta mode";
  std::string kept;
  {
    VESK_AMU_FIXTURE plain(options);
    c.prepare(plain);
    c.edit(plain);  // tracking off: final at once
    plain.expect_valid();
    kept = plain.digest();
  }

  {
    VESK_AMU_FIXTURE f(options);
    VESK_CTREE* tree = f.amu->ctree();
    c.prepare(f);
    const std::string start = f.digest();
    const std::vector<CDB_ATOM_NODE*> original = f.atoms();
    const VESK_AMU_FIXTURE::TIMING timing_before = f.timing(original);
    VESK_CTREE_MARKER* m0 = tree->get_marker();
    c.edit(f);
    VESK_CTREE_MARKER* m1 = tree->get_marker();
    const std::string edited = f.digest();
    EXPECT_NE(edited, start);
    f.expect_valid();
    const VESK_AMU_FIXTURE::TIMING timing_edited = f.timing(original);
    if (retimes(c, options)) {
      // Else the check of the undo below could not fail.
      EXPECT_NE(timing_edited.setup, timing_before.setup) << "the edit changes no setup slack";
      EXPECT_NE(timing_edited.hold, timing_before.hold) << "the edit changes no hold slack";
    }

    for (int round = 0; round < 2; ++round) {
      tree->goto_marker(m0);
      f.expect_valid();
      if (c.left_after_undo == EDIT_CASE::NOTHING) {
        EXPECT_EQ(f.digest(), start) << "undo, round " << round;
      }
      EXPECT_EQ(f.amu->m_deleted_nodes.size(), c.left_after_undo == EDIT_CASE::PENDING_ATOM ? 1u : 0u);
      EXPECT_EQ(f.timing(original), timing_before) << "timing after undo, round " << round;
      if (round == 0) {
        tree->goto_marker(m1);
        EXPECT_EQ(f.digest(), edited) << "redo";
      }
    }
    tree->free_marker(m1);
    tree->free_marker(m0);
    f.expect_valid();
    EXPECT_TRUE(tree->is_empty());
    EXPECT_TRUE(f.amu->m_deleted_nodes.empty());
    EXPECT_EQ(f.digest(), start) << "abandoned";
    EXPECT_EQ(f.timing(original), timing_before) << "timing abandoned";
  }

  // Kept: the same state as the edit made without tracking.
  VESK_AMU_FIXTURE g(options);
  c.prepare(g);
  VESK_CTREE_MARKER* m = g.amu->ctree()->get_marker();
  c.edit(g);
  g.amu->ctree()->free_marker(m);
  g.expect_valid();
  EXPECT_EQ(g.digest(), kept);
  EXPECT_TRUE(g.amu->m_deleted_nodes.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryRecord, AmuRoundTrip, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kModes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
