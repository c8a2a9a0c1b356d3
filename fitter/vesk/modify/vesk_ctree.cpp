#include "modify/vesk_ctree.h"

#include "h/vesk_amu.h"
#include "util/vesk_message.h"

VESK_CTREE::VESK_CTREE(bool in_vcm_mode) : m_in_vcm_mode(in_vcm_mode) {
  if (m_in_vcm_mode) return;
  m_head = new VESK_CTREE_NODE;
  m_head->m_refs = 1;
  m_num_nodes = 1;
}

// The owner has checked that only the root is left (before routing); after
// routing a marker may still be held, which names no node.
VESK_CTREE::~VESK_CTREE() {
  for (VESK_CTREE_MARKER* marker : m_marker_list) delete marker;
  delete m_head;
}

bool VESK_CTREE::is_empty() const {
  if (m_in_vcm_mode) return m_marker_list.empty();
  return m_num_nodes == 1 && m_marker_count == 0 && m_marker_list.empty() &&
         m_head->m_parent == nullptr && m_head->m_child == nullptr;
}

void VESK_CTREE::add_change(VESK_CTREE_CHANGE* change) {
  if (m_in_vcm_mode) {
    delete change;
    VESK_ASSERT(!m_in_vcm_mode);
  }
  if (m_marker_list.empty()) {
    delete change;
    return;
  }
  auto* node = new VESK_CTREE_NODE;
  node->m_change.reset(change);
  node->m_parent = m_head;
  ++m_head->m_refs;
  m_head->m_child = node;
  ++m_num_nodes;
  move_head(node);
}

VESK_CTREE_MARKER* VESK_CTREE::get_marker() {
  if (m_in_vcm_mode) {
    auto* marker = new VESK_CTREE_MARKER{nullptr, VESK_AMU::Get()->get_vcm_checkpoint()};
    m_marker_list.push_back(marker);
    return marker;
  }
  auto* marker = new VESK_CTREE_MARKER{m_head, ++m_marker_count};
  m_marker_list.push_back(marker);
  ++m_head->m_refs;
  return marker;
}

void VESK_CTREE::move_head(VESK_CTREE_NODE* node) {
  --m_head->m_refs;
  ++node->m_refs;
  m_head = node;
}

void VESK_CTREE::free_node(VESK_CTREE_NODE* node) {
  --m_num_nodes;
  if (VESK_CTREE_NODE* parent = node->m_parent) {
    --parent->m_refs;
    if (parent->m_child == node) parent->m_child = nullptr;
  }
  delete node;  // the record's destructor finalises it
}

void VESK_CTREE::goto_marker(VESK_CTREE_MARKER* marker) {
  if (m_in_vcm_mode) {
    goto_checkpoint(marker);
    return;
  }
  // Link the branch from the target up to the current path.
  VESK_CTREE_NODE* below = nullptr;
  VESK_CTREE_NODE* stop = marker->m_node;
  while (stop->m_child == nullptr && stop != m_head) {
    stop->m_child = below;
    below = stop;
    stop = stop->m_parent;
  }
  // Undo down to the common ancestor, freeing what nothing holds any more.
  while (m_head != stop) {
    VESK_CTREE_NODE* old = m_head;
    if (old->m_change) old->m_change->undo();
    move_head(old->m_parent);
    m_head->m_child = nullptr;
    if (old->noref()) free_node(old);
  }
  stop->m_child = below;
  // Redo along the linked branch, oldest first.
  for (VESK_CTREE_NODE* node = below; node != nullptr; node = node->m_child) {
    node->m_change->redo();
    move_head(node);
  }
}

void VESK_CTREE::free_marker(VESK_CTREE_MARKER* marker) {
  if (m_in_vcm_mode) {
    free_checkpoint(marker);
    return;
  }
  VESK_CTREE_NODE* node = marker->m_node;
  --node->m_refs;
  while (node != nullptr && node->noref() && node->m_child == nullptr) {
    VESK_CTREE_NODE* parent = node->m_parent;
    free_node(node);
    node = parent;
  }
  m_marker_list.remove(marker);
  delete marker;
  if (!m_marker_list.empty()) return;

  // Last marker: the edits in force become final, newest first.
  m_marker_count = 0;
  while (m_head->m_parent != nullptr) {
    node = m_head;
    VESK_CTREE_NODE* parent = node->m_parent;
    --node->m_refs;
    VESK_ASSERT(node->noref());
    free_node(node);
    ++parent->m_refs;
    m_head = parent;
  }
}

void VESK_CTREE::goto_checkpoint(const VESK_CTREE_MARKER* marker) {
  VESK_AMU::Get()->return_to_vcm_checkpoint(marker->m_id);
}

void VESK_CTREE::free_checkpoint(VESK_CTREE_MARKER* marker) {
  VESK_AMU::Get()->clear_vcm_checkpoints();
  m_marker_list.remove(marker);
  delete marker;
  VESK_ASSERT(m_marker_list.empty());
}
