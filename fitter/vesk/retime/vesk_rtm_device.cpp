/*
 * Shared helpers of the family rule classes, plus the factory that chooses them. n reads a decided
 * input, counting anything but VCC as 1. take_signal and give_signal move a connection in two
 * steps through the modification context. follow_signal keeps a tracked terminal set on the
 * terminal that now carries a signal. The factory returns SB rules for two families, VR rules for
 * two others, and null otherwise.
 */
#include "retime/vesk_rtm_device.h"

#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "retime/vesk_rtm_sb.h"
#include "retime/vesk_rtm_vr.h"
#include "util/vesk_message.h"

VESK_RTM_DEVICE::VESK_RTM_DEVICE() : m_family(VESK_DESIGN::Get()->get_family()) {}

int VESK_RTM_DEVICE::n(const VESK_BWD_INPUT* inputs, int i) {
  constexpr int MUTABLE = VESK_BWD_INPUT::MUTABLE;
  VESK_ASSERT(inputs[i].state != MUTABLE);
  return inputs[i].state != VESK_BWD_INPUT::VCC ? 1 : 0;
}

CDB_ATOM_OTERM* VESK_RTM_DEVICE::take_signal(CDB_ATOM_ITERM* iterm, VESK_CONNECTION& record) {
  VESK_AMU::Get()->disconnect_iterm(iterm, &record, false);
  return record.oterm;
}

void VESK_RTM_DEVICE::give_signal(const VESK_CONNECTION& record, CDB_ATOM_ITERM* to) {
  VESK_CONNECTION moved = record;
  moved.reset_destination(to);
  VESK_AMU::Get()->connect_iterm(moved, true);
}

void VESK_RTM_DEVICE::follow_signal(std::unordered_set<CDB_ATOM_ITERM*>* tracked, CDB_ATOM_ITERM* a,
                                    CDB_ATOM_ITERM* b) {
  if (!tracked) return;
  const bool has_a = tracked->count(a) != 0, has_b = tracked->count(b) != 0;
  // Unchanged when both or neither are tracked; otherwise membership passes from one to the other.
  if (has_a == has_b) return;
  tracked->erase(has_a ? a : b);
  tracked->insert(has_a ? b : a);
}

std::unique_ptr<VESK_RTM_DEVICE> vesk_make_rtm_device() {
  switch (VESK_DESIGN::Get()->get_family()) {
    case DEV_FAMILY_SOLBRIGHT:
    case DEV_FAMILY_BRENLOW20KT:
      return std::make_unique<VESK_RTM_DEVICE_SB>();
    case DEV_FAMILY_VARNEL:
    case DEV_FAMILY_MORROWDALE:
      return std::make_unique<VESK_RTM_DEVICE_VR>();
    default:
      return nullptr;
  }
}
