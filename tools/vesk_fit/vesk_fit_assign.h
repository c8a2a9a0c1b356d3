// --assign [PATH:]VARIABLE=VALUE: project and instance assignments given on
// the command line, as a design file's "assignments" hold them.
#pragma once

#include <string>
#include <vector>

class HOST_DESIGN;

struct VESK_FIT_ASSIGNMENT {
  std::string text;    // as given, for messages
  std::string target;  // instance path; "" for the project
  int variable = 0;
  std::string value;
};

// False, with `error` saying why, when `text` does not parse: a variable
// that is no whole number from 0, or an empty value.
bool vesk_fit_parse_assignment(const std::string& text, VESK_FIT_ASSIGNMENT& assignment, std::string& error);
// Each replaces an assignment of the same variable on the same target. One
// whose target names no instance of the design is warned about (and kept).
void vesk_fit_apply_assignments(HOST_DESIGN& design, const std::vector<VESK_FIT_ASSIGNMENT>& assignments);
