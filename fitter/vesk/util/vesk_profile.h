// A profiling bin open for the life of the object, unless
// `vesk_disable_profile_bins` (default: the stage's) switches bins off.
#pragma once

class VESK_PROFILE_SCOPE {
 public:
  // The bin `title` of module "VESK" with `tag` (may be null).
  VESK_PROFILE_SCOPE(const char* title, const char* tag);
  ~VESK_PROFILE_SCOPE();
  VESK_PROFILE_SCOPE(const VESK_PROFILE_SCOPE&) = delete;
  VESK_PROFILE_SCOPE& operator=(const VESK_PROFILE_SCOPE&) = delete;

 private:
  const char* m_title;  // null when no bin was opened
};
