/*
 * Forwards the static wire-LUT queries to the current design's marked sets, and answers false when
 * no design is current.
 */
#include "zpr/zpr_wireluts.h"

#include "design/host_design.h"

namespace ZPR {

bool WIRELUTS::is_pr_input_wirelut(const CDB_ATOM_NODE* atom) {
  const HOST_DESIGN* design = HOST_DESIGN::current();
  return design && design->pr_wireluts().is_input(atom);
}

bool WIRELUTS::is_pr_output_wirelut(const CDB_ATOM_NODE* atom) {
  const HOST_DESIGN* design = HOST_DESIGN::current();
  return design && design->pr_wireluts().is_output(atom);
}

}  // namespace ZPR
