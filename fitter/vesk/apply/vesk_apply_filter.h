// The apply engine's candidate filter: asked before a candidate is
// implemented whether to try it at all, and told the verdict of every try
// (the label of a training line). An engine has none unless one is installed.
#pragma once

class VESK_APPLY_SOLN;

class VESK_APPLY_FILTER {
 public:
  VESK_APPLY_FILTER() = default;
  virtual ~VESK_APPLY_FILTER() = default;
  VESK_APPLY_FILTER(const VESK_APPLY_FILTER&) = delete;
  VESK_APPLY_FILTER& operator=(const VESK_APPLY_FILTER&) = delete;

  // False refuses the candidate: it is not implemented and the try counts as
  // rejected.
  virtual bool keep(const VESK_APPLY_SOLN* soln) = 0;
  // The verdict of the try, refused candidates included.
  virtual void record(const VESK_APPLY_SOLN* soln, bool accepted) = 0;
};
