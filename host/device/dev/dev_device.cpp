/*
 * Keeps every built device in a process-wide store indexed by device enum minus one, alongside a
 * current-device pointer. Device, trait, base-device and timing-model queries are answered from
 * this store. A test reset hook empties it.
 */
#include "dev/dev_device.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "dev/dev_part_manager.h"
#include "dev/dmgr_utility.h"
#include "host_test/host_test.h"

namespace {

struct DEVICE_STORE {
  std::vector<std::unique_ptr<DEV_DEVICE>> devices;  // device enum - 1
  DEV_DEVICE* current = nullptr;
};

DEVICE_STORE& store() {
  static DEVICE_STORE s;
  return s;
}

// Destroying the devices invalidates every pointer handed out earlier, including the current one,
// which is cleared too.
host_test::RESET_HOOK g_reset_dev_device([] {
  store().current = nullptr;
  store().devices.clear();
});

}  // namespace

const DEV_ELEMENT_INFO* DEV_BASIC_INFO::get_element_by_enum(DEV_ELEMENT_ENUM kind) const {
  return dev_find_element_info(kind);
}

// Members are built in declaration order. The description is moved in first, then the clock
// database and the die info are built from that stored copy, and the die also uses the clock
// database.
DEV_DEVICE::DEV_DEVICE(DEV_DEVICE_ENUM device, DEV_DEVICE_DESCRIPTION description)
    : m_description(std::move(description)),
      m_basic_info(device, m_description.family, m_description.name),
      m_clock_block_db(std::make_unique<CLK::BLOCK_DB>(m_description)),
      m_die_info(std::make_unique<DYGR_DIE_INFO>(m_description, *m_clock_block_db)) {}

DEV_DEVICE::~DEV_DEVICE() = default;

DEV_ELEMENT_ENUM DEV_DEVICE::get_location_type(int x, int y) const {
  if (x < 0 || x >= get_nx() || y < 0 || y >= get_ny()) return DEV_ELEMENT_NONE;
  switch (m_description.columns[x]) {
    case DEV_COLUMN_KIND::LAB: return DEV_ELEMENT_LAB_CELL;
    case DEV_COLUMN_KIND::MLAB: return DEV_ELEMENT_MLAB_CELL;
    case DEV_COLUMN_KIND::IO: return DEV_ELEMENT_IO_PAD;
    case DEV_COLUMN_KIND::DSP: return DEV_ELEMENT_DSP;
    case DEV_COLUMN_KIND::RAM: return DEV_ELEMENT_RAM;
  }
  return DEV_ELEMENT_NONE;
}

bool DEV_DEVICE::has_trait(DEV_DEVICE_TRAIT_ENUM trait) const {
  const auto& traits = m_description.traits;
  return std::find(traits.begin(), traits.end(), trait) != traits.end();
}

DEV_DEVICE* dev_create_device(const DEV_DEVICE_DESCRIPTION& description) {
  std::string problem = dev_check_description(description);
  // The base device is checked only when the description itself passes; a value of 0 means no
  // base.
  if (problem.empty() && description.base_device != DEV_DEVICE_INVALID &&
      !dev_find_device(description.base_device)) {
    problem = "unknown base device " + std::to_string(description.base_device);
  }
  // Throwing before the push leaves the store and the enum sequence unchanged.
  if (!problem.empty()) throw std::invalid_argument(problem);
  auto& devices = store().devices;
  // Enums count from 1 so that 0 stays DEV_DEVICE_INVALID; the third device created gets 3.
  const auto device = static_cast<DEV_DEVICE_ENUM>(devices.size() + 1);
  devices.push_back(std::make_unique<DEV_DEVICE>(device, description));
  return devices.back().get();
}

DEV_DEVICE* dev_find_device(int device) {
  const auto& devices = store().devices;
  return device >= 1 && size_t(device) <= devices.size() ? devices[device - 1].get() : nullptr;
}

DEV_DEVICE* DMGR_UTILITY::get_current_device() { return store().current; }

void DMGR_UTILITY::set_current_device(DEV_DEVICE* device) { store().current = device; }

// The die argument is ignored; the answer depends only on whether a current device exists.
int DMGR_UTILITY::get_loaded_timing_model_enum(int /*die*/) {
  return store().current ? DEV_TIMING_MODEL_DEFAULT : DEV_TIMING_MODEL_INVALID;
}

DEV_DEVICE_ENUM DEV_PART_MANAGER::get_base_device_of(DEV_DEVICE_ENUM device) const {
  const DEV_DEVICE* found = dev_find_device(device);
  return found ? static_cast<DEV_DEVICE_ENUM>(found->get_description().base_device) : DEV_DEVICE_INVALID;
}

bool DEV_PART_MANAGER::test_device_trait_of(DEV_DEVICE_ENUM device, DEV_DEVICE_TRAIT_ENUM trait) const {
  const DEV_DEVICE* found = dev_find_device(device);
  return found && found->has_trait(trait);
}
