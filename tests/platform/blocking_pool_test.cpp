/*
 * Checks that a pool starts threads as jobs arrive, lets idle ones end, and finishes its queue on
 * shutdown. Jobs park in a Gate, which holds the number running steady while the test compares it
 * with the pool's thread count; opening the gate lets the parked and the queued jobs through.
 * Waits on the test side give up after about ten seconds, so a lost job shows as a failed
 * expectation.
 */
#include "platform/static_files/blocking_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quarn::static_files {
namespace {

using namespace std::chrono_literals;

// Jobs that wait until the test opens the gate, counting how many run at once.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++running_;
    peak_ = std::max(peak_, running_);
    changed_.notify_all();
    // Waiting releases the mutex, so further jobs can enter and raise running_. A job that arrives
    // after open() finds the condition true and goes straight through.
    changed_.wait(lock, [this] { return open_; });
    --running_;
    ++passed_;
    changed_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_running(int count) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a count reached earlier is not missed; false
    // means the ten seconds ran out.
    return changed_.wait_for(lock, 10s, [&] { return running_ >= count; });
  }
  bool wait_passed(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return passed_ >= count; });
  }
  int peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int running_ = 0, peak_ = 0, passed_ = 0;
};

// Polls for state that notifies nobody: up to 1000 sleeps of 10 ms, then one last test that
// decides the result.
bool eventually(auto condition) {
  for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
  return condition();
}

TEST(BlockingPool, StartsThreadsOnDemandUpToItsMaximum) {
  BlockingPool pool(3);
  EXPECT_EQ(pool.threads_alive(), 0u);

  std::atomic<std::thread::id> ran_on;
  pool.submit([&] { ran_on = std::this_thread::get_id(); });
  ASSERT_TRUE(eventually([&] { return ran_on.load() != std::thread::id(); }));
  EXPECT_NE(ran_on.load(), std::this_thread::get_id());
  EXPECT_EQ(pool.threads_alive(), 1u);

  Gate gate;
  for (int i = 0; i < 10; ++i) pool.submit([&] { gate.pass(); });
  ASSERT_TRUE(gate.wait_running(3));
  EXPECT_EQ(pool.threads_alive(), 3u);
  gate.open();
  // The jobs that found every thread busy waited in the queue; none is lost.
  EXPECT_TRUE(gate.wait_passed(10));
  EXPECT_EQ(gate.peak(), 3);
}

TEST(BlockingPool, IdleThreadsEnd) {
  BlockingPool pool(4, 20ms);
  Gate gate;
  for (int i = 0; i < 4; ++i) pool.submit([&] { gate.pass(); });
  ASSERT_TRUE(gate.wait_running(4));
  gate.open();
  ASSERT_TRUE(gate.wait_passed(4));
  EXPECT_TRUE(eventually([&] { return pool.threads_alive() == 0; }));

  // A later job starts a thread again.
  std::atomic<bool> ran = false;
  pool.submit([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(BlockingPool, ShutdownFinishesQueuedJobs) {
  BlockingPool pool(1);
  Gate gate;
  for (int i = 0; i < 5; ++i) pool.submit([&] { gate.pass(); });
  ASSERT_TRUE(gate.wait_running(1));
  // The pool's single thread is held in the gate, and a shutdown that waits for it keeps this
  // thread busy, so another thread must open the gate.
  std::thread opener([&] {
    std::this_thread::sleep_for(10ms);
    gate.open();
  });
  pool.shutdown();
  opener.join();
  EXPECT_TRUE(gate.wait_passed(5));
  EXPECT_EQ(pool.threads_alive(), 0u);

  // After the shutdown a job runs at once, on the caller.
  std::thread::id ran_on;
  // A plain id is enough here, since the job is expected to run inside submit() on this same
  // thread.
  pool.submit([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace quarn::static_files
