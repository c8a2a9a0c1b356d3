/*
 * Runs the algorithms' index loops through TBB parallel_for. Whether to use many threads is read
 * once, from vesk_run_multi_thread, when the object is built. When that is off, the same loop runs
 * inside a one-slot arena, so only the calling thread executes the bodies.
 */
#include "core/vesk_multithreading.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "cfg/cfg.h"

namespace {

void run_loop(bool multi_thread, const std::function<void(size_t)>& body, size_t n) {
  auto loop = [&] {
    // With n of 0 the loop returns before any range or context is built.
    if (n == 0) return;
    tbb::task_group_context context;
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, n, 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t i = range.begin(); i != range.end(); ++i) body(i);
        },
        tbb::auto_partitioner(), context);
  };
  if (multi_thread) {
    loop();
    return;
  }
  // An arena of one slot, reserved for the caller: no worker joins in.
  tbb::task_arena single(1);
  single.execute(loop);
}

}  // namespace

VESK_MULTITHREADING::VESK_MULTITHREADING()
    : m_multi_thread(cfg_is_on("vesk_run_multi_thread", true)) {}

void VESK_MULTITHREADING::parallel_for(std::function<void(size_t)> body, size_t n) {
  run_loop(m_multi_thread, body, n);
}

void VESK_MULTITHREADING::parallel_for(std::function<void(size_t, bool)> body, size_t n,
                                       bool flag) {
  // The wrapper captures body and flag by reference; they stay valid because run_loop returns only
  // after every call has finished.
  run_loop(m_multi_thread, [&](size_t i) { body(i, flag); }, n);
}
