// Reroute forests over iterms named by letter: iterm 'a' is the data input of
// the first atom, so letters order as their logical ports do. Forests are
// written as "a(b c) d": a root a with children b and c, then a root d.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "modify/vesk_reroute_forest.h"

namespace {
constexpr int NONE = -1;

class RerouteForestTest : public ::testing::Test {
 protected:
  RerouteForestTest() {
    for (char c = 'a'; c <= 'z'; ++c) m_iterms.push_back(m_netlist.create_node(CDB_ATOM_LCELL_COMB, std::string(1, c))->create_input_term(DB_DATAA));
  }

  VESK_REROUTE_FOREST parse(const std::string& text) {
    VESK_REROUTE_FOREST forest;
    std::vector<int> parents{NONE};
    int last = NONE;
    for (char c : text) {
      if (c == '(') {
        parents.push_back(last);
      } else if (c == ')') {
        parents.pop_back();
      } else if (std::isalpha(static_cast<unsigned char>(c))) {
        last = forest.new_node(m_iterms[size_t(c - 'a')]);
        forest.append(parents.back(), last);
      }
    }
    return forest;
  }

  // The forest written back by following its links; every link is checked
  // against its neighbours, so a self-link or a broken list fails the test
  // instead of looping.
  std::string render(const VESK_REROUTE_FOREST& forest) const {
    size_t budget = forest.size() + 1;
    std::string out;
    render_list(forest, NONE, forest.first_root(), forest.last_root(), out, budget);
    return out;
  }

  char letter(CDB_ATOM_ITERM* iterm) const {
    for (size_t k = 0; k < m_iterms.size(); ++k)
      if (m_iterms[k] == iterm) return char('a' + k);
    return '?';
  }

  void render_list(const VESK_REROUTE_FOREST& f, int parent, int first, int last, std::string& out,
                   size_t& budget) const {
    int prev = NONE;
    for (int id = first; id != NONE; id = f.node(id).next_sibling) {
      if (budget-- == 0) {
        ADD_FAILURE() << "sibling walk does not end";
        return;
      }
      const auto& node = f.node(id);
      EXPECT_EQ(node.prev_sibling, prev) << "node " << id;
      EXPECT_EQ(node.parent, parent) << "node " << id;
      if (!out.empty() && out.back() != '(') out += ' ';
      out += letter(node.value);
      if (node.first_child != NONE) {
        out += '(';
        render_list(f, id, node.first_child, node.last_child, out, budget);
        out += ')';
      }
      prev = id;
    }
    EXPECT_EQ(prev, last);
  }

  CDB_ATOM_NETLIST m_netlist;
  std::vector<CDB_ATOM_ITERM*> m_iterms;
};

TEST_F(RerouteForestTest, SortOrdersSiblingListsByLogicalPort) {
  const struct {
    const char* from;
    bool recursive;
    const char* to;
  } cases[] = {
      {"", true, ""},
      {"a", true, "a"},
      {"a b", false, "a b"},
      {"b a", false, "a b"},                      // two roots swap
      {"x(b a)", true, "x(a b)"},                 // two children swap
      {"x(b a)", false, "x(b a)"},                // not recursive: only the roots
      {"c a b", false, "a b c"},
      {"q(b(d(f e) c) a) p", true, "p q(a b(c d(e f)))"},  // deepest lists too
      {"b(d c) a(f e)", false, "a(f e) b(d c)"},
  };
  for (const auto& c : cases) {
    VESK_REROUTE_FOREST forest = parse(c.from);
    vesk_sort_siblings(forest, NONE, c.recursive);
    EXPECT_EQ(render(forest), c.to) << c.from;
  }
}

TEST_F(RerouteForestTest, TwoEqualSiblingsSwapWithoutSelfLinks) {
  // The same iterm twice: neither comes before the other, so the pair swaps.
  for (const char* text : {"a a", "x(a a)"}) {
    VESK_REROUTE_FOREST forest = parse(text);
    const bool roots = forest.node(0).first_child == NONE;
    const int parent = roots ? NONE : 0;
    const int first = roots ? 0 : 1;
    vesk_sort_siblings(forest, parent, false);
    EXPECT_EQ(render(forest), text);
    const int now_first = roots ? forest.first_root() : forest.node(0).first_child;
    const int now_last = roots ? forest.last_root() : forest.node(0).last_child;
    EXPECT_EQ(now_first, first + 1) << text;
    EXPECT_EQ(now_last, first) << text;
  }
}

TEST_F(RerouteForestTest, MergeUnitesSortedForests) {
  const struct {
    const char* target;
    const char* source;
    const char* result;
  } cases[] = {
      {"", "a(c d) b", "a(c d) b"},                       // copied whole, in order
      {"a(c d) b", "a(c d) b", "a(c d) b"},                // same forest again: unchanged
      {"b(x)", "a(y z) c(w)", "a(y z) b(x) c(w)"},       // A, B, C
      {"m(a c)", "m(b d)", "m(a b c d)"},                // shared root, union of children
      {"m(a(p) c)", "m(a(q) c(r))", "m(a(p q) c(r))"},   // level by level
      {"a b", "", "a b"},
  };
  for (const auto& c : cases) {
    VESK_REROUTE_FOREST target = parse(c.target);
    vesk_merge_forest(target, parse(c.source));
    EXPECT_EQ(render(target), c.result) << c.target << " + " << c.source;
  }
}

TEST_F(RerouteForestTest, CopiesTakeSubtreesInPreOrderAtTheirPlace) {
  const VESK_REROUTE_FOREST source = parse("m(a(b c) d)");
  VESK_REROUTE_FOREST target = parse("x(y) z");
  // Before z among the roots, at the end of x's children, and before x's y.
  const int before_z = vesk_insert_copy(target, target.last_root(), NONE, source, 0);
  EXPECT_EQ(before_z, 3);
  EXPECT_EQ(render(target), "x(y) m(a(b c) d) z");
  // The subtree's ids come in pre-order after the copy of m.
  EXPECT_EQ(target.node(4).value, source.node(1).value);  // a
  EXPECT_EQ(target.node(5).value, source.node(2).value);  // b
  EXPECT_EQ(target.node(7).value, source.node(4).value);  // d
  vesk_insert_copy(target, NONE, 0, source, 4);
  vesk_insert_copy(target, 1, NONE, source, 2);
  EXPECT_EQ(render(target), "x(b y d) m(a(b c) d) z");
  vesk_copy_children(source, 1, target, target.last_root());
  EXPECT_EQ(render(target), "x(b y d) m(a(b c) d) z(b c)");
}
}  // namespace
