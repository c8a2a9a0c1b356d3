// Assignment variables: display names and the parsing of argument lists.
#pragma once

#include <string>
#include <vector>

// The name users know a variable by; "VARIABLE_<n>" for one without a name.
const char* acf_get_variable_ui_name_string(int variable);
// A comma-separated list of port class names, trimmed and lower-cased;
// empty entries are dropped.
std::vector<std::string> acf_parse_sync_fanin_argument(const std::string& text);
