#include "vesk_design_digest.h"

#include "cdb/cdb_atom_netlist.h"
#include "host_test/atom_netlist_digest.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

std::string vesk_design_digest(const CDB_ATOM_NETLIST& netlist, const FMAIN_LAB_MANAGER& lab_mgr) {
  std::string out = host_test::atom_netlist_digest(netlist);
  for (CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
    int ale = -1, frag = -1;
    const int at = lab_mgr.lab_of_atom(atom, &ale, &frag);
    if (at != -1) out += vesk_format("lab %s %d %d %d\n", atom->get_name().c_str(), at, ale, frag);
    if (lab_mgr.lut_is_slm(atom)) out += "slm " + atom->get_name() + "\n";
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
      if (lab_mgr.has_a2c_metadata(iterm))
        out += "a2c " + atom->get_name() + " " + std::to_string(iterm->get_port_type()) + "\n";
  }
  return out;
}
