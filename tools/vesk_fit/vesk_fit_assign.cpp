/*
 * Turns each --assign argument into a target instance path, a variable number and a value, then
 * adds it to the design's assignment table. Parsing fails with a message for bad text. Applying
 * never fails: an assignment whose path matches no atom's instance is still added, with a warning.
 */
#include "vesk_fit_assign.h"

#include <charconv>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "hdb/hdb_assignment.h"
#include "hdb/hdb_instance_name.h"
#include "msg/msg.h"

namespace {

// Some atom's instance is at `target` or below it: a level further ('|') or
// a member of the bus it names ('[').
bool names_an_instance(const HOST_DESIGN& design, const std::string& target) {
  // Each atom is matched on its hierarchical path, or on its own name when it has no instance
  // name.
  for (const CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    const std::string& path = name ? name->get_hpath_to_root() : atom->get_name();
    // The match must end at a boundary. Target "top|u1" matches "top|u1", "top|u1|r" and
    // "top|u1[3]", but not "top|u10".
    if (path.compare(0, target.size(), target) == 0 &&
        (path.size() == target.size() || path[target.size()] == '|' || path[target.size()] == '['))
      return true;
  }
  return false;
}

}  // namespace

bool vesk_fit_parse_assignment(const std::string& text, VESK_FIT_ASSIGNMENT& assignment, std::string& error) {
  const std::size_t equals = text.find('=');
  // Text with no '=' or with nothing after it is rejected here. An empty part before '=' (for
  // example "=5") fails below, because its number is empty.
  if (equals == std::string::npos || equals + 1 == text.size()) {
    error = "--assign expects [PATH:]VARIABLE=VALUE, got '" + text + "'";
    return false;
  }
  const std::string left = text.substr(0, equals);
  // An instance path may hold ':' itself; the variable follows the last one.
  const std::size_t colon = left.rfind(':');
  // For "a|b:c:12=on", the last ':' splits the text into target "a|b:c" and number "12".
  const std::string number = colon == std::string::npos ? left : left.substr(colon + 1);
  int variable = -1;
  const auto [end, status] = std::from_chars(number.data(), number.data() + number.size(), variable);
  // The end check rejects trailing text such as "12x". from_chars accepts a leading '-', so "-3"
  // parses and is rejected by variable < 0. Values beyond int give result_out_of_range.
  if (number.empty() || status != std::errc() || end != number.data() + number.size() || variable < 0) {
    error = "--assign '" + text + "': the variable is a whole number from 0, got '" + number + "'";
    return false;
  }
  assignment.text = text;
  // ":5=x" has its colon at index 0, which gives an empty target and so a project assignment.
  assignment.target = colon == std::string::npos ? std::string() : left.substr(0, colon);
  assignment.variable = variable;
  assignment.value = text.substr(equals + 1);
  return true;
}

void vesk_fit_apply_assignments(HOST_DESIGN& design, const std::vector<VESK_FIT_ASSIGNMENT>& assignments) {
  for (const VESK_FIT_ASSIGNMENT& assignment : assignments) {
    // Only the warning depends on the lookup; the assignment is added on the next line either way.
    if (!assignment.target.empty() && !names_an_instance(design, assignment.target))
      msg_warning("HDB", ("--assign '" + assignment.text + "': the design has no instance '" + assignment.target +
                          "'; the assignment applies to nothing")
                             .c_str());
    design.assignments().add(assignment.target, 0, assignment.variable, assignment.value);
  }
}
