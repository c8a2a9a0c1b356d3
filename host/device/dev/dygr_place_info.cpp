/*
 * Lays out the die's place blocks tile by tile from the tile plan, giving each block its creation
 * index as gid. A per-tile table of first gids lets a block be found by (x, y, z) by scanning only
 * its tile. LAB blocks carry an index into the LAB layout copied from the plan. The walk yields
 * blocks in gid order.
 */
#include "dev/dygr_place_info.h"

#include <fmt/format.h>

#include "dev/dev_description.h"
#include "dev/dygr_tile_plan.h"

namespace {

// Holds the block vector by reference, so it must not outlive the DYGR_PLACE_INFO that made it.
class PLACE_BLOCK_WALK : public DYGR_FORWARD_ITERATOR_IMPL<const DYGR_PLACE_BLOCK*> {
 public:
  explicit PLACE_BLOCK_WALK(const std::vector<DYGR_PLACE_BLOCK>& blocks) : m_blocks(blocks) {}
  bool at_end() const override { return m_pos >= m_blocks.size(); }
  const DYGR_PLACE_BLOCK* current() const override { return &m_blocks[m_pos]; }
  void advance() override { ++m_pos; }

 private:
  const std::vector<DYGR_PLACE_BLOCK>& m_blocks;
  size_t m_pos = 0;
};

}  // namespace

std::string DYGR_PLACE_BLOCK::get_name() const {
  const DEV_ELEMENT_INFO* info = dev_find_element_info(m_kind);
  // Kinds without a descriptor print as "BLOCK".
  return fmt::format("{}_X{}_Y{}_N{}", info ? info->get_name() : "BLOCK", m_x, m_y, m_z);
}

DYGR_PLACE_INFO::DYGR_PLACE_INFO(const DEV_DEVICE_DESCRIPTION& description)
    : m_nx(description.nx()), m_ny(description.ny) {
  const DYGR_TILE_PLAN plan(description);
  m_lab_layout = plan.get_lab_layout();
  // Every tile of column x holds the same blocks, so this sum times ny is the exact block count.
  size_t column_blocks = 0;
  for (int x = 0; x < m_nx; ++x) column_blocks += plan.get_blocks(x).size();
  m_blocks.reserve(column_blocks * m_ny);
  for (int x = 0; x < m_nx; ++x) {
    for (int y = 0; y < m_ny; ++y) {
      // The extra entry pushed after the loop closes the last tile's range: tile t spans
      // [first[t], first[t + 1]).
      m_tile_first.push_back(static_cast<unsigned>(m_blocks.size()));
      for (const DYGR_TILE_BLOCK& block : plan.get_blocks(x)) add_block(x, y, block.z, block.kind, block.sublocation);
    }
  }
  m_tile_first.push_back(static_cast<unsigned>(m_blocks.size()));
}

void DYGR_PLACE_INFO::add_block(int x, int y, int z, DEV_ELEMENT_ENUM kind, int sublocation) {
  // Taking the gid from the current size keeps gid equal to the vector index.
  m_blocks.emplace_back(static_cast<unsigned>(m_blocks.size()), x, y, z, kind, sublocation);
}

const DYGR_PLACE_BLOCK* DYGR_PLACE_INFO::get_place_block(unsigned gid) const {
  // -1 as unsigned exceeds any size, so it gives null.
  return gid < m_blocks.size() ? &m_blocks[gid] : nullptr;
}

const DYGR_PLACE_BLOCK* DYGR_PLACE_INFO::block_at(int x, int y, int z) const {
  if (x < 0 || x >= m_nx || y < 0 || y >= m_ny) return nullptr;
  // Matches the x-then-y build order: with ny 4, tile (2, 1) is 9.
  const size_t tile = size_t(x) * m_ny + y;
  for (unsigned gid = m_tile_first[tile]; gid < m_tile_first[tile + 1]; ++gid) {
    if (m_blocks[gid].get_z() == z) return &m_blocks[gid];
  }
  return nullptr;
}

unsigned DYGR_PLACE_INFO::get_gid_at(DEV_ELEMENT_ENUM kind, int x, int y, int z) const {
  const DYGR_PLACE_BLOCK* block = block_at(x, y, z);
  return block && block->get_element_enum() == kind ? block->get_gid() : DEV_ILLEGAL_GLOBAL_ID;
}

unsigned DYGR_PLACE_INFO::get_lab_slot_gid(int x, int y, int slot) const {
  // Only slots 0 to 59 are accepted, and a block without a sub-location at that z gives
  // DEV_ILLEGAL_GLOBAL_ID.
  if (slot < 0 || slot >= DYGR_SLOTS_PER_LAB) return DEV_ILLEGAL_GLOBAL_ID;
  const DYGR_PLACE_BLOCK* block = block_at(x, y, slot);
  return block && block->get_sublocation() >= 0 ? block->get_gid() : DEV_ILLEGAL_GLOBAL_ID;
}

const DYGR_LAB_SUBLOCATION* DYGR_PLACE_INFO::get_lab_sublocation(unsigned gid) const {
  const DYGR_PLACE_BLOCK* block = get_place_block(gid);
  return block && block->get_sublocation() >= 0 ? &m_lab_layout[block->get_sublocation()] : nullptr;
}

bool DYGR_PLACE_INFO::is_column_site(unsigned gid) const {
  const DYGR_LAB_SUBLOCATION* sub = get_lab_sublocation(gid);
  // The block is a LUT at fragment 0 whose kind is MLAB_CELL.
  return sub && sub->type == DYGR_LAB_SLOT_LUT && sub->position == 0 &&
         get_place_block(gid)->get_element_enum() == DEV_ELEMENT_MLAB_CELL;
}

DYGR_FORWARD_ITERATOR<const DYGR_PLACE_BLOCK*> DYGR_PLACE_INFO::begin_place_blocks() const {
  return DYGR_FORWARD_ITERATOR<const DYGR_PLACE_BLOCK*>(new PLACE_BLOCK_WALK(m_blocks));
}
