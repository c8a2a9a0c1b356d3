// A device: family, grid of column kinds, die and clock sectors, built from a
// description. Devices are owned by the process-wide device store and get
// their device enum in creation order (1, 2, ...).
#pragma once

#include <memory>

#include "dev/clk_block_db.h"
#include "dev/dev_description.h"
#include "dev/dev_element.h"
#include "dev/dygr_die_info.h"

enum DEV_DEVICE_ENUM : int { DEV_DEVICE_INVALID = 0 };
enum DEV_TIMING_MODEL_ENUM : int { DEV_TIMING_MODEL_INVALID = 0, DEV_TIMING_MODEL_DEFAULT = 1 };

class DEV_BASIC_INFO {
 public:
  DEV_BASIC_INFO(DEV_DEVICE_ENUM device, DEV_FAMILY_ENUM family, std::string name)
      : m_device(device), m_family(family), m_name(std::move(name)) {}
  DEV_DEVICE_ENUM get_device_enum() const { return m_device; }
  DEV_FAMILY_ENUM get_family() const { return m_family; }
  const std::string& get_name() const { return m_name; }
  // The descriptor of an element kind; null for kinds the device does not know.
  const DEV_ELEMENT_INFO* get_element_by_enum(DEV_ELEMENT_ENUM kind) const;

 private:
  DEV_DEVICE_ENUM m_device;
  DEV_FAMILY_ENUM m_family;
  std::string m_name;
};

class DEV_DEVICE {
 public:
  DEV_DEVICE(DEV_DEVICE_ENUM device, DEV_DEVICE_DESCRIPTION description);
  ~DEV_DEVICE();
  DEV_DEVICE(const DEV_DEVICE&) = delete;
  DEV_DEVICE& operator=(const DEV_DEVICE&) = delete;

  const DEV_BASIC_INFO* get_basic_info() const { return &m_basic_info; }
  DYGR_DIE_INFO* get_die_info() const { return m_die_info.get(); }
  CLK::BLOCK_DB* get_clock_block_db() const { return m_clock_block_db.get(); }
  const DEV_DEVICE_DESCRIPTION& get_description() const { return m_description; }

  DEV_FAMILY_ENUM get_family() const { return m_description.family; }
  int get_nx() const { return m_description.nx(); }
  int get_ny() const { return m_description.ny; }
  // The kind of the tile at (x, y): 644 LAB, 645 LUT-RAM capable LAB, 7 I/O,
  // 557 DSP, 558 RAM; DEV_ELEMENT_NONE outside the grid.
  DEV_ELEMENT_ENUM get_location_type(int x, int y) const;
  bool has_trait(DEV_DEVICE_TRAIT_ENUM trait) const;

 private:
  DEV_DEVICE_DESCRIPTION m_description;
  DEV_BASIC_INFO m_basic_info;
  std::unique_ptr<CLK::BLOCK_DB> m_clock_block_db;
  std::unique_ptr<DYGR_DIE_INFO> m_die_info;
};

// Builds a device and keeps it in the store; a bad description throws
// std::invalid_argument saying what is wrong and builds nothing.
DEV_DEVICE* dev_create_device(const DEV_DEVICE_DESCRIPTION& description);
// Null for DEV_DEVICE_INVALID and unknown enums.
DEV_DEVICE* dev_find_device(int device);
