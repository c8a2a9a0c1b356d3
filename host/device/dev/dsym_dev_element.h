// Symbols of device element kinds.
#pragma once

#include "dev/dev_element.h"
#include "zsym/zsym.h"

// The symbol namespace of device element kinds.
constexpr int DSYM_DEV_ELEMENT_NAMESPACE = ZSYM::DEV_ELEMENT_NAMESPACE;

// The symbol of an element kind, named as its descriptor ("LAB_LEIM") or
// "ELEMENT_<n>" for generic kinds without one; the null symbol for 0 and for
// kinds not below dsym_get_generic_dev_element_enum().
ZSYM dsym_enum_to_symbol(DEV_ELEMENT_ENUM kind);
// The number of generic element kinds: every valid kind is below it.
DEV_ELEMENT_ENUM dsym_get_generic_dev_element_enum();
