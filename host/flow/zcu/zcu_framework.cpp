/*
 * Hands out the framework and the facade only while a current design exists. The facade comes from
 * that design's environment.
 */
#include "zcu/zcu_framework.h"

#include "design/host_design.h"
#include "fitcc/fitcc_env.h"

ZCU_FRAMEWORK* ZCU_FRAMEWORK::get_zcu_instance() {
  static ZCU_FRAMEWORK framework;
  return HOST_DESIGN::current() ? &framework : nullptr;
}

CMP_FACADE* ZCU_FRAMEWORK::get_facade() {
  HOST_DESIGN* design = HOST_DESIGN::current();
  return design ? design->fitcc_env().get_cmp() : nullptr;
}
