// Names of atom kinds and parameter kinds in design files.
#pragma once

#include <optional>
#include <string>

#include "cdb/cdb_atom_parameters.h"
#include "cdb/cdb_types.h"

std::optional<CDB_ATOM_BASIC_TYPE> design_atom_kind_of(const std::string& name);
// "" for a kind without a name.
const char* design_atom_kind_name(CDB_ATOM_BASIC_TYPE type);

std::optional<CDB_PARAMETER_KIND> design_parameter_kind_of(const std::string& name);
const char* design_parameter_kind_name(CDB_PARAMETER_KIND kind);
