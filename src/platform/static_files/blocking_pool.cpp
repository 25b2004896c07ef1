#include "platform/static_files/blocking_pool.h"

#include <system_error>
#include <utility>

namespace quarn::static_files {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_time)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_time_(idle_time) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(std::function<void()> job) {
  std::vector<std::thread> finished;
  bool run_here = false;
  {
    std::lock_guard lock(mutex_);
    finished = take_finished();
    if (stopping_) {
      run_here = true;
    } else {
      jobs_.push_back(std::move(job));
      if (idle_ >= jobs_.size()) {
        wake_.notify_one();
      } else if (threads_.size() < max_threads_) {
        // The new thread takes the lock first thing, so it finds itself in threads_.
        try {
          std::thread thread([this] { work(); });
          const std::thread::id id = thread.get_id();
          threads_.emplace(id, std::move(thread));
        } catch (const std::system_error&) {
          // No thread could be started (a process or thread limit). A busy thread
          // takes the job when it is done; with none alive, it runs here.
          if (threads_.empty()) {
            job = std::move(jobs_.back());
            jobs_.pop_back();
            run_here = true;
          } else {
            wake_.notify_one();
          }
        }
      }
    }
  }
  for (std::thread& thread : finished) thread.join();
  if (run_here) job();
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // whatever the job holds is released without the lock
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, idle_time_, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woken) break;  // idle for the whole idle time
  }
  // The queue is empty and the lock held: no job can be left behind by this exit.
  auto self = threads_.find(std::this_thread::get_id());
  finished_.push_back(std::move(self->second));
  threads_.erase(self);
  if (threads_.empty()) ended_.notify_all();
}

std::vector<std::thread> BlockingPool::take_finished() { return std::exchange(finished_, {}); }

void BlockingPool::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return threads_.empty(); });
  std::vector<std::thread> finished = take_finished();
  lock.unlock();
  for (std::thread& thread : finished) thread.join();
}

std::size_t BlockingPool::threads_alive() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace quarn::static_files
