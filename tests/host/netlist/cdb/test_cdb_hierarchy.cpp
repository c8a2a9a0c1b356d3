/*
 * Builds, in SetUp, a top netlist holding a black box whose child netlist is joined to it through
 * set_hier_equivalent pairs of boundary terms, then checks how that hierarchy is seen. Fanout,
 * sources and node walks are compared in their LOCAL and FLATTEN forms, the flattened ones
 * crossing boundary terms in both directions. A last test deletes the black box, restores it and
 * rebuilds its connections, expecting the digest taken before. SetUp resets process state first so
 * each test starts from a fresh process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_hier.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"

namespace {

// Two levels: a black box whose netlist has two input ports and one output
// port.
//
//   src.Q --> l1.A
//         --> bb.I0 ==> in0.O --> u1.A, r1.D
//         --> bb.I1 ==> in1.O (no loads)
//         --> l2.B
//   u1.O  --> out0.I ==> bb.O0 --> l2.A
class CdbHierarchy : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::reset_process();
    src = top.create_node(CDB_ATOM_FF, "src");
    q = src->create_output_term(DB_REG_OUT);
    bb = top.create_node(CDB_ATOM_BLACKBOX, "bb");
    l1 = top.create_node(CDB_ATOM_LCELL_COMB, "l1");
    l1->create_output_term(DB_COMB_OUT);
    CDB_ATOM_NETLIST* child = bb->create_child_netlist();
    CDB_ATOM_NODE* in0 = child->create_node(CDB_ATOM_PORT, "bb|in0");
    CDB_ATOM_NODE* in1 = child->create_node(CDB_ATOM_PORT, "bb|in1");
    u1 = child->create_node(CDB_ATOM_LCELL_COMB, "bb|u1");
    r1 = child->create_node(CDB_ATOM_FF, "bb|r1");
    out0 = child->create_node(CDB_ATOM_PORT, "bb|out0");
    l2 = top.create_node(CDB_ATOM_LCELL_COMB, "l2");

    // Both box inputs share one port type and differ only by index, which the name helper appends,
    // giving bb.IN_00 and bb.IN_01.
    bb_i0 = bb->create_input_term(DB_ASYNC_0, 0);
    bb_i1 = bb->create_input_term(DB_ASYNC_0, 1);
    CDB_ATOM_OTERM* bb_o0 = bb->create_output_term(DB_CARRY_OUT, 0);
    CDB_ATOM_OTERM* in0_o = in0->create_output_term(DB_CARRY_OUT);
    CDB_ATOM_ITERM* out0_i = out0->create_input_term(DB_ASYNC_0);
    // Each call pairs a box term with the port term on the other side of the boundary; for the
    // output, the inner port's input is paired with the box output.
    CDB_ATOM_NETLIST::set_hier_equivalent(bb_i0, in0_o);
    CDB_ATOM_NETLIST::set_hier_equivalent(bb_i1, in1->create_output_term(DB_CARRY_OUT));
    CDB_ATOM_NETLIST::set_hier_equivalent(out0_i, bb_o0);

    u1_a = u1->create_input_term(DB_DATAA);
    r1_d = r1->create_input_term(DB_DATA_IN);
    l1_a = l1->create_input_term(DB_DATAA);
    l2_a = l2->create_input_term(DB_DATAA);
    l2_b = l2->create_input_term(DB_DATAB);
    u1_o = u1->create_output_term(DB_COMB_OUT);
    top.connect(q, l1_a);
    top.connect(q, bb_i0);
    top.connect(q, bb_i1);
    top.connect(q, l2_b);
    top.connect(bb_o0, l2_a);
    child->connect(in0_o, u1_a);
    child->connect(in0_o, r1_d);
    child->connect(u1_o, out0_i);
  }

  CDB_ATOM_NETLIST top;
  CDB_ATOM_NODE *src, *bb, *l1, *u1, *r1, *out0, *l2;
  CDB_ATOM_OTERM *q, *u1_o;
  CDB_ATOM_ITERM *bb_i0, *bb_i1, *u1_a, *r1_d, *l1_a, *l2_a, *l2_b;
};

// Each term becomes node name, dot, port name and index, so DATAA at index 0 on l1 reads
// l1.DATAA0.
std::vector<std::string> names(const std::vector<const CDB_ATOM_ITERM*>& terms) {
  std::vector<std::string> out;
  for (const CDB_ATOM_ITERM* t : terms)
    out.push_back(t->get_my_node()->get_name() + "." + t->get_wysiwyg_port_name() + std::to_string(t->get_port_index()));
  return out;
}

std::vector<const CDB_ATOM_ITERM*> fanout(const CDB_ATOM_OTERM* oterm, int traversal) {
  std::vector<const CDB_ATOM_ITERM*> out;
  for (const CDB_ATOM_ITERM* t : oterm->fanout(traversal)) out.push_back(t);
  return out;
}

// Walks the flattened fanout one term at a time rather than through the fanout range; the tests
// expect the same order that the range gives.
std::vector<const CDB_ATOM_ITERM*> stepped(const CDB_ATOM_OTERM* oterm) {
  std::vector<const CDB_ATOM_ITERM*> out;
  for (const CDB_ATOM_ITERM* t = oterm->get_first_fanout(CDB_TRAVERSE::FLATTEN); t; t = t->get_next_fanout(3))
    out.push_back(t);
  return out;
}

// Advances until the iterator equals a default-constructed one, which serves as the end.
std::vector<std::string> atom_names(CDB_ATOM_ITERATOR<0> it) {
  std::vector<std::string> out;
  for (; it != CDB_ATOM_ITERATOR<0>(); ++it) out.push_back((*it)->get_name());
  return out;
}

TEST_F(CdbHierarchy, FlattenedFanoutCrossesBoundaries) {
  using NAMES = std::vector<std::string>;
  EXPECT_EQ(names(fanout(q, CDB_TRAVERSE::LOCAL)), (NAMES{"l1.DATAA0", "bb.IN_00", "bb.IN_01", "l2.DATAB0"}));
  // The loaded boundary is replaced by its inner loads; the unloaded one stays.
  const NAMES flat{"l1.DATAA0", "bb|u1.DATAA0", "bb|r1.IN_200", "bb.IN_01", "l2.DATAB0"};
  EXPECT_EQ(names(fanout(q, CDB_TRAVERSE::FLATTEN)), flat);
  EXPECT_EQ(names(stepped(q)), flat);
  // Five flattened loads (l1.A, u1.A, r1.D, the unloaded bb.I1 and l2.B) against four local ones,
  // where bb.I0 counts once.
  EXPECT_EQ(q->count_flatten_fanouts(), 5);
  EXPECT_EQ(q->get_number_of_local_fanouts(false), 4);
  // Upward: the output port stands for the black box's loads.
  EXPECT_EQ(names(fanout(u1_o, CDB_TRAVERSE::FLATTEN)), NAMES{"l2.DATAA0"});
  EXPECT_EQ(names(stepped(u1_o)), NAMES{"l2.DATAA0"});
  EXPECT_EQ(names(fanout(u1_o, CDB_TRAVERSE::LOCAL)), NAMES{"bb|out0.IN_00"});
}

TEST_F(CdbHierarchy, SourcesLookThroughBoundaries) {
  EXPECT_EQ(u1_a->get_source(CDB_TRAVERSE::FLATTEN), q);
  EXPECT_EQ(u1_a->get_source(CDB_TRAVERSE::LOCAL)->get_my_node()->get_name(), "bb|in0");
  // The local source is bb|in0's output, a boundary port, and a boundary port counts as
  // hierarchical.
  EXPECT_TRUE(cdb_is_hierarchical(u1_a->get_source()->get_my_node()));
  // Both sides of a boundary: the box that holds a netlist and its ports.
  EXPECT_TRUE(cdb_is_hierarchical(bb));
  EXPECT_FALSE(cdb_is_hierarchical(top.create_node(CDB_ATOM_BLACKBOX, "empty")));
  EXPECT_EQ(l2_a->get_source(CDB_TRAVERSE::FLATTEN), u1_o);
  EXPECT_EQ(cdb_hier_get_equivalent_iterm(l2_a->get_source())->get_my_node(), out0);
  // bb.I0's equivalent is in0's output, the same term that u1.A sees as its local source.
  EXPECT_EQ(cdb_hier_get_equivalent_oterm(bb_i0), u1_a->get_source());
  // An open boundary gives no driver.
  top.disconnect(bb_i0);
  // With bb.I0 disconnected, the flattened lookup from u1.A finds no driver, while the local link
  // from bb|in0 remains, which is what is_connected(false) still reports.
  EXPECT_EQ(u1_a->get_source(CDB_TRAVERSE::FLATTEN), nullptr);
  EXPECT_FALSE(u1_a->is_connected(true));
  EXPECT_TRUE(u1_a->is_connected(false));
}

TEST_F(CdbHierarchy, AtomWalksDescendIntoBlackBoxes) {
  using NAMES = std::vector<std::string>;
  // Child atoms follow their black box in creation order, ahead of the remaining top atoms l1 and
  // l2.
  EXPECT_EQ(atom_names(top.begin_node_list(CDB_TRAVERSE::FLATTEN)),
            (NAMES{"src", "bb", "bb|in0", "bb|in1", "bb|u1", "bb|r1", "bb|out0", "l1", "l2"}));
  EXPECT_EQ(atom_names(top.begin_node_list(CDB_TRAVERSE::LOCAL)), (NAMES{"src", "bb", "l1", "l2"}));
  EXPECT_EQ(top.size(CDB_TRAVERSE::FLATTEN), 9);
  EXPECT_EQ(top.size(CDB_TRAVERSE::LOCAL), 4);
  // Ids are unique over the hierarchy and found from the top.
  EXPECT_EQ(top.get_atom_by_id(u1->get_id()), u1);
  EXPECT_EQ(u1->get_parent_netlist()->get_owner(), bb);
  // Black boxes alone: the top is not modifiable, its child is.
  top.set_modifiable(false);
  // With the top not modifiable, this walk yields bb and its child atoms but none of src, l1 or
  // l2.
  EXPECT_EQ(atom_names(CDB_ATOM_ITERATOR<0>(&top, true, true)),
            (NAMES{"bb", "bb|in0", "bb|in1", "bb|u1", "bb|r1", "bb|out0"}));
  std::string why;
  EXPECT_TRUE(top.verify(&why)) << why;
}

TEST_F(CdbHierarchy, DeletingABlackBoxTakesItsNetlistAlongAndUndoBringsItBack) {
  CDB_ATOM_NETLIST* child = bb->get_child_netlist();
  CDB_ATOM_NODE* gone = child->create_node(CDB_ATOM_FF, "bb|gone");
  // Deleted before the digest is taken, so it is absent from that digest and must stay deleted
  // after the restore.
  child->delete_atom_now(gone);
  const std::string before = host_test::atom_netlist_digest(top);
  top.delete_atom_now(bb);
  EXPECT_EQ(top.get_atom_by_id(u1->get_id()), nullptr);
  // Only src, l1 and l2 remain; the child atoms went away with the box.
  EXPECT_EQ(top.size(CDB_TRAVERSE::FLATTEN), 3);
  std::string why;
  EXPECT_TRUE(top.verify(&why)) << why;

  top.restore_node(bb);
  top.connect(q, bb_i0);
  top.connect(q, bb_i1);
  // l2.B is reconnected after the box inputs, so q's loads come back in the order l1, bb.I0,
  // bb.I1, l2.B that they had when the digest was taken.
  top.disconnect(l2_b);
  top.connect(q, l2_b);
  top.connect(bb->get_output_term_by_type(DB_CARRY_OUT), l2_a);
  EXPECT_FALSE(gone->is_alive());  // deleted before its black box: stays deleted
  // The boundary pairing survives the delete and restore, so bb.I0 still finds in0's output to
  // drive u1.A and r1.D.
  child->connect(cdb_hier_get_equivalent_oterm(bb_i0), u1_a);
  child->connect(cdb_hier_get_equivalent_oterm(bb_i0), r1_d);
  child->connect(u1_o, out0->get_input_term_by_type(DB_ASYNC_0));
  EXPECT_EQ(host_test::atom_netlist_digest(top), before);
  EXPECT_TRUE(top.verify(&why)) << why;
}

}  // namespace
