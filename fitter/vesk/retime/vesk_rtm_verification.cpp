/*
 * Reads the two retiming verification keys once per process. With both keys on, a call with
 * per_call false returns false and one with per_call true returns true.
 */
#include "retime/vesk_rtm_verification.h"

#include "cfg/cfg.h"
#include "ffv/ffv.h"

bool vesk_rtm_verification_enabled(bool per_call) {
  static const bool verification = cfg_is_on("vesk_rtm_verification", true);
  static const bool verification_per_call = cfg_is_on("vesk_rtm_verification_per_call", false);
  return verification && verification_per_call == per_call;
}

std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> vesk_make_substage_verifier(
    const char* name, const std::string& stage, int level) {
  return std::make_unique<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>(name, stage, level);
}
