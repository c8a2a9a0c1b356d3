// Messages of the fitter that the user sees: "Info (VESK): ..." lines on
// stdout, "Warning (VESK): ..." lines on stderr.
#pragma once

struct FITAPI_MSGS_COMMON {
  static void FITAPI_FITTER_VESK_START();
  static void FITAPI_FITTER_VESK_END(int seconds);
  // The stage after BLE placement refuses a design with atoms that have no
  // position: `hpath` names the first, `others` counts the rest.
  static void FITAPI_FITTER_VESK_ILLEGAL_ATOM_PLACEMENT(const char* hpath, int others);
  static void FITAPI_FITTER_VESK_RTM_DISABLED_FOR_PR();
  // One retiming run: its title, the registers it collected, the moves it
  // tried and those it kept.
  static void FITAPI_FITTER_VESK_RTM_SUMMARY(const char* title, int collected, int tried, int kept);
  // A retiming run that did nothing, and why.
  static void FITAPI_FITTER_VESK_RTM_NOTHING_DONE(const char* title, const char* reason);
  // The skew steps of one stage: tries, kept tries and the clock pins whose
  // setting or row clock changed.
  static void FITAPI_FITTER_VESK_SKEW_SUMMARY(const char* title, int tried, int kept, int changed_pins);
  // A skew stage or trick that did nothing, and why.
  static void FITAPI_FITTER_VESK_SKEW_NOTHING_DONE(const char* title, const char* reason);
  // Values a skew run kept that the netlist does not get, and why.
  static void FITAPI_FITTER_VESK_SKEW_NOT_COMMITTED(int count, const char* reason);
  // The hold patch did nothing, and why.
  static void FITAPI_FITTER_VESK_HOLD_PATCH_NOTHING_DONE(const char* reason);
  // Wire-LUT removal: the periphery inputs behind a wire LUT that failed
  // timing, and those still behind one when it ended.
  static void FITAPI_FITTER_VESK_WIRELUT_REMOVAL_SUMMARY(int found, int left);
  // Wire-LUT removal could not run, and why.
  static void FITAPI_FITTER_VESK_WIRELUT_REMOVAL_NOTHING_DONE(const char* reason);
  // One run of a post-route LUT pass (`name`) in a clock domain: the
  // rewrites it implemented and those it kept.
  static void FITAPI_FITTER_VESK_LUTOPT_SUMMARY(const char* name, int tried, int kept);
  // A post-route LUT pass did nothing in a clock domain, and why.
  static void FITAPI_FITTER_VESK_LUTOPT_NOTHING_DONE(const char* name, const char* reason);
  // The register-packing pass unpacked no DSP block, and why.
  static void FITAPI_FITTER_VESK_REGPACK_NONE(const char* reason);
  // Convex-hull placement: the registers it moved by coordinates and the
  // packed LUTs that went with them.
  static void FITAPI_FITTER_VESK_CONVEX_HULL_SUMMARY(int registers, int luts);
  // The shift-register pass converted nothing, and why.
  static void FITAPI_FITTER_VESK_SHIFTREG_NONE(const char* reason);
  // `skipped` shift registers stay registers: `path` (a memory-initialisation
  // file or its folder) cannot be written.
  static void FITAPI_FITTER_VESK_SHIFTREG_UNWRITABLE(const char* path, int skipped);
  // `skipped` shift registers stay registers: no LUT-RAM capable LAB was
  // free for their columns.
  static void FITAPI_FITTER_VESK_SHIFTREG_NO_SITES(int skipped);
};
