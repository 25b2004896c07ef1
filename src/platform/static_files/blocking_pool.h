// A pool of threads for blocking work (the static-file service's opens and reads):
// threads are started when a job finds none idle, up to a maximum, and an idle one
// ends after a while. A job is never lost: when no thread is alive to take it and
// none can be started, it runs on the thread that submits it. Every member may be
// called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn::static_files {

class BlockingPool {
 public:
  static constexpr std::size_t DEFAULT_MAX_THREADS = 512;
  static constexpr std::chrono::milliseconds DEFAULT_IDLE_TIME{10'000};

  explicit BlockingPool(std::size_t max_threads = DEFAULT_MAX_THREADS,
                        std::chrono::milliseconds idle_time = DEFAULT_IDLE_TIME);
  // Shuts down, as shutdown() does.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` once, on a pool thread or (see above) on the calling thread before
  // submit returns. After shutdown() a job runs on the calling thread.
  void submit(std::function<void()> job);

  // Lets the threads finish every job already submitted, then waits until all of
  // them have ended. Later calls do nothing.
  void shutdown();

  // Threads alive now, idle or busy.
  std::size_t threads_alive() const;

 private:
  void work();
  // Moves out the threads that have ended, for the caller to join without the lock.
  std::vector<std::thread> take_finished();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_time_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;   // a job was queued, or the pool stops
  std::condition_variable ended_;  // the last thread has ended
  std::deque<std::function<void()>> jobs_;
  std::map<std::thread::id, std::thread> threads_;  // alive, each checks the queue before ending
  std::vector<std::thread> finished_;               // ended their loop, not yet joined
  std::size_t idle_ = 0;                            // threads waiting for a job
  bool stopping_ = false;
};

}  // namespace quarn::static_files
