// Independent pieces of work on a few threads, their results taken in order on the calling
// thread: chunks coded side by side and written front to back, with the same bytes and the same
// first error whatever the number of threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tidewell {

// What run_in_order's threads share: the pieces started and taken, and the tasks lent out.
struct InOrderState {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t started = 0, taken = 0, running = 0;
  bool stop = false;
  struct Lent {
    std::function<void()> task;
    bool claimed = false, done = false;  // by a worker; and its work
  };
  std::deque<Lent*> lent;
};

// The other threads of a run_in_order, lent to a piece that does two independent things so that
// it does them side by side: near the end of a run, a thread with nothing left to start helps
// with the last pieces. Never more threads than run_in_order was given.
class Idle {
 public:
  explicit Idle(InOrderState* state = nullptr) : state_(state) {}

  // Runs `here` on this thread and offers `there` to the others; if none has taken it by the time
  // `here` is done, runs it here too. Both are done on return. Neither may throw.
  template <class Here, class There>
  void both(Here&& here, There&& there) {
    if (state_ == nullptr) {
      here();
      there();
      return;
    }
    InOrderState::Lent lent{std::forward<There>(there)};
    {
      const std::lock_guard lock(state_->mutex);
      state_->lent.push_back(&lent);
    }
    state_->changed.notify_all();
    here();
    std::unique_lock lock(state_->mutex);
    if (!lent.claimed) {
      std::erase(state_->lent, &lent);
      lock.unlock();
      lent.task();
      return;
    }
    state_->changed.wait(lock, [&] { return lent.done; });
  }

 private:
  InOrderState* state_;
};

// work(i, idle) when work takes an Idle&, else work(i).
template <class Work>
decltype(auto) work_on(Work& work, uint64_t i, Idle& idle) {
  if constexpr (std::is_invocable_v<Work&, uint64_t, Idle&>) {
    return work(i, idle);
  } else {
    return work(i);
  }
}

// Runs work(i) for every i in [0, n) and hands each result to take(i, result) in order of i,
// stopping at the first take that fails (returns a false std::expected), whose failure it
// returns. With more than one thread, `threads` workers run ahead of the taking by at most
// 2 x threads pieces, which bounds the memory held in results; work may also take an Idle&, to
// lend half of a piece to a worker with nothing left to start. Neither work nor take may throw;
// the threads are joined before this returns. Allocating the results' slots may throw
// std::bad_alloc, before any thread starts.
template <class Work, class Take>
auto run_in_order(uint64_t n, unsigned threads, Work&& work, Take&& take)
    -> decltype(take(0, work_on(work, 0, std::declval<Idle&>()))) {
  using Result = decltype(work_on(work, 0, std::declval<Idle&>()));
  threads = static_cast<unsigned>(std::min<uint64_t>(threads, n));
  Idle alone;
  if (threads <= 1) {
    for (uint64_t i = 0; i < n; ++i) {
      auto taken = take(i, work_on(work, i, alone));
      if (!taken) return taken;
    }
    return {};
  }
  const uint64_t window = 2 * uint64_t{threads};
  std::vector<std::optional<Result>> slots(window);
  InOrderState state;
  const auto worker = [&] {
    Idle idle(&state);
    std::unique_lock lock(state.mutex);
    for (;;) {
      if (state.stop) return;
      if (state.started < n && state.started < state.taken + window) {
        const uint64_t i = state.started++;
        ++state.running;
        lock.unlock();
        Result result = work_on(work, i, idle);
        lock.lock();
        --state.running;
        slots[i % window].emplace(std::move(result));
        state.changed.notify_all();
      } else if (!state.lent.empty()) {  // nothing to start: help a piece still running
        InOrderState::Lent* lent = state.lent.front();
        state.lent.pop_front();
        lent->claimed = true;
        lock.unlock();
        lent->task();
        lock.lock();
        lent->done = true;
        state.changed.notify_all();
      } else if (state.started == n && state.running == 0) {
        return;
      } else {
        state.changed.wait(lock);
      }
    }
  };
  // Declared after what the workers use, and the guard after the pool, so that however this
  // returns the workers are stopped and joined before anything they use goes. (std::thread:
  // the libc++ of the fuzz build has no std::jthread.)
  std::vector<std::thread> pool;
  struct Stop {
    InOrderState& state;
    std::vector<std::thread>& pool;
    ~Stop() {
      {
        const std::lock_guard lock(state.mutex);
        state.stop = true;
      }
      state.changed.notify_all();
      for (std::thread& thread : pool) thread.join();
    }
  } const guard{state, pool};
  pool.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // The system has no thread to spare: those that did start do the work.
  }
  for (uint64_t i = 0; i < n; ++i) {
    std::optional<Result> result;
    if (pool.empty()) {
      result.emplace(work_on(work, i, alone));
    } else {
      std::unique_lock lock(state.mutex);
      state.changed.wait(lock, [&] { return slots[i % window].has_value(); });
      result.swap(slots[i % window]);
      ++state.taken;
      state.changed.notify_all();
    }
    auto taken = take(i, std::move(*result));
    if (!taken) return taken;
  }
  return {};
}

}  // namespace tidewell
