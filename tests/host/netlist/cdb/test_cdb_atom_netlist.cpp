/*
 * Exercises CDB_ATOM_NETLIST directly. It covers id assignment and restore, connections kept on
 * both the driver and load side, ordered and extra input slots, terminal flags and usages,
 * deletion signals, and the digest's response to each kind of edit. It also covers the list of
 * duplicate output terms, eplace location and atom bits. The fixture resets process state around
 * each test. The lut and reg helpers create an atom with its single output term, and expect_valid
 * runs the netlist's own verify and prints its reason on failure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_notifier.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"

namespace {

class CdbAtomNetlist : public ::testing::Test {
 protected:
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }

  CDB_ATOM_NODE* lut(const std::string& name) {
    CDB_ATOM_NODE* node = nl.create_node(CDB_ATOM_LCELL_COMB, name);
    node->create_output_term(DB_COMB_OUT);
    return node;
  }
  CDB_ATOM_NODE* reg(const std::string& name) {
    CDB_ATOM_NODE* node = nl.create_node(CDB_ATOM_FF, name);
    node->create_output_term(DB_REG_OUT);
    return node;
  }
  // Runs the netlist's own consistency check and prints its reason when it fails.
  void expect_valid() {
    std::string why;
    EXPECT_TRUE(nl.verify(&why)) << why;
  }

  CDB_ATOM_NETLIST nl;
};

// Atom ids in the order the range yields them.
std::vector<unsigned> ids(const CDB_ATOM_NETLIST::ATOM_RANGE& range) {
  std::vector<unsigned> out;
  for (const CDB_ATOM_NODE* node : range) out.push_back(node->get_id());
  return out;
}

// Loads of a driver in the order the given traversal yields them.
std::vector<const CDB_ATOM_ITERM*> loads(const CDB_ATOM_OTERM* oterm, int traversal) {
  std::vector<const CDB_ATOM_ITERM*> out;
  for (const CDB_ATOM_ITERM* iterm : oterm->fanout(traversal)) out.push_back(iterm);
  return out;
}

TEST_F(CdbAtomNetlist, IdsFollowCreationAndAreNeverReused) {
  CDB_ATOM_NODE* a = reg("a");
  CDB_ATOM_NODE* b = lut("b");
  CDB_ATOM_NODE* c = lut("c");
  EXPECT_EQ(ids(nl.nodes()), (std::vector<unsigned>{0, 1, 2}));
  nl.delete_atom_now(b);
  // Deleting b leaves id 1 empty, and lookups of removed or never-used ids give null.
  EXPECT_EQ(nl.get_atom_by_id(1), nullptr);
  EXPECT_EQ(nl.get_atom_by_id(99), nullptr);
  // The next atom gets 3, not the freed 1; size counts the three live atoms a, c and d.
  EXPECT_EQ(lut("d")->get_id(), 3u);
  EXPECT_EQ(nl.size(), 3);
  // Undo brings the same object back at its place in id order.
  nl.restore_node(b);
  EXPECT_EQ(nl.get_atom_by_id(1), b);
  // The restored b comes back under id 1 and is listed in id order.
  EXPECT_EQ(ids(nl.nodes()), (std::vector<unsigned>{0, 1, 2, 3}));
  EXPECT_EQ(a->get_string_hpath(), "a");
  EXPECT_EQ(c->get_instance_name()->get_hpath_to_root(), "c");
  // An atom created without a name has no instance name.
  EXPECT_EQ(nl.create_node(CDB_ATOM_IO_PAD)->get_instance_name(), nullptr);
  expect_valid();
}

TEST_F(CdbAtomNetlist, ConnectionsStayConsistentOnBothSides) {
  CDB_ATOM_NODE* r = reg("r");
  CDB_ATOM_NODE* l1 = lut("l1");
  CDB_ATOM_NODE* l2 = lut("l2");
  CDB_ATOM_OTERM* q = r->get_output_term_by_type(DB_REG_OUT);
  CDB_ATOM_ITERM* a1 = l1->create_input_term(DB_DATAA);
  CDB_ATOM_ITERM* c2 = l2->create_input_term(DB_DATAC);
  CDB_ATOM_ITERM* d = r->create_input_term(DB_DATA_IN);
  nl.connect(q, c2);
  nl.connect(q, a1);
  nl.connect(q, d);  // a register may feed its own data input
  // Loads are listed in connection order: c2, a1, d.
  EXPECT_EQ(loads(q, CDB_TRAVERSE::LOCAL), (std::vector<const CDB_ATOM_ITERM*>{c2, a1, d}));
  EXPECT_EQ(a1->get_source(), q);
  EXPECT_TRUE(q->has_fanout_exactly(3));
  EXPECT_TRUE(q->has_fanout_greater_than(2));
  EXPECT_FALSE(q->has_fanout_greater_than(3));
  EXPECT_EQ(q->get_number_of_fanout_nodes(), 3);
  expect_valid();

  // Moving a load to another driver takes it off the first net.
  nl.connect(l1->get_output_term_by_type(DB_COMB_OUT), c2);
  // Moving c2 to l1 removes it from q's list and leaves the others in their order.
  EXPECT_EQ(loads(q, CDB_TRAVERSE::LOCAL), (std::vector<const CDB_ATOM_ITERM*>{a1, d}));
  nl.disconnect(a1);
  // A second disconnect of a term that is already free leaves it free.
  nl.disconnect(a1);
  EXPECT_FALSE(a1->is_connected());
  EXPECT_EQ(q->get_first_fanout(), d);
  // The register's only connected input is its data input fed by q.
  EXPECT_EQ(r->get_number_of_fanin(), 1);
  expect_valid();

  // A constant input has no net; its level is its inversion.
  d->tie_to_constant(false);
  EXPECT_FALSE(q->has_fanout());
  EXPECT_TRUE(d->is_logical_gnd());
  EXPECT_FALSE(d->is_logical_vcc());
  // Connecting the constant input again clears its constant state.
  nl.connect(q, d);
  EXPECT_FALSE(d->is_vcc_or_gnd());
  expect_valid();

  // Deleting a terminal takes it off its net and its atom.
  delete c2;
  // Deleting c2 removed it from its atom's slot and from l1's loads.
  EXPECT_EQ(l2->get_input_term_by_type(DB_DATAC), nullptr);
  EXPECT_FALSE(l1->get_output_term_by_type(DB_COMB_OUT)->has_fanout());
  expect_valid();
}

TEST_F(CdbAtomNetlist, OrderedAndUnorderedInputSlots) {
  CDB_ATOM_NODE* l = lut("l");
  // The LUT has 10 ordered input slots, and DATAC is at position 2. A type with no ordered slot,
  // such as CLOCK, reports a position equal to the ordered type count.
  EXPECT_EQ(l->get_ordered_input_count(), 10);
  EXPECT_EQ(l->get_input_count(), 10);
  EXPECT_EQ(l->get_ordered_input_position(DB_DATAC), 2);
  EXPECT_EQ(l->get_ordered_input_position(DB_CLOCK), l->get_ordered_input_type_count());
  auto* c = new CDB_ATOM_ITERM(DB_DATAC);
  // A terminal made outside the atom is placed into the DATAC slot, so get_input(2) returns it.
  l->set_input_term_by_type(c, DB_DATAC, 0);
  EXPECT_EQ(l->get_input(2), c);
  CDB_ATOM_ITERM* extra = l->create_input_term(DB_CLOCK, 1);
  // An input with no ordered slot is placed after the 10 ordered ones, at index 10.
  EXPECT_EQ(l->get_input(10), extra);
  std::vector<CDB_ATOM_ITERM*> present(l->iterms().begin(), l->iterms().end());
  // iterms lists only the terminals present, with ordered slots first.
  EXPECT_EQ(present, (std::vector<CDB_ATOM_ITERM*>{c, extra}));
  // Clearing an ordered slot hands the terminal back to the caller.
  l->set_ordered_input_term(nullptr, 2);
  EXPECT_EQ(c->get_my_node(), nullptr);
  EXPECT_EQ(l->get_input_term_by_type(DB_DATAC), nullptr);
  // Once the slot is cleared the terminal belongs to the test, which must delete it.
  delete c;
  expect_valid();
}

TEST_F(CdbAtomNetlist, FlagsWordAndUsages) {
  CDB_ATOM_ITERM* clk = reg("r")->create_input_term(DB_CLOCK);
  // The clock usage is set when the clock input is created.
  EXPECT_TRUE(clk->is_used_as(DB_CLOCK));
  const struct {
    int type;
    bool global;
  } cases[] = {{0, false}, {3, false}, {1, true}, {5, true}, {-2, true}, {15, true}};
  for (const auto& c : cases) {
    clk->set_global(c.type);
    EXPECT_EQ(clk->get_global_type(), c.type);
    EXPECT_EQ(clk->is_global(), c.global) << c.type;
  }
  clk->set_global(0);
  // invert toggles the inversion and returns the new state: true here, false on the second call.
  EXPECT_TRUE(clk->invert());
  clk->set_dedicated_path(true);
  EXPECT_EQ(clk->get_flags(), 0x60u);
  EXPECT_FALSE(clk->invert());
  clk->set_usage_as(DB_ACLR);
  EXPECT_TRUE(clk->is_used_as(DB_ACLR));
  // Clearing usages also removes the clock usage given at creation.
  clk->clear_usages();
  EXPECT_FALSE(clk->is_used_as(DB_CLOCK));
}

TEST_F(CdbAtomNetlist, DeletionFiresEachSignalOnce) {
  CDB_ATOM_NODE* r = reg("r");
  CDB_ATOM_NODE* l = lut("l");
  nl.connect(l->get_output_term_by_type(DB_COMB_OUT), r->create_input_term(DB_DATA_IN));
  nl.connect(r->get_output_term_by_type(DB_REG_OUT), l->create_input_term(DB_DATAA));
  std::vector<unsigned> deleted, oterms_deleted, changed;
  CDB_ATOM_NOTIFIER& n = CDB_ATOM_NODE::get_notifier();
  n.m_atom_deleted.connect([&](const CDB_ATOM_NODE& a) { deleted.push_back(a.get_id()); });
  n.m_oterm_deleted.connect([&](const CDB_ATOM_NODE& a, const CDB_ATOM_OTERM&) { oterms_deleted.push_back(a.get_id()); });
  n.m_connection_changed.connect([&](const CDB_ATOM_NODE& a, const CDB_ATOM_ITERM&) { changed.push_back(a.get_id()); });

  // A flagged atom goes at once; only its release waits.
  nl.flag_for_removal(r);
  // r had id 0, so its id now looks up null, and size counts only l.
  EXPECT_EQ(nl.get_atom_by_id(0), nullptr);
  EXPECT_FALSE(r->is_alive());
  EXPECT_TRUE(r->is_flagged_for_removal());
  EXPECT_EQ(nl.size(), 1);
  nl.remove_flagged_nodes();
  // A second call finds nothing flagged, so each signal below has fired once.
  nl.remove_flagged_nodes();
  EXPECT_FALSE(r->is_flagged_for_removal());
  EXPECT_EQ(deleted, std::vector<unsigned>{0});
  EXPECT_EQ(oterms_deleted, std::vector<unsigned>{0});
  EXPECT_EQ(changed, (std::vector<unsigned>{0, 1}));  // its own input, then its load
  nl.delete_atom_now(l);
  EXPECT_EQ(deleted, (std::vector<unsigned>{0, 1}));
  expect_valid();
}

TEST_F(CdbAtomNetlist, DigestSeesEditsAndUndo) {
  CDB_ATOM_NODE* r = reg("r");
  CDB_ATOM_NODE* l = lut("l");
  CDB_ATOM_ITERM* a = l->create_input_term(DB_DATAA);
  CDB_ATOM_OTERM* q = r->get_output_term_by_type(DB_REG_OUT);
  nl.connect(q, a);
  l->set_lutmask(CDB_LUTMASK(6, 0x5555));
  r->get_parameters().set(CDB_PARAMETER_ENUM, 72, 1);
  // The baseline covers a connection, a mask and a parameter.
  const std::string before = host_test::atom_netlist_digest(nl);

  nl.delete_atom_now(l);
  EXPECT_NE(host_test::atom_netlist_digest(nl), before);
  // Restoring l does not restore its connection, so q must be connected to a again before the
  // digest matches.
  nl.restore_node(l);
  nl.connect(q, a);
  EXPECT_EQ(host_test::atom_netlist_digest(nl), before);

  const struct {
    const char* what;
    std::function<void()> edit, undo;
  } edits[] = {
      {"invert", [&] { a->invert(); }, [&] { a->invert(); }},
      {"location", [&] { r->set_location(7, 644); }, [&] { r->clear_location(); }},
      {"eplace", [&] { r->set_eplace_location(1.5f, 2); }, [&] { r->set_eplace_location(-1, -1); }},
      {"mask", [&] { l->set_lutmask(CDB_LUTMASK(6, 0xAAAA)); }, [&] { l->set_lutmask(CDB_LUTMASK(6, 0x5555)); }},
      {"parameter", [&] { r->get_parameters().set(CDB_PARAMETER_ENUM, 72, 2); },
       [&] { r->get_parameters().set(CDB_PARAMETER_ENUM, 72, 1); }},
      {"power-up", [&] { r->set_power_up_high(true); }, [&] { r->set_power_up_high(false); }},
      {"bit", [&] { l->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true); }, [&] { l->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, false); }},
  };
  // Each edit must change the digest, and its undo must bring back the baseline exactly.
  for (const auto& e : edits) {
    e.edit();
    EXPECT_NE(host_test::atom_netlist_digest(nl), before) << e.what;
    e.undo();
    EXPECT_EQ(host_test::atom_netlist_digest(nl), before) << e.what;
  }
}

TEST_F(CdbAtomNetlist, CopiesAreListedWithTheirOriginals) {
  CDB_ATOM_NODE* r = reg("r");
  CDB_ATOM_NODE* copy = reg("r~DUP");
  CDB_ATOM_NODE* lost = reg("x");
  CDB_ATOM_NODE* lost_copy = reg("x~DUP");
  CDB_ATOM_NODE* routed = reg("r_DUPLICATE");
  reg("DUPLICATE");  // the suffix alone does not make a copy
  // The created-from map pairs each ~DUP copy with its original; lost is then deleted, so its copy
  // has no live original.
  nl.add_new_atom_to_created_from_map(lost_copy->get_instance_name(), lost->get_instance_name());
  nl.add_new_atom_to_created_from_map(copy->get_instance_name(), r->get_instance_name());
  nl.delete_atom_now(lost);

  using PAIRS = CDB_ATOM_NETLIST::DUPLICATE_OTERM_LIST;
  // The list starts out non-empty, and the call replaces its contents.
  PAIRS list{{nullptr, nullptr}};
  nl.build_list_of_duplicate_oterms(list, false);
  const auto q = [](CDB_ATOM_NODE* n) { return n->get_output_term_by_type(DB_REG_OUT); };
  // The result holds lost's copy with no original, r's copy with r, and r_DUPLICATE with no
  // original; the plain DUPLICATE is not listed.
  EXPECT_EQ(list, (PAIRS{{q(lost_copy), nullptr}, {q(copy), q(r)}, {q(routed), nullptr}}));
  // With the flag set to true, the same netlist gives six pairs.
  nl.build_list_of_duplicate_oterms(list, true);
  EXPECT_EQ(list.size(), 6u);
}

TEST_F(CdbAtomNetlist, EplaceAndBits) {
  CDB_ATOM_NODE* r = reg("r");
  int x = 0, y = 0;
  // No eplace location is set yet, so the call reports false.
  EXPECT_FALSE(r->get_eplace_location(x, y));
  r->m_eplace_x = 3.9f;
  r->m_eplace_y = 0.2f;
  ASSERT_TRUE(r->get_eplace_location(x, y));
  // The float coordinates are truncated: 3.9 reads as 3 and 0.2 as 0.
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(r->get_location_index(), CDB_ATOM_NO_LOCATION);
  r->set_bit(55, true);
  // Bit 55 is set by number and read back through the named constant
  // CDB_ATOM_BITS_POST_ROUTE_CREATED, which therefore must equal 55.
  EXPECT_TRUE(r->test_bit(CDB_ATOM_BITS_POST_ROUTE_CREATED));
  EXPECT_FALSE(r->test_bit(44));
}

}  // namespace
