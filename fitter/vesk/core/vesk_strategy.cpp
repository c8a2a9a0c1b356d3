/*
 * Maps a strategy value to its stage settings through a constant table searched linearly. Each
 * listed value is a distinct power of two, and any other value, including a combination of bits,
 * gets the Unknown row. Whether a strategy runs after routing comes from a separate list of five
 * values, and vesk_routing_side_refusal uses that list to return a refusal text, or null when the
 * requested side fits.
 */
#include "h/vesk_strategy.h"

namespace {

// Two names and then three per-stage defaults; the rows are read only through stage_row.
struct STAGE_ROW {
  int strategy;
  const char* flow_name;
  const char* stage_title;
  bool disable_pti_messages;
  bool disable_post_route_messages;
  bool enables_profile_bins;
};

constexpr STAGE_ROW STAGES[] = {
    {1, "VESK::Post APL BLE", "VESK Post APL-BLE", true, false, false},
    {2, "VESK::Post Cluster", "VESK Unknown", true, false, false},
    {4, "VESK::Post Legalizer", "VESK Unknown", true, false, false},
    {8, "VESK::Post Quench", "VESK Post Quench", true, false, false},
    {16, "VESK::Pre APL BLE", "VESK Pre APL-BLE", true, false, false},
    {32, "VESK::Post Route (ViMo Device)", "VESK Post Route (ViMo Device)", false, true, true},
    {64, "VESK::Post Route Wirelut Removal Only", "VESK Post Route Wirelut Removal", true, true,
     true},
    {128, "VESK::Post Route Early (ViMo Device)", "VESK Post Route Early (ViMo Device)", false,
     true, false},
    {256, "VESK::Post Route greedy skew-opt", "VESK::Post Route greedy skew-opt", true, true, true},
    {512, "VESK::Post Route global skew-opt", "VESK::Post Route global skew-opt", true, true, true},
    {1024, "VESK::Skew Based RACAD", "VESK::Skew Based RACAD", true, false, false},
};

constexpr STAGE_ROW UNKNOWN_STAGE = {0, "Unknown", "VESK Unknown", true, false, false};

// For example, stage_row(48), which is 16|32, matches no row and returns UNKNOWN_STAGE rather than
// the row for either bit.
const STAGE_ROW& stage_row(int strategy) {
  for (const STAGE_ROW& row : STAGES)
    if (row.strategy == strategy) return row;
  return UNKNOWN_STAGE;
}

}  // namespace

// These five values are the rows whose disable_post_route_messages column is true; the table and
// this list are kept in step by hand.
bool vesk_is_post_route_strategy(int strategy) {
  return strategy == 32 || strategy == 64 || strategy == 128 || strategy == 256 || strategy == 512;
}

const char* vesk_routing_side_refusal(VESK_ROUTING_SIDE side, int strategy) {
  const bool after = vesk_is_post_route_strategy(strategy);
  // For example, BEFORE with strategy 256 returns "not available after routing", and AFTER with
  // strategy 1 returns "not available before routing"; unknown values such as 0 count as before
  // routing.
  if (side == VESK_ROUTING_SIDE::BEFORE && after) return "not available after routing";
  if (side == VESK_ROUTING_SIDE::AFTER && !after) return "not available before routing";
  return nullptr;
}

const char* vesk_flow_name(int strategy) { return stage_row(strategy).flow_name; }
const char* vesk_stage_title(int strategy) { return stage_row(strategy).stage_title; }
bool vesk_default_disable_pti_messages(int strategy) {
  return stage_row(strategy).disable_pti_messages;
}
bool vesk_default_disable_post_route_messages(int strategy) {
  return stage_row(strategy).disable_post_route_messages;
}
bool vesk_stage_enables_profile_bins(int strategy) {
  return stage_row(strategy).enables_profile_bins;
}
