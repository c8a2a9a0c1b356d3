// The routing-element tree of a routed net as the in-routing planners see
// it: the driving output at the root, one leaf per sink, and between them one
// node per in-routing register slot that a sink's routed path passes. Sinks
// whose paths share a slot share its node, so a register put there feeds
// exactly the leaves below it. The tree keeps no delays.
#pragma once

#include <boost/variant.hpp>
#include <list>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class RE_NON_TERMINAL;
class RE_LEAF;

enum RE_NODE_KIND : int { RE_SRC = 1, RE_SLOT = 2, RE_LEAF_KIND = 3 };

class RE_NODE {
 public:
  explicit RE_NODE(int kind) : m_kind(kind) {}
  // A non-terminal frees its child list, not the children.
  virtual ~RE_NODE() = default;
  RE_NODE(const RE_NODE&) = delete;
  RE_NODE& operator=(const RE_NODE&) = delete;

  bool is_src() const { return m_kind == RE_SRC; }
  bool is_slot() const { return m_kind == RE_SLOT; }
  bool is_leaf() const { return m_kind == RE_LEAF_KIND; }
  RE_LEAF* cast_to_leaf();
  RE_NON_TERMINAL* get_parent() const { return m_parent; }

  virtual int get_num_children() const { return 0; }
  virtual int get_num_leaf_children() const { return 0; }
  virtual const std::list<RE_NODE*>& get_children() const;
  virtual void print(bool indent) const { (void)indent; }
  virtual void print_tree() const {}

 protected:
  friend class RE_NON_TERMINAL;
  RE_NON_TERMINAL* m_parent = nullptr;
  int m_kind;
};

class RE_LEAF : public RE_NODE {
 public:
  explicit RE_LEAF(CDB_ATOM_ITERM* iterm) : RE_NODE(RE_LEAF_KIND), m_iterm(iterm) {}
  CDB_ATOM_ITERM* get_iterm() const { return m_iterm; }
  // A register placement of the current backward plan covers the sink.
  bool is_retimed() const { return m_is_retimed; }
  void set_retimed() { m_is_retimed = true; }
  // The current backward plan feeds the sink through a new register.
  bool feeds_retiming_ff() const { return m_feeds_retiming_ff; }
  void set_feeds_retiming_ff() { m_feeds_retiming_ff = true; }
  void print(bool indent) const override;
  void print_tree() const override { print(false); }

 private:
  CDB_ATOM_ITERM* m_iterm;
  bool m_is_retimed = false;
  bool m_feeds_retiming_ff = false;
};

// A source (the driving output) or a slot (its global id).
class RE_NON_TERMINAL : public RE_NODE {
 public:
  RE_NON_TERMINAL(CDB_ATOM_OTERM* oterm) : RE_NODE(RE_SRC), m_value(oterm) {}
  RE_NON_TERMINAL(unsigned gid, int hop) : RE_NODE(RE_SLOT), m_value(gid), m_hop(hop) {}

  // Reading the other alternative throws the variant's bad access.
  unsigned get_gid() const;
  CDB_ATOM_OTERM* get_oterm() const;
  int get_hop() const { return m_hop; }
  void add_child(RE_NODE* child);

  int get_num_children() const override { return static_cast<int>(m_children.size()); }
  int get_num_leaf_children() const override { return m_num_leaves; }
  const std::list<RE_NODE*>& get_children() const override { return m_children; }
  void print(bool indent) const override;
  // This node, then each direct child indented (one level).
  void print_tree() const override;

 private:
  boost::variant<CDB_ATOM_OTERM*, unsigned> m_value;
  std::list<RE_NODE*> m_children;
  int m_num_leaves = 0;
  int m_hop = -1;
};

// The sinks of every leaf below `slot`, depth first in child order.
void vesk_irtm_collect_leaves(const RE_NODE* slot, std::vector<CDB_ATOM_ITERM*>& out);
