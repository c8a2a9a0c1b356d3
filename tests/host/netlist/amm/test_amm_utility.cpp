/*
 * Exercises AMM_ATOM_MOD_UTILITY edits on a small design: a clock, two inputs, a two-input LUT and
 * a register fed by it. The edits are creating, connecting, disconnecting, deleting and restoring
 * atoms, naming copies, duplicating atoms and moving loads, changing sources, edit mode and
 * setting parameters. Each test starts from a reset process with a fresh current design and takes
 * the utility from the fitter environment. A netlist digest shows whether an edit changed
 * anything. A scoped connection records every atom-deleted signal while the fixture lives.
 */
#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>
#include <chrono>

#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_notifier.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "fitcc/fitcc_env.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"
#include "ztl/ztl_bool_vector.h"

namespace {

class AmuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets before building, so the design made current here is the only one; TearDown resets
    // again so nothing carries into the next test.
    host_test::reset_process();
    DESIGN_BUILDER b;
    m_clk = b.clock("clk", 1000);
    m_a = b.input("a");
    m_b = b.input("b");
    m_lut = b.lut("l", {m_a, m_b}, 0x8);
    m_reg = b.reg("r", m_lut, m_clk);
    m_design = b.make_current();
    m_amu = FITAPI_FITCC::get_ptr_to_fitcc_env()->get_algorithm_independent_amu();
    // The lambda captures this; m_deleted is declared after m_deletions, so it is destroyed first
    // and disconnects before the vector it appends to goes away.
    m_deleted = CDB_ATOM_NODE::get_notifier().m_atom_deleted.connect(
        [this](const CDB_ATOM_NODE& atom) { m_deletions.push_back(&atom); });
  }
  void TearDown() override { host_test::reset_process(); }
  // Digest of the current design's netlist, compared before and after edits.
  std::string digest() { return host_test::atom_netlist_digest(*m_design->netlist()); }

  HOST_DESIGN* m_design = nullptr;
  AMM_ATOM_MOD_UTILITY* m_amu = nullptr;
  CDB_ATOM_OTERM* m_clk = nullptr;
  CDB_ATOM_NODE *m_a = nullptr, *m_b = nullptr, *m_lut = nullptr, *m_reg = nullptr;
  std::vector<const CDB_ATOM_NODE*> m_deletions;
  boost::signals2::scoped_connection m_deleted;
};

TEST_F(AmuTest, EditsChangeTheDigestAndTheInverseReplayRestoresItWithTheSameObjects) {
  const std::string before = digest();
  std::vector<std::string> digests{before};

  // A copy is named after its source atom with ~ and the suffix: l becomes l~RTM.
  CDB_ATOM_NODE* added = m_amu->create_atom(CDB_ATOM_LCELL_COMB, DB_COMB_OUT, m_lut, "RTM");
  EXPECT_EQ(added->get_name(), "l~RTM");
  ASSERT_NE(added->get_output_term_by_type(DB_COMB_OUT), nullptr);
  digests.push_back(digest());

  // The destination is named by atom and port type, not by a terminal, so connect creates the
  // missing DATAA input and returns it.
  AMM_CONNECTION to_added;
  to_added.oterm = m_a->get_single_oterm();
  to_added.dst_atom = added;
  to_added.dst_port_type = DB_DATAA;
  CDB_ATOM_ITERM* created = m_amu->connect(to_added);
  EXPECT_EQ(added->get_input_term_by_type(DB_DATAA), created);
  EXPECT_EQ(created->get_source(), m_a->get_single_oterm());
  digests.push_back(digest());

  CDB_ATOM_ITERM* datab = m_lut->get_input_term_by_type(DB_DATAB);
  AMM_CONNECTION old;
  // disconnect fills old with the former driver and terminal, so it can be passed to connect later
  // to replay the connection.
  m_amu->disconnect(datab, &old);
  EXPECT_EQ(old.oterm, m_b->get_single_oterm());
  EXPECT_EQ(old.iterm, datab);
  EXPECT_EQ(datab->get_source(), nullptr);
  digests.push_back(digest());

  std::vector<AMM_CONNECTION> reg_inputs;
  // Records every register input before the deletion; emplace_back gives read_connection a new
  // entry to fill in place.
  for (CDB_ATOM_ITERM* iterm : m_reg->iterms()) m_amu->read_connection(iterm, reg_inputs.emplace_back());
  m_amu->delete_atom(m_reg, false, false);
  EXPECT_EQ(m_deletions, std::vector<const CDB_ATOM_NODE*>{m_reg});
  EXPECT_EQ(m_design->netlist()->get_atom_by_id(m_reg->get_id()), nullptr);
  digests.push_back(digest());
  // Each of the four edits left a different digest from the one before it.
  for (std::size_t i = 1; i < digests.size(); ++i) EXPECT_NE(digests[i], digests[i - 1]) << i;

  // The inverse, last edit first.
  m_design->netlist()->restore_node(m_reg);
  // Restoring the register brings back the same object, and replaying each recorded connection
  // returns the same terminal it had before.
  for (const AMM_CONNECTION& c : reg_inputs) EXPECT_EQ(m_amu->connect(c), c.iterm);
  // digests[3] is the state after the DATAB disconnect and before the deletion.
  EXPECT_EQ(digest(), digests[3]);
  EXPECT_EQ(m_amu->connect(old), datab);
  EXPECT_EQ(digest(), digests[2]);
  // Undoing the first two edits in reverse order: first the connection to the new atom, then the
  // atom itself.
  m_amu->disconnect(created);
  m_amu->delete_atom(added, false, false);
  EXPECT_EQ(digest(), before);
  // The restored register is found again under its old id, as the same pointer.
  EXPECT_EQ(m_design->netlist()->get_atom_by_id(m_reg->get_id()), m_reg);
}

