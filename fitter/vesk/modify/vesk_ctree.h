// Undo/redo store of the modification context before routing.
//
// Each edit made while a marker is held leaves a change record in a node of
// the tree. The path from the root to the head holds the edits in force,
// oldest nearest the root. Going to an older marker undoes the path above it;
// the undone branch survives while a marker names it and can be redone.
// A record is finalised by its destructor in whatever state it is in, when
// its node is freed.
//
// After routing the change manager owns undo: the tree then holds no nodes,
// a marker is a checkpoint id, and going to it restores the checkpoint. Only
// one marker may be held at a time there.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

class VESK_CTREE_CHANGE {
 public:
  // Finalises the state the record is in and releases what it holds.
  virtual ~VESK_CTREE_CHANGE() = default;
  virtual void undo() = 0;
  virtual void redo() = 0;
  // One debug description at level 2.
  virtual void print() const = 0;
};

struct VESK_CTREE_NODE {
  std::unique_ptr<VESK_CTREE_CHANGE> m_change;  // null only for the root
  VESK_CTREE_NODE* m_parent = nullptr;
  // Next node toward the head on the current path (toward the target while a
  // marker is being gone to); null at the head and off the current path.
  VESK_CTREE_NODE* m_child = nullptr;
  // Children + 1 for the head + markers naming the node.
  int m_refs = 0;
  bool noref() const { return m_refs == 0; }
};

struct VESK_CTREE_MARKER {
  VESK_CTREE_NODE* m_node = nullptr;
  uint64_t m_id = 0;
};

class VESK_CTREE {
 public:
  explicit VESK_CTREE(bool in_vcm_mode = false);
  // The owner checks emptiness first; this only releases the root.
  ~VESK_CTREE();
  VESK_CTREE(const VESK_CTREE&) = delete;
  VESK_CTREE& operator=(const VESK_CTREE&) = delete;

  // Takes ownership. With no marker held the record is deleted at once, which
  // makes its edit final.
  void add_change(VESK_CTREE_CHANGE* change);
  VESK_CTREE_MARKER* get_marker();
  // Brings the netlist back or forward to the marker's state; the marker
  // stays and must still be freed.
  void goto_marker(VESK_CTREE_MARKER* marker);
  // Releases the marker; the last one finalises every record in force.
  void free_marker(VESK_CTREE_MARKER* marker);

  bool is_empty() const;
  bool has_markers() const { return !m_marker_list.empty(); }
  size_t marker_count() const { return m_marker_list.size(); }
  int num_nodes() const { return m_num_nodes; }

 private:
  void move_head(VESK_CTREE_NODE* node);
  void goto_checkpoint(const VESK_CTREE_MARKER* marker);
  void free_checkpoint(VESK_CTREE_MARKER* marker);
  void free_node(VESK_CTREE_NODE* node);

  std::list<VESK_CTREE_MARKER*> m_marker_list;  // oldest first
  bool m_in_vcm_mode = false;
  VESK_CTREE_NODE* m_head = nullptr;  // null in change-manager mode
  uint64_t m_marker_count = 0;
  int m_num_nodes = 0;
};
