// The record the RAM/DSP skew loop keeps for one memory or DSP block: its
// registered ports, margins, the hold slack a clock change must keep and the
// clock pin it changes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ztl/ztl_hash_lite.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class TDB_NODE;

// The last row-clock setting a block's clock takes outside the ideal flows
// (the skew steps' block loop and the skew-opt trick): setting 4 of a
// four-value device stands for no delay a try could use.
constexpr uint8_t VESK_BLOCK_ROWCLOCK_CEILING = 3;

// What one block try did; only KEPT leaves a change in place, and 5, 7 and
// 8 undid theirs.
enum VESK_SKEW_BLOCK_RESULT : int {
  BLOCK_TRY_NO_EDGE = 0,  // the pin has no clock edge (or, direct, no measured deltas)
  BLOCK_TRY_LACKS_MARGIN = 1,
  BLOCK_TRY_SHORT_HOLD = 2,
  BLOCK_TRY_REGION_FULL = 3,  // global mode: the half-sector region uses too many steps
  BLOCK_TRY_AT_CEILING = 4,
  BLOCK_TRY_HOLD_VIOLATED = 5,
  BLOCK_TRY_KEPT = 6,
  BLOCK_TRY_APPLY_FAILED = 7,
  BLOCK_TRY_COST_LOST = 8,
};

// The kind bits of a record's flags.
enum VESK_SKEW_BLOCK_KIND : unsigned {
  VESK_SKEW_BLOCK_DSP = 32,
  VESK_SKEW_BLOCK_RAM = 64,
  VESK_SKEW_BLOCK_MLAB = 96,
  VESK_SKEW_BLOCK_FP_MAC = 128,
};

struct VESK_SKEW_BLOCK {
  static constexpr unsigned NO_PORT = 17128;
  static constexpr unsigned CANDIDATE = 4;
  static constexpr unsigned INPUT_CRITICAL = 8;   // needs a later clock
  static constexpr unsigned OUTPUT_CRITICAL = 16;  // needs an earlier clock
  static constexpr unsigned KIND_MASK = 0xe0;

  // With `stage` 0-31 sets that stage's bit of the port and returns the
  // port's mask; with -1 returns the mask, or -1 (all bits) when absent.
  unsigned add_stage_bit(unsigned port, int stage);
  unsigned kind() const { return flags & KIND_MASK; }
  bool is_candidate() const { return (flags & CANDIDATE) != 0; }
  void drop() { flags &= ~CANDIDATE; }
  bool is_dsp() const { return kind() == VESK_SKEW_BLOCK_DSP || kind() == VESK_SKEW_BLOCK_FP_MAC; }

  std::array<std::vector<CDB_ATOM_ITERM*>, 2> inputs;  // memories: by clock (list 1: physical clock 36)
  ZTL_HASH_LITE<unsigned, unsigned> stage_masks;        // DSP: input port -> register stages
  std::vector<unsigned> output_ports;                   // DSP: registered outputs with fanout
  std::vector<unsigned> input_ports;                    // DSP: connected input ports
  std::vector<unsigned> stage_ports;                    // DSP: inputs of the chosen stage
  int output_hold = 0x7fffffff;
  unsigned critical_port = NO_PORT;
  int output_margin = 0x7fffffff;
  int input_margin = 0x7fffffff;
  int try_hold = 0x7fffffff;
  CDB_ATOM_NODE* atom = nullptr;
  CDB_ATOM_ITERM* clock_pin = nullptr;
  TDB_NODE* output_hold_node = nullptr;
  TDB_NODE* try_hold_node = nullptr;
  unsigned flags = CANDIDATE;
};

// Candidates first, then the smaller key (the input margin, or the smaller
// margin while s_skew_min_margin_order is set), the larger margin spread,
// the smaller atom id.
bool vesk_skew_step_order_ram_dsp(const VESK_SKEW_BLOCK& a, const VESK_SKEW_BLOCK& b);
