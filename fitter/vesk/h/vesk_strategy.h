// The stage value and options of a call of `vesk`, and what each stage value
// stands for: its flow name, its stage title and the host debug channels that
// it quiets by default.
#pragma once

// One point of the fitter flow. Values outside these are accepted and run as
// an unknown stage.
enum VESK_STRATEGY_TYPE : int {
  VESK_POST_APL_BLE = 1,
  VESK_POST_CLUSTER = 2,
  VESK_POST_LEGALIZER = 4,
  VESK_POST_QUENCH = 8,
  VESK_PRE_APL_BLE = 16,
  VESK_POST_ROUTE = 32,
  VESK_POST_ROUTE_WIRELUT_REMOVAL = 64,
  VESK_POST_ROUTE_EARLY = 128,
  VESK_POST_ROUTE_GREEDY_SKEW = 256,
  VESK_POST_ROUTE_GLOBAL_SKEW = 512,
  VESK_SKEW_BASED_RACAD = 1024,
};

struct VESK_OPTIONS {
  // A second strategy word; 1024 with stage 1024 asks for skew values.
  int strategy = 0;
  // Stage 1 with per-domain interleaving: shift registers and convex-hull
  // register placement at the end.
  bool do_post_apl_ble_opts = false;
};

// Stages that run on a routed design (1024 is not one: it keeps the placer).
bool vesk_is_post_route_strategy(int strategy);

// The side of routing a pass works on: before it (through the placer's LAB
// database) or after it (on the routed design).
enum class VESK_ROUTING_SIDE { BEFORE, AFTER };
// "not available after routing" or "not available before routing" when the
// stage `strategy` lies on the other side; null when the pass can run there.
const char* vesk_routing_side_refusal(VESK_ROUTING_SIDE side, int strategy);

// "Unknown" for a value outside the table.
const char* vesk_flow_name(int strategy);
// The title of the stage's profiling bin and of its verification dumps;
// stages 2 and 4 share "VESK Unknown" with unknown values.
const char* vesk_stage_title(int strategy);
// Defaults of vesk_disable_pti_messages and vesk_disable_post_route_messages.
bool vesk_default_disable_pti_messages(int strategy);
bool vesk_default_disable_post_route_messages(int strategy);
// Stages during which every algorithm opens its profiling bins by default.
bool vesk_stage_enables_profile_bins(int strategy);
