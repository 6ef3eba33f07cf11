// Independent pieces of work on a few threads, their results taken in order on the calling
// thread: chunks coded side by side and written front to back, with the same bytes and the same
// first error whatever the number of threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tidewell {

// Runs work(i) for every i in [0, n) and hands each result to take(i, result) in order of i,
// stopping at the first take that fails (returns a false std::expected), whose failure it
// returns. With more than one thread, `threads` workers run ahead of the taking by at most
// 2 x threads pieces, which bounds the memory held in results. Neither work nor take may throw;
// the threads are joined before this returns. Allocating the results' slots may throw
// std::bad_alloc, before any thread starts.
template <class Work, class Take>
auto run_in_order(uint64_t n, unsigned threads, Work&& work, Take&& take) -> decltype(take(0, work(0))) {
  using Result = decltype(work(0));
  threads = static_cast<unsigned>(std::min<uint64_t>(threads, n));
  if (threads <= 1) {
    for (uint64_t i = 0; i < n; ++i) {
      auto taken = take(i, work(i));
      if (!taken) return taken;
    }
    return {};
  }
  const uint64_t window = 2 * uint64_t{threads};
  std::vector<std::optional<Result>> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t started = 0, taken_count = 0;
  bool stop = false;
  const auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || started == n || started < taken_count + window; });
      if (stop || started == n) return;
      const uint64_t i = started++;
      lock.unlock();
      Result result = work(i);
      lock.lock();
      slots[i % window].emplace(std::move(result));
      changed.notify_all();
    }
  };
  // Declared after what the workers use, and the guard after the pool, so that however this
  // returns the workers are stopped and joined before anything they use goes. (std::thread:
  // the libc++ of the fuzz build has no std::jthread.)
  std::vector<std::thread> pool;
  struct Stop {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    std::vector<std::thread>& pool;
    ~Stop() {
      {
        const std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
      for (std::thread& thread : pool) thread.join();
    }
  } const guard{mutex, changed, stop, pool};
  pool.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // The system has no thread to spare: those that did start do the work.
  }
  for (uint64_t i = 0; i < n; ++i) {
    std::optional<Result> result;
    if (pool.empty()) {
      result.emplace(work(i));
    } else {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slots[i % window].has_value(); });
      result.swap(slots[i % window]);
      ++taken_count;
      changed.notify_all();
    }
    auto taken = take(i, std::move(*result));
    if (!taken) return taken;
  }
  return {};
}

}  // namespace tidewell