TEST_F(AmuTest, ARegisterMayFeedItselfAndAPortMayHaveNoDriver) {
  CDB_ATOM_NODE* reg = m_amu->create_atom(CDB_ATOM_FF, DB_REG_OUT, m_reg, "vesk_ir");
  AMM_CONNECTION loop;
  loop.oterm = reg->get_output_term_by_type(DB_REG_OUT);
  loop.dst_atom = reg;
  loop.dst_port_type = DB_DATA_IN;
  // A register output may drive its own data input.
  CDB_ATOM_ITERM* d = m_amu->connect(loop);
  EXPECT_EQ(d->get_source(), loop.oterm);
  m_amu->disconnect(d);
  EXPECT_FALSE(d->is_connected());

  CDB_ATOM_NODE* ram = m_amu->create_atom(CDB_ATOM_LUTRAM, DB_LUTRAM_OUT, m_lut, "SHIFT");
  AMM_CONNECTION port;
  port.dst_atom = ram;
  port.dst_port_type = DB_WRITE_ADDRESS;
  port.dst_port_index = 3;
  // gnd with no driving oterm makes connect create the WRITE_ADDRESS input at index 3 with no
  // source, tied to logical ground; read_connection reports that back as gnd and not vcc.
  port.gnd = true;
  CDB_ATOM_ITERM* address = m_amu->connect(port);
  EXPECT_EQ(address->get_port_index(), 3u);
  EXPECT_EQ(address->get_source(), nullptr);
  EXPECT_TRUE(address->is_logical_gnd());
  AMM_CONNECTION read;
  m_amu->read_connection(address, read);
  EXPECT_TRUE(read.gnd);
  EXPECT_FALSE(read.vcc);
}

// A flagged atom is out of the netlist at once, as a deleted one is; only its
// release waits for the finish.
TEST_F(AmuTest, FlaggedDeletionsGoAtOnceAndAreReleasedAtTheFinish) {
  // The first true asks for flagging instead of plain deletion; the atom still leaves the netlist
  // and fires the deletion signal at once.
  m_amu->delete_atom(m_reg, true, false);
  EXPECT_FALSE(m_reg->is_alive());
  EXPECT_EQ(m_deletions, std::vector<const CDB_ATOM_NODE*>{m_reg});
  for (const CDB_ATOM_NODE* atom : m_design->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) EXPECT_NE(atom, m_reg);
  EXPECT_TRUE(m_reg->is_flagged_for_removal());
  m_amu->finish_flagged_deletions();
  EXPECT_FALSE(m_reg->is_flagged_for_removal());
  // Finishing the flagged deletions clears the flag without firing the deletion signal a second
  // time.
  EXPECT_EQ(m_deletions, std::vector<const CDB_ATOM_NODE*>{m_reg});
}

