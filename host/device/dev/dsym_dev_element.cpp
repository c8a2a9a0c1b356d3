/*
 * Maps an element kind to a symbol in the element namespace, named after its descriptor or its
 * number.
 */
#include "dev/dsym_dev_element.h"

#include <string>

ZSYM dsym_enum_to_symbol(DEV_ELEMENT_ENUM kind) {
  // A kind with no descriptor, n, becomes "ELEMENT_n".
  if (kind <= DEV_ELEMENT_NONE || kind >= dsym_get_generic_dev_element_enum()) return ZSYM();
  const DEV_ELEMENT_INFO* info = dev_find_element_info(kind);
  return ZSYM::use(DSYM_DEV_ELEMENT_NAMESPACE,
                   info ? std::string(info->get_name()) : "ELEMENT_" + std::to_string(int(kind)));
}

DEV_ELEMENT_ENUM dsym_get_generic_dev_element_enum() { return DEV_ELEMENT_GENERIC_COUNT; }
