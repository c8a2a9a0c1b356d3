// Formal verification around retiming: whether it is on, and the host's
// sub-stage verifier scope that brackets retiming steps.
#pragma once

#include <memory>
#include <string>

namespace FITTER::FFV {
class FITTER_SUBSTAGE_VERIFIER;
}

// With per_call false: verification on and per-call verification off; with
// per_call true: both on. The keys are read once per process.
bool vesk_rtm_verification_enabled(bool per_call);

std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> vesk_make_substage_verifier(
    const char* name, const std::string& stage, int level);