TEST_F(AmuTest, NamesStayUnique) {
  // The design holds a name that a copy would be given.
  m_design->netlist()->create_node(CDB_ATOM_FF, "r~RTM~2");
  std::vector<std::string> names;
  // The first copy gets the bare r~RTM, the next gets ~1, ~2 is taken by the atom made above, so
  // the last two get ~3 and ~4.
  for (int i = 0; i < 4; ++i) names.push_back(m_amu->create_atom(CDB_ATOM_FF, DB_REG_OUT, m_reg, "RTM")->get_name());
  EXPECT_EQ(names, (std::vector<std::string>{"r~RTM", "r~RTM~1", "r~RTM~3", "r~RTM~4"}));
  // With no source atom the given name is the base; a is already the input's name, so the new atom
  // gets a~1.
  EXPECT_EQ(m_amu->create_atom(CDB_ATOM_FF, DB_REG_OUT, nullptr, "a")->get_name(), "a~1");
  // A copy's name is wanted as a base of its own.
  EXPECT_EQ(m_amu->create_atom(CDB_ATOM_FF, DB_REG_OUT, nullptr, "r~RTM~1")->get_name(), "r~RTM~1~1");
}

// Many copies of one atom are named in linear time: tens of thousands take
// well under a second (trying every number from 1 each time took minutes).
TEST_F(AmuTest, ManyCopiesOfOneAtomAreNamedQuickly) {
  const auto start = std::chrono::steady_clock::now();
  std::string last;
  // The first copy is r~dude and copies 2 to 20000 take ~1 to ~19999, so the last name ends in
  // 19999.
  for (int i = 0; i < 20000; ++i) last = m_amu->create_atom(CDB_ATOM_FF, DB_REG_OUT, m_reg, "dude")->get_name();
  EXPECT_EQ(last, "r~dude~19999");
  // The whole loop must finish within five seconds of steady-clock time.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

TEST_F(AmuTest, DuplicateHasTheSameInputsAndNoLoads) {
  // DATAB is inverted so the check on the copy shows that inversion is copied with the connection.
  m_lut->get_input_term_by_type(DB_DATAB)->set_inverted(true);
  CDB_ATOM_NODE* copy = nullptr;
  ASSERT_TRUE(m_amu->duplicate_atom(m_lut, copy));
  // A duplicate is named with the ~DUP suffix and keeps the original's mask and drivers.
  EXPECT_EQ(copy->get_name(), "l~DUP");
  EXPECT_EQ(copy->get_lutmask(), m_lut->get_lutmask());
  EXPECT_EQ(copy->get_input_term_by_type(DB_DATAA)->get_source(), m_a->get_single_oterm());
  EXPECT_TRUE(copy->get_input_term_by_type(DB_DATAB)->is_inverted());
  EXPECT_FALSE(copy->get_single_oterm()->has_fanout());

  // deleted starts out true so the check below shows that move_loads sets it.
  bool deleted = true;
  CDB_ATOM_ITERM* d = m_reg->get_input_term_by_type(DB_DATA_IN);
  // Moves the register's data input from the LUT to the copy; the LUT loses its only load but is
  // not deleted.
  EXPECT_TRUE(m_amu->move_loads({d}, copy->get_single_oterm(), deleted));
  EXPECT_FALSE(deleted);
  EXPECT_EQ(d->get_source(), copy->get_single_oterm());
  EXPECT_FALSE(m_lut->get_single_oterm()->has_fanout());
}

TEST_F(AmuTest, ChangeSourcesRequiresTheOldDriver) {
  CDB_ATOM_ITERM* d = m_reg->get_input_term_by_type(DB_DATA_IN);
  // d is driven by the LUT, so naming the LUT as the old driver moves d onto a.
  m_amu->change_sources({d}, m_lut->get_single_oterm(), m_a->get_single_oterm(), 0);
  EXPECT_EQ(d->get_source(), m_a->get_single_oterm());
  host_test::THROWING_INTERNAL_ERRORS throwing;
  // d is now driven by a, so naming the LUT as the old driver again raises an internal error.
  EXPECT_THROW(m_amu->change_sources({d}, m_lut->get_single_oterm(), m_b->get_single_oterm(), 0),
               host_test::INTERNAL_ERROR);
}

TEST_F(AmuTest, ReleasingAfterEditsTellsTheFitter) {
  FITCC_ENV* env = FITAPI_FITCC::get_ptr_to_fitcc_env();
  // In this test, set_edit_mode(false) enters editing and set_edit_mode(true) releases it. A
  // release with no edits in between leaves the fitter's modification count at 0.
  m_amu->set_edit_mode(false);
  m_amu->set_edit_mode(true);
  EXPECT_EQ(env->netlist_modifications(), 0);
  m_amu->set_edit_mode(false);
  EXPECT_TRUE(m_amu->is_editing());
  m_amu->set_lutmask(m_lut, 0x7, 0, false);
  // Releasing after one lutmask edit raises the fitter's modification count to 1.
  m_amu->set_edit_mode(true);
  EXPECT_EQ(env->netlist_modifications(), 1);
  EXPECT_EQ(m_lut->get_lutmask(), CDB_LUTMASK(2, 0x7));
  // A lutmask set after the release still takes effect.
  m_amu->set_lutmask(m_lut, 0xF0F0, 0, false);
  EXPECT_EQ(m_lut->get_lutmask(), CDB_LUTMASK(6, 0xF0F0));
}

}  // namespace

