// The atom netlist: atoms in creation order and the nets between them.
//
// Each netlist owns an arena of its atoms. Ids are unique across a hierarchy
// (a root netlist and the child netlists of its black boxes), given in
// creation order and never reused. A deleted atom leaves the node list and the
// id table but keeps its object, terminals and id, so that undo can bring the
// same atom back (restore_node); the objects are freed with the netlist.
#pragma once

#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_types.h"

template <int>
class CDB_ATOM_ITERATOR;
class CDB_CONSTRAINTS_MGR;

class CDB_ATOM_NETLIST {
 public:
  // Walks one netlist's node list in id order; with black_boxes_only it
  // visits only the black boxes.
  class NODE_ITERATOR {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CDB_ATOM_NODE*;
    using difference_type = std::ptrdiff_t;
    using pointer = CDB_ATOM_NODE* const*;
    using reference = CDB_ATOM_NODE* const&;

    NODE_ITERATOR() = default;
    NODE_ITERATOR(CDB_ATOM_NODE* node, bool black_boxes_only)
        : m_node(node), m_black_boxes_only(black_boxes_only) {
      skip();
    }
    reference operator*() const { return m_node; }
    NODE_ITERATOR& operator++() {
      m_node = m_node->m_next_in_list;
      skip();
      return *this;
    }
    NODE_ITERATOR operator++(int) {
      NODE_ITERATOR old = *this;
      ++*this;
      return old;
    }
    bool operator==(const NODE_ITERATOR& other) const { return m_node == other.m_node; }

   private:
    void skip() {
      while (m_black_boxes_only && m_node && !m_node->is_blackbox()) m_node = m_node->m_next_in_list;
    }
    CDB_ATOM_NODE* m_node = nullptr;
    bool m_black_boxes_only = false;
  };

  struct ATOM_RANGE;

  CDB_ATOM_NETLIST();
  ~CDB_ATOM_NETLIST();
  CDB_ATOM_NETLIST(const CDB_ATOM_NETLIST&) = delete;
  CDB_ATOM_NETLIST& operator=(const CDB_ATOM_NETLIST&) = delete;

  // --- hierarchy
  // The black box whose netlist this is; null for a root netlist.
  CDB_ATOM_NODE* get_owner() const { return m_owner; }
  CDB_ATOM_NETLIST* get_root() { return m_root; }
  const CDB_ATOM_NETLIST* get_root() const { return m_root; }
  bool is_modifiable() const { return m_modifiable; }
  void set_modifiable(bool modifiable) { m_modifiable = modifiable; }

  // --- atoms
  // A new atom without terminals at the end of the node list; fires the
  // atom-created signal.
  CDB_ATOM_NODE* create_node(CDB_ATOM_BASIC_TYPE type, const std::string& name = {});
  // Takes the atom out at once: disconnects its inputs and the loads of its
  // outputs, fires the signals, and unlinks it. The object stays (see above).
  void delete_atom_now(CDB_ATOM_NODE* node);
  // Brings a deleted atom back at its place in id order, without connections.
  void restore_node(CDB_ATOM_NODE* node);
  // Deletion by flag: the atom goes at once, as with delete_atom_now, so no
  // walk, signal listener or lookup sees it; only its release waits for
  // remove_flagged_nodes. (The objects stay until the netlist goes in any
  // case, so the release only ends the flag.)
  void flag_for_removal(CDB_ATOM_NODE* node);
  void remove_flagged_nodes();

  // Null for an unknown or deleted id. Looks through the whole hierarchy.
  CDB_ATOM_NODE* get_atom_by_id(unsigned id) const;
  // Atoms of this netlist, and with FLATTEN those of child netlists.
  int size(int traversal = CDB_TRAVERSE::LOCAL) const;
  // LOCAL: this netlist; FLATTEN: descends into black boxes after visiting them.
  ATOM_RANGE nodes(int traversal = CDB_TRAVERSE::LOCAL) const;
  CDB_ATOM_ITERATOR<0> begin_node_list(int traversal = CDB_TRAVERSE::LOCAL) const;
  CDB_ATOM_ITERATOR<0> end_node_list() const;
  NODE_ITERATOR begin_raw_node_list(bool black_boxes_only = false) const {
    return NODE_ITERATOR(m_first, black_boxes_only);
  }
  NODE_ITERATOR end_raw_node_list() const { return NODE_ITERATOR(); }

  // --- nets
  // Appends `iterm` to the loads of `oterm`; an iterm on another net moves.
  // Both atoms must be alive in this netlist.
  void connect(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm);
  // As connect, with `iterm` put before the load `before` of `oterm` (null:
  // at the end); undoing a disconnect this way keeps the fanout order.
  void connect_before(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM* before);
  // Takes `iterm` off its net; nothing happens when it has none.
  void disconnect(CDB_ATOM_ITERM* iterm);
  // Joins two sides of a hierarchy boundary: an input terminal of a black box
  // (or of an output port inside its netlist) and the output terminal that
  // stands for it on the other level.
  static void set_hier_equivalent(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm);

  // --- copies
  // Records that the atom named `new_name` was made from the atom named
  // `old_name` (a copy, or a LUT rebuilt from it). Edits and undo keep it.
  void add_new_atom_to_created_from_map(const HDB_INSTANCE_NAME* new_name, const HDB_INSTANCE_NAME* old_name);
  // (new name, old name) in recording order.
  const std::vector<std::pair<std::string, std::string>>& created_from_map() const { return m_root->m_created_from; }
  using DUPLICATE_OTERM_LIST = std::vector<std::pair<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*>>;
  // (copy, original) output pairs: each output of every live atom of the
  // created-from map, in recording order, with the original atom's output of
  // the same port (null once the original is gone); then the outputs of the
  // router's copies (names ending in "DUPLICATE") not listed yet, with null
  // originals, in node order. Without `append` the list is cleared first.
  void build_list_of_duplicate_oterms(DUPLICATE_OTERM_LIST& list, bool append) const;

  // Checks every invariant of this netlist and its child netlists; on failure
  // describes the first broken one in `why`.
  bool verify(std::string* why = nullptr) const;

 private:
  friend class CDB_ATOM_NODE;
  friend class CDB_CONSTRAINTS_MGR;

  explicit CDB_ATOM_NETLIST(CDB_ATOM_NODE* owner);
  void drop_all_links();
  void link(CDB_ATOM_NODE* node);
  void unlink(CDB_ATOM_NODE* node);
  bool verify_local(std::string& why) const;

  CDB_ATOM_NODE* m_owner = nullptr;
  CDB_ATOM_NETLIST* m_root;
  bool m_modifiable = true;
  std::deque<CDB_ATOM_NODE> m_arena;
  CDB_ATOM_NODE* m_first = nullptr;
  CDB_ATOM_NODE* m_last = nullptr;
  int m_size = 0;
  // Root only: atoms of the whole hierarchy by id; null once deleted.
  std::vector<CDB_ATOM_NODE*> m_atoms_by_id;
  // Root only: (new name, old name) in recording order.
  std::vector<std::pair<std::string, std::string>> m_created_from;
  std::unique_ptr<CDB_CONSTRAINTS_MGR> m_constraints;  // made on first use
};

// The iterators need the complete netlist; they complete ATOM_RANGE.
#include "cdb/cdb_atom_iterator.h"
