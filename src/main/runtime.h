// The asynchronous runtime: the main thread's context (start-up, accept loop,
// interrupt), a pool of worker threads that run the connection tasks (one context
// per thread, connections handed out in turn), and a pool for blocking file work.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/system/result.hpp>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/static_files/blocking_pool.h"
#include "platform/sys/sys_error.h"

namespace quarn::shell {

class Runtime {
 public:
  // Builds the contexts and starts the `workers` threads. Each worker context has
  // its reactor (epoll and wake-up descriptors) in place before build returns, so
  // no later use of the context needs a descriptor that the open-file limit may
  // refuse. The threads start with SIGINT blocked, and so does every thread they
  // start (the blocking pool's): the interrupt always reaches the main thread.
  // When a thread cannot be started, the ones already running are stopped and
  // joined and the failure is returned.
  static boost::system::result<std::unique_ptr<Runtime>, sys::SysError> build(std::size_t workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& main_context() { return main_; }
  // The worker context for the next connection (round robin).
  boost::asio::io_context& next_worker();
  static_files::BlockingPool& blocking_pool() { return blocking_; }
  // Stops the workers and waits for every runtime thread; tasks still alive are dropped.
  void shutdown();

 private:
  struct Worker;
  Runtime();

  boost::asio::io_context main_{1};
  static_files::BlockingPool blocking_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::size_t next_ = 0;
  bool stopped_ = false;
};

// One worker per processor the process may run on (its affinity set, narrowed by a
// cgroup CPU quota), at least one; QUARN_REDIS_UI_WORKER_THREADS overrides it.
std::size_t worker_count();

// Blocks SIGINT on the calling thread. Called by the main thread when the shutdown
// begins: as every other runtime thread blocks it too, a later SIGINT stays pending
// and has no effect until the process exits.
void block_interrupt();

}  // namespace quarn::shell
