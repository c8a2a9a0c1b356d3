// VESK_RTM_DEVICE: the facts about a logic cell that retiming needs and that
// differ between device families: the output of an extended LUT or the sum
// of an arithmetic cell under constant inputs, absorbing an inversion into a
// LUT mask, and the exchange of inputs between an extended LUT's halves.
#pragma once

#include <memory>
#include <unordered_set>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
struct VESK_CONNECTION;

// What a backward move knows of one data input of the cell it crosses
// (positions 0 to 7: DATAA to DATAH). The device rules read only `state`.
struct VESK_BWD_INPUT {
  static constexpr int GND = 0;
  static constexpr int VCC = 1;
  static constexpr int MUTABLE = 2;  // driven, not decided yet
  static constexpr int FIXED = 3;    // its initial value; also every undriven position

  CDB_ATOM_ITERM* m_terminal = nullptr;
  CDB_ATOM_OTERM* m_driver = nullptr;
  int state = FIXED;  // named as the rules' checks report it
  bool m_other_loads = false;
  bool m_cannot_absorb = false;
};

class VESK_RTM_DEVICE {
 public:
  // Reads the device family of the compile facade.
  VESK_RTM_DEVICE();
  virtual ~VESK_RTM_DEVICE() = default;
  VESK_RTM_DEVICE(const VESK_RTM_DEVICE&) = delete;
  VESK_RTM_DEVICE& operator=(const VESK_RTM_DEVICE&) = delete;

  // The mask of the terminal's LUT with the terminal's signal inverted, into
  // `mask`; `restructure` tells that the LUT's halves must trade inputs too.
  virtual bool absorb_iterm_inversion(const CDB_ATOM_ITERM* iterm, bool* restructure,
                                      unsigned long long* mask) const = 0;
  // Exchanges inputs between the two halves of an extended LUT through the
  // modification context; terminals in `tracked` follow their signals.
  virtual void swap_extended_lut_inputs(CDB_ATOM_NODE* comb,
                                        std::unordered_set<CDB_ATOM_ITERM*>* tracked) const = 0;
  // True when the extended LUT's output is low under the constant inputs.
  virtual bool eval_lut_output(unsigned long long mask, const VESK_BWD_INPUT* inputs) const = 0;
  // True when the arithmetic cell's sum is low under the constant inputs and
  // carry-in (and share-in when `shared`); the carry-out (and share-out)
  // replace the inputs.
  virtual bool eval_arith_outputs(unsigned long long mask, const VESK_BWD_INPUT* inputs, bool shared,
                                  int* carry, int* share) const = 0;

  int family() const { return m_family; }

 protected:
  // 1 unless the input is VCC; a MUTABLE input may not be read.
  static int n(const VESK_BWD_INPUT* inputs, int i);
  static int bit(unsigned long long field, int k) { return static_cast<int>((field >> k) & 1); }
  // Disconnects a connected input, keeping its connection in `record`; its driver.
  static CDB_ATOM_OTERM* take_signal(CDB_ATOM_ITERM* iterm, VESK_CONNECTION& record);
  // Connects `to` to the driver of `record`.
  static void give_signal(const VESK_CONNECTION& record, CDB_ATOM_ITERM* to);
  // When `tracked` holds exactly one of the two, it holds the other instead.
  static void follow_signal(std::unordered_set<CDB_ATOM_ITERM*>* tracked, CDB_ATOM_ITERM* a, CDB_ATOM_ITERM* b);

  int m_family;
};

// The rules of the design's family; null on a family retiming does not serve.
std::unique_ptr<VESK_RTM_DEVICE> vesk_make_rtm_device();
