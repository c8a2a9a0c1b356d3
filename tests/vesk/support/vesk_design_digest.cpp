/*
 * Appends to the host netlist digest a line for each atom's LAB slot, one for each SLM LUT, and
 * per input its atom-to-cell mark, its saved pin rotation when one is set, and, given an API whose
 * annotation is current, any nonzero delay delta.
 */
#include "vesk_design_digest.h"

#include "cdb/cdb_atom_netlist.h"
#include "host_test/atom_netlist_digest.h"
#include "place/lab_manager.h"
#include "pti/pti_dem_misc.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

std::string vesk_design_digest(const CDB_ATOM_NETLIST& netlist, const FMAIN_LAB_MANAGER& lab_mgr,
                               const VESK_TDB_API* api) {
  std::string out = host_test::atom_netlist_digest(netlist);
  // With no API both anno and node stay null, so no delta lines are ever written; the legal
  // fixture digests this way.
  const VESK_ANNO* anno = api ? api->m_anno.get() : nullptr;
  for (CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
    int ale = -1, frag = -1;
    // An atom with no LAB gets -1 and no lab line, so its ale and frag are never printed.
    const int at = lab_mgr.lab_of_atom(atom, &ale, &frag);
    if (at != -1) out += vesk_format("lab %s %d %d %d\n", atom->get_name().c_str(), at, ale, frag);
    if (lab_mgr.lut_is_slm(atom)) out += "slm " + atom->get_name() + "\n";
    for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
      const std::string term = atom->get_name() + " " + std::to_string(iterm->get_port_type());
      if (lab_mgr.has_a2c_metadata(iterm)) out += "a2c " + term + "\n";
      const DB_INPUT_PORT_TYPE pin = PTI_DEM_MISC::get_saved_pin_rotation(iterm);
      // The enum's maximum value marks an input with no saved rotation.
      if (pin != dsym_get_max_enum<DB_INPUT_PORT_TYPE>()) out += "pin " + term + " " + std::to_string(pin) + "\n";
      const TDB_NODE* node = api ? api->get_iterm_node(iterm) : nullptr;
      if (anno && anno->use_curr_anno() && node) {
        const VESK_EDGE_DELAY delta = anno->get_delta(node);
        // A delta equal to the default edge delay is skipped, so only edges the annotation changed
        // appear.
        if (delta != VESK_EDGE_DELAY{})
          out += vesk_format("delta %s %d %d %d %d\n", term.c_str(), delta.max_rise, delta.min_rise,
                             delta.max_fall, delta.min_fall);
      }
    }
  }
  return out;
}
