/*
 * Tests parallel_for, which calls a callback once for each index below n. With the three-argument
 * form, the callback also receives the given flag. The vesk_run_multi_thread key is read once at
 * construction, and when it is off every call runs one at a time on the caller's thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cfg/cfg.h"
#include "core/vesk_multithreading.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

namespace {

class VeskMultithreadingTest : public HOST_PROCESS_TEST {};

TEST_F(VeskMultithreadingTest, EveryIndexRunsOnceAndTheFlagIsPassedOn) {
  VESK_MULTITHREADING threading;
  EXPECT_TRUE(threading.multi_thread());
  const size_t n = 1000;
  // The counters are atomic because the calls may overlap. Counting per index catches both skipped
  // and repeated indices.
  std::vector<std::atomic<int>> calls(n);
  std::atomic<int> flagged{0};
  threading.parallel_for(
      [&](size_t i, bool flag) {
        ++calls[i];
        if (flag) ++flagged;
      },
      n, true);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(calls[i], 1) << i;
  EXPECT_EQ(flagged, static_cast<int>(n));

  int empty_calls = 0;
  // With n of zero the callback never runs. This form takes no flag.
  threading.parallel_for([&](size_t) { ++empty_calls; }, 0);
  EXPECT_EQ(empty_calls, 0);
}

TEST_F(VeskMultithreadingTest, SingleThreadWhenSwitchedOff) {
  cfg_set_value("vesk_run_multi_thread", "off");
  VESK_MULTITHREADING threading;
  cfg_set_value("vesk_run_multi_thread", "on");  // read at construction only
  EXPECT_FALSE(threading.multi_thread());

  std::mutex lock;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0}, most{0};
  threading.parallel_for(
      [&](size_t) {
        // running counts the calls in progress. The CAS loop raises most to that count only when
        // it is higher, because a failed compare_exchange_weak reloads seen.
        const int now = ++running;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // The pause widens any overlap, so a second thread would push most above 1.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        {
          std::lock_guard<std::mutex> guard(lock);
          threads.insert(std::this_thread::get_id());
        }
        --running;
      },
      200);
  EXPECT_EQ(most, 1);
  // The only thread seen is the test's own, so the single-thread path runs the calls inline.
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