namespace {

// Sets one parameter of each kind on the LUT, reads each back from the atom's parameters, then
// checks that a copy carries as many parameters.
TEST_F(AmuTest, ParametersAreKeptAndCopied) {
  ZTL_BOOL_VECTOR bits(10);
  bits.set(2, true);
  bits.set(9, true);
  m_amu->set_bit_vector_parameter(m_lut, 0, bits);
  ZTL_BOOL_VECTOR contents(6);
  contents.set(0, true);
  contents.set(5, true);
  m_amu->set_mem_contents_parameter(m_lut, 0, contents);
  m_amu->set_int_parameter(m_lut, 128, 4);
  m_amu->set_enum_parameter(m_lut, 29, 2);
  m_amu->set_bool_parameter(m_lut, 5, true);
  m_amu->set_string_parameter(m_lut, 1, "x.mif");
  m_amu->set_instance_name_parameter(m_lut, 5, 7);
  const CDB_ATOM_PARAMETERS& params = m_lut->get_parameters();
  // The bit vector is written highest index first: of 10 bits, bits 9 and 2 are set, giving a 1 at
  // string positions 0 and 7.
  EXPECT_EQ(params.find(CDB_PARAMETER_BIT_VECTOR, 0)->m_text, "1000000100");
  // Memory contents read as hex: bits 0 and 5 set make binary 100001, which is 21 in hex.
  EXPECT_EQ(params.find(CDB_PARAMETER_MEMORY_CONTENTS, 0)->m_text, "21");
  EXPECT_EQ(params.find(CDB_PARAMETER_INT, 128)->m_number, 4);
  EXPECT_EQ(params.find(CDB_PARAMETER_ENUM, 29)->m_number, 2);
  // A bool parameter is stored as the number 1.
  EXPECT_EQ(params.find(CDB_PARAMETER_BOOL, 5)->m_number, 1);
  EXPECT_EQ(params.find(CDB_PARAMETER_STRING, 1)->m_text, "x.mif");
  EXPECT_EQ(params.find(CDB_PARAMETER_INSTANCE_NAME, 5)->m_number, 7);
  CDB_ATOM_NODE* copy = nullptr;
  ASSERT_TRUE(m_amu->copy_atom(m_lut, copy));
  EXPECT_EQ(copy->get_parameters().values().size(), params.values().size());
  // Removing the copy takes it out of the netlist, so it is no longer alive.
  m_amu->remove_atom_copy(copy);
  EXPECT_FALSE(copy->is_alive());
}

}  // namespace
