// The asynchronous runtime: the main thread's context (start-up, accept loop,
// interrupt), a pool of worker threads that run the connection tasks (one context
// per thread, connections handed out in turn), and a pool for blocking file work.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace quarn::shell {

class Runtime {
 public:
  explicit Runtime(std::size_t workers);
  ~Runtime();

  boost::asio::io_context& main_context() { return main_; }
  // The worker context for the next connection (round robin).
  boost::asio::io_context& next_worker();
  boost::asio::thread_pool& blocking_pool() { return blocking_; }
  // Stops the workers and waits for every runtime thread; tasks still alive are dropped.
  void shutdown();

 private:
  struct Worker;
  boost::asio::io_context main_{1};
  std::vector<std::unique_ptr<Worker>> workers_;
  std::size_t next_ = 0;
  boost::asio::thread_pool blocking_;
  bool stopped_ = false;
};

// One worker per processor the process may run on (its affinity set, narrowed by a
// cgroup CPU quota), at least one; QUARN_REDIS_UI_WORKER_THREADS overrides it.
std::size_t worker_count();

}  // namespace quarn::shell
