#include "design/design_atom_kinds.h"

namespace {

struct KIND {
  const char* name;
  CDB_ATOM_BASIC_TYPE type;
};

constexpr KIND kinds[] = {
    {"ff", CDB_ATOM_FF},           {"lut", CDB_ATOM_LCELL_COMB}, {"lutram", CDB_ATOM_LUTRAM},
    {"ram", CDB_ATOM_RAM},         {"mac", CDB_ATOM_MAC},        {"fp_mac", CDB_ATOM_FP_MAC},
    {"io_pad", CDB_ATOM_IO_PAD},   {"port", CDB_ATOM_PORT},      {"clkbuf", CDB_ATOM_CLKBUF},
    {"hier_node", CDB_ATOM_HIER_NODE}, {"blackbox", CDB_ATOM_BLACKBOX},
};

struct PARAMETER_KIND {
  const char* name;
  CDB_PARAMETER_KIND kind;
};

constexpr PARAMETER_KIND parameter_kinds[] = {
    {"int", CDB_PARAMETER_INT},
    {"enum", CDB_PARAMETER_ENUM},
    {"bool", CDB_PARAMETER_BOOL},
    {"string", CDB_PARAMETER_STRING},
    {"bit_vector", CDB_PARAMETER_BIT_VECTOR},
    {"memory_contents", CDB_PARAMETER_MEMORY_CONTENTS},
    {"instance_name", CDB_PARAMETER_INSTANCE_NAME},
};

}  // namespace

std::optional<CDB_ATOM_BASIC_TYPE> design_atom_kind_of(const std::string& name) {
  for (const KIND& kind : kinds)
    if (name == kind.name) return kind.type;
  return std::nullopt;
}

const char* design_atom_kind_name(CDB_ATOM_BASIC_TYPE type) {
  for (const KIND& kind : kinds)
    if (kind.type == type) return kind.name;
  return "";
}

std::optional<CDB_PARAMETER_KIND> design_parameter_kind_of(const std::string& name) {
  for (const PARAMETER_KIND& kind : parameter_kinds)
    if (name == kind.name) return kind.kind;
  return std::nullopt;
}

const char* design_parameter_kind_name(CDB_PARAMETER_KIND kind) {
  for (const PARAMETER_KIND& entry : parameter_kinds)
    if (entry.kind == kind) return entry.name;
  return "";
}
