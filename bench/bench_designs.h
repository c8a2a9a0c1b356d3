// Designs the benchmarks share: BLIF netlists generated to a size.
#pragma once

#include <string>

class FMAIN_LAB_MANAGER;
class HOST_DESIGN;

// A generated BLIF design of about `atoms` atoms (a quarter registers) in
// the temporary directory, written on first use; its path.
std::string generated_path(int atoms);

// A BLIF design loaded, made current and timed, with the design and
// modification contexts of a Post Quench call over it. One at a time: the
// design of the last call stays loaded for the next benchmark, and the last
// one is left to the end of the process, after the host's statics.
class LOADED {
 public:
  // Null, with the reason in the log, when the design cannot be loaded.
  static LOADED* get(const std::string& path, int period_ps);
  ~LOADED();

  HOST_DESIGN* m_design = nullptr;
  FMAIN_LAB_MANAGER* m_labs = nullptr;
  std::string m_error;

 private:
  LOADED(const std::string& path, int period_ps);
  std::string m_path;
  int m_period;
};
