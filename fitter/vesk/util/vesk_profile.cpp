/*
 * Holds a "VESK" profiling bin open for the object's lifetime; a null m_title skips both the open
 * and the matching close.
 */
#include "util/vesk_profile.h"

#include "cfg/cfg.h"
#include "core/vesk_entry.h"
#include "gen/gen_profile.h"

VESK_PROFILE_SCOPE::VESK_PROFILE_SCOPE(const char* title, const char* tag)
    : m_title(cfg_is_on("vesk_disable_profile_bins", vesk_disable_profile_bins_default) ? nullptr : title) {
  if (m_title) GEN_PROFILE_BINS::open_with_tag("VESK", m_title, 0x7fffffff, tag);
}

VESK_PROFILE_SCOPE::~VESK_PROFILE_SCOPE() {
  if (m_title) GEN_PROFILE_BINS::close(m_title);
}
