// Hierarchy and bus structure of instance names ("a|b|x[1][5]") as the
// shift-register pass compares and reports them.
#pragma once

#include <string>

class HDB_INSTANCE_NAME;

// The path of the parent hierarchy; equal for two instances under one parent.
std::string vesk_shiftreg_parent_hierarchy(const HDB_INSTANCE_NAME* name);
// A bus-indexed name's group and index ("x[1][5]" -> "x[1]", 5); false
// when the name ends in no "[<number>]".
bool vesk_shiftreg_bus_group(const std::string& name, std::string* group, int* index);
