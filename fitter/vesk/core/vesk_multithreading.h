// Parallel loops of the algorithms. With vesk_run_multi_thread off a loop runs
// on the calling thread alone. The task scheduler stays inside the .cpp so
// that this widely included header stays light.
#pragma once

#include <cstddef>
#include <functional>

class VESK_MULTITHREADING {
 public:
  VESK_MULTITHREADING();

  // Calls body(i) for every i in [0, n), in parallel when multithreading is
  // on, and returns once all calls are done. Bodies for different indices may
  // run at the same time: they must not share unguarded state.
  void parallel_for(std::function<void(size_t)> body, size_t n);
  // The same loop; `flag` is handed unchanged to every call.
  void parallel_for(std::function<void(size_t, bool)> body, size_t n, bool flag);

  bool multi_thread() const { return m_multi_thread; }

 private:
  bool m_multi_thread;
};
