/*
 * Reads how many copies the user asked for on a driver, from an integer assignment looked up first
 * on the output's instance and then on its atom's instance; a missing assignment reads as 0, and a
 * negative one is warned about once per output and also read as 0.
 */
#include "qdup/vesk_qdup_assignments.h"

#include <optional>

#include "acf/acf.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "hdb/hdb_derived_option.h"
#include "msg/msg.h"
#include "util/vesk_message.h"

namespace {

// The integer assignment on the output's instance, else on its atom's.
std::optional<int> read_on_driver(const CDB_ATOM_OTERM* oterm, int variable) {
  auto option = HDB_DERIVED_OPTION<4, 0>::get_single_option(oterm->get_instance_name(), variable, true);
  // The atom's instance is tried only when the output's own instance has no assignment.
  if (!option && oterm->get_my_node())
    option = HDB_DERIVED_OPTION<4, 0>::get_single_option(oterm->get_my_node()->get_instance_name(),
                                                         variable, true);
  if (!option) return std::nullopt;
  return option->get_value();
}

}  // namespace

int vesk_qdup_user_duplicates(const CDB_ATOM_OTERM* oterm,
                              std::unordered_set<const CDB_ATOM_OTERM*>& reported) {
  // A driver with no assignment on either instance gets 0 here and returns at once.
  const int k = read_on_driver(oterm, VESK_QDUP_USER_DUP_VARIABLE).value_or(0);
  if (k >= 0) return k;
  // insert gives true only for an output not yet in the set, so a value of -2 on one output warns
  // once, however often it is read.
  if (reported.insert(oterm).second) {
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    msg_warning("VESK", vesk_format("%s = %d on %s is negative and ignored",
                                    acf_get_variable_ui_name_string(VESK_QDUP_USER_DUP_VARIABLE), k,
                                    atom ? atom->get_string_hpath().c_str() : "?")
                            .c_str());
  }
  return 0;
}
