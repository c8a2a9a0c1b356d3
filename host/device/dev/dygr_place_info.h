// Place blocks of the die: LUT and register sites and LAB-level in-routing
// register slots of each LAB tile, I/O pads, RAM and DSP blocks, as the tile
// plan lists them. A block's gid is its index in creation order (x, then y,
// then z).
#pragma once

#include <string>
#include <vector>

#include "dev/dev_element.h"
#include "dev/dygr_forward_iterator.h"
#include "dev/dygr_lab_layout.h"

struct DEV_DEVICE_DESCRIPTION;

class DYGR_PLACE_BLOCK {
 public:
  DYGR_PLACE_BLOCK(unsigned gid, int x, int y, int z, DEV_ELEMENT_ENUM kind, int sublocation)
      : m_gid(gid), m_x(x), m_y(y), m_z(z), m_kind(kind), m_sublocation(sublocation) {}
  unsigned get_gid() const { return m_gid; }
  int get_x() const { return m_x; }
  int get_y() const { return m_y; }
  int get_z() const { return m_z; }
  DEV_ELEMENT_ENUM get_element_enum() const { return m_kind; }
  // Printable location, for example "LAB_REG_X3_Y1_N4".
  std::string get_name() const;
  // Index into the LAB layout; -1 for blocks outside LAB tiles.
  int get_sublocation() const { return m_sublocation; }

 private:
  unsigned m_gid;
  int m_x, m_y, m_z;
  DEV_ELEMENT_ENUM m_kind;
  int m_sublocation;
};

class DYGR_PLACE_INFO {
 public:
  explicit DYGR_PLACE_INFO(const DEV_DEVICE_DESCRIPTION& description);

  // Null for -1, route-element gids and unknown gids.
  const DYGR_PLACE_BLOCK* get_place_block(unsigned gid) const;
  // The block of `kind` at (x, y, z), or DEV_ILLEGAL_GLOBAL_ID.
  unsigned get_gid_at(DEV_ELEMENT_ENUM kind, int x, int y, int z) const;
  // The block of LAB slot `slot` (ALE x 6 + fragment) of the LAB at (x, y),
  // or DEV_ILLEGAL_GLOBAL_ID when (x, y) holds no LAB.
  unsigned get_lab_slot_gid(int x, int y, int slot) const;
  // The LAB sub-location of a block in a LAB tile; null for other blocks.
  const DYGR_LAB_SUBLOCATION* get_lab_sublocation(unsigned gid) const;
  // Where an MLAB column may sit: fragment 0 of an ALE of a LUT-RAM capable LAB.
  bool is_column_site(unsigned gid) const;
  // The sub-locations every LAB of this die has, in z order.
  const std::vector<DYGR_LAB_SUBLOCATION>& get_lab_sublocations() const { return m_lab_layout; }

  size_t get_num_place_blocks() const { return m_blocks.size(); }
  DYGR_FORWARD_ITERATOR<const DYGR_PLACE_BLOCK*> begin_place_blocks() const;
  DYGR_FORWARD_ITERATOR<const DYGR_PLACE_BLOCK*> end_place_blocks() const { return {}; }

 private:
  void add_block(int x, int y, int z, DEV_ELEMENT_ENUM kind, int sublocation);
  const DYGR_PLACE_BLOCK* block_at(int x, int y, int z) const;

  int m_nx, m_ny;
  std::vector<DYGR_LAB_SUBLOCATION> m_lab_layout;
  std::vector<DYGR_PLACE_BLOCK> m_blocks;
  std::vector<unsigned> m_tile_first;  // per tile (x * ny + y): its first gid; one extra entry
};
