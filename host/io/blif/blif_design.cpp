#include "blif/blif_design.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "anneal/anneal_place.h"
#include "anneal/anneal_timing.h"
#include "blif/blif_dsp.h"
#include "blif/blif_flatten.h"
#include "blif/blif_netlist.h"
#include "blif/blif_reader.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_lutmask.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "fmain/fmain_vpr_facade.h"
#include "pack/pack_labs.h"
#include "place/lab_manager.h"

namespace {

// The device is picked as a user picks a part for a compile with physical
// synthesis: its LAB sites hold the packed LABs twice over, room for what
// the passes add (the whole flow's pre-route stages take b14 from 81 LABs
// to 170; duplication, retiming and resynthesis each add atoms), and a fifth
// more, room for the placer to move. LUT-RAM capable LABs are LAB sites like
// the others: the MLAB columns stages make take some of them.
constexpr double PASS_ROOM = 2.0;
constexpr double LAB_SPARE = 0.2;
// I/O tiles of the host's devices hold four pads.
constexpr int PADS_PER_IO_TILE = 4;
// The narrowest grid with I/O, RAM and DSP columns.
constexpr int MIN_COLUMNS = 7;

int count_columns(const DEV_DEVICE_DESCRIPTION& d, DEV_COLUMN_KIND kind) {
  return static_cast<int>(std::count(d.columns.begin(), d.columns.end(), kind));
}

int lab_sites(const DEV_DEVICE_DESCRIPTION& d) {
  return (count_columns(d, DEV_COLUMN_KIND::LAB) + count_columns(d, DEV_COLUMN_KIND::MLAB)) * d.ny;
}

// The smallest default-shaped device whose LAB sites hold the packed LABs
// with the room above and whose I/O rows hold the pads, grown in height
// while the pads need more rows.
DEV_DEVICE* make_device(int family, const std::vector<DEV_DEVICE_TRAIT_ENUM>& traits, int labs, int pads) {
  const auto kind = static_cast<DEV_FAMILY_ENUM>(family);
  const int wanted = static_cast<int>(labs * PASS_ROOM * (1 + LAB_SPARE)) + 1;
  DEV_DEVICE_DESCRIPTION d;
  for (int ny = dev_default_description(kind, wanted).ny;; ++ny) {
    for (int nx = MIN_COLUMNS;; ++nx) {
      d = dev_grid_description(kind, nx, ny);
      if (lab_sites(d) >= wanted) break;
    }
    if (count_columns(d, DEV_COLUMN_KIND::IO) * ny * PADS_PER_IO_TILE >= pads) break;
  }
  d.traits = traits;
  return dev_create_device(d);
}

}  // namespace

std::unique_ptr<HOST_DESIGN> blif_load_design(const std::string& path,
                                              const BLIF_LOAD_OPTIONS& options,
                                              std::string& error) {
  auto progress = [&](const std::string& text) {
    if (options.progress) options.progress(text);
  };
  try {
    progress(fmt::format("Reading {}", path));
    BLIF_MODEL model = blif_flatten(blif_read_file(path, CDB_LUTMASK::max_num_inputs));
    blif_settle_dsp_clock_types(model, path, options.family);
    BLIF_NETLIST built = blif_build_netlist(model);
    progress(fmt::format("Packing {} LUTs and {} registers into LABs", model.names.size(),
                         model.latches.size()));
    const PACK_RESULT packed = pack_into_labs(*built.netlist, options.family);
    DEV_DEVICE* device = make_device(options.family, options.traits, static_cast<int>(packed.labs.size()),
                                     static_cast<int>(packed.pads.size()));
    const DMGR_CURRENT_DEVICE_SCOPE building(device);
    progress(fmt::format("Placing {} LABs and {} I/O pads on a {} x {} device of {} LAB sites (twice the LABs and "
                         "a fifth more: room for the passes)",
                         packed.labs.size(), packed.pads.size(), device->get_nx(), device->get_ny(),
                         lab_sites(device->get_description())));
    ANNEAL_OPTIONS anneal;
    anneal.seed = options.seed;
    ANNEAL_RESULT placement = anneal_place(packed, *device, anneal);
    anneal_write_locations(packed, placement, *device);
    auto design = std::make_unique<HOST_DESIGN>(model.name, device, built.netlist);
    for (const BLIF_CLOCK& clock : built.clocks)
      design->add_clock({clock.net, clock.source, options.clock_period_ps});
    if (!built.clocks.empty()) {
      progress("Refining the placement for timing");
      const ANNEAL_TIMING_RESULT timing = anneal_for_timing(*design, packed, placement, anneal);
      progress(fmt::format("Critical path {} ps before, {} ps after ({})", timing.cpd_before_ps,
                           timing.cpd_after_ps, timing.kept ? "kept" : "not kept"));
    }
    design->facade().get_lab_mgr()->load_placement(*built.netlist, *device);
    return design;
  } catch (const BLIF_ERROR& e) {
    error = e.what();
  } catch (const std::runtime_error& e) {
    error = fmt::format("{}: {}", path, e.what());
  } catch (const std::invalid_argument& e) {  // a device past the host's limits
    error = fmt::format("{}: {}", path, e.what());
  }
  return nullptr;
}
