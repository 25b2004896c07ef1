#include "main/runtime.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/system/system_error.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace quarn::shell {

namespace {

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

// Blocks SIGINT on the calling thread for the life of the object; threads started
// meanwhile inherit the mask.
class InterruptBlocked {
 public:
  InterruptBlocked() {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~InterruptBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptBlocked(const InterruptBlocked&) = delete;
  InterruptBlocked& operator=(const InterruptBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

// Each worker context is run by its one thread, and only that thread performs I/O
// on the sockets it owns, so their per-descriptor locking is left out. Other threads
// still hand work to it (the accept loop, the blocking pool): its scheduler locks.
struct Runtime::Worker {
  Worker() {
    // Asio makes a context's reactor when the first I/O object of the context is
    // made; an unopened socket makes it here, while descriptors are surely free.
    boost::asio::local::stream_protocol::socket reactor_maker(context);
  }
  boost::asio::io_context context{BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{
      context.get_executor()};
  std::thread thread;
};

Runtime::Runtime() = default;

boost::system::result<std::unique_ptr<Runtime>, sys::SysError> Runtime::build(std::size_t workers) {
  std::unique_ptr<Runtime> runtime(new Runtime());
  runtime->workers_.reserve(workers);  // no allocation between a start and its record
  InterruptBlocked blocked;
  for (std::size_t i = 0; i < workers; ++i) {
    std::unique_ptr<Worker> worker;
    try {
      worker = std::make_unique<Worker>();
      worker->thread = std::thread([context = &worker->context] { context->run(); });
    } catch (const boost::system::system_error& e) {
      return sys::SysError::from_errno(e.code().value());  // ~Runtime joins the others
    } catch (const std::system_error& e) {
      return sys::SysError::from_errno(e.code().value());
    }
    runtime->workers_.push_back(std::move(worker));
  }
  return runtime;
}

Runtime::~Runtime() { shutdown(); }

boost::asio::io_context& Runtime::next_worker() {
  boost::asio::io_context& context = workers_[next_]->context;
  next_ = (next_ + 1) % workers_.size();
  return context;
}

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& worker : workers_) worker->context.stop();
  for (auto& worker : workers_)
    if (worker->thread.joinable()) worker->thread.join();
  blocking_.shutdown();
}

void block_interrupt() {
  const sigset_t set = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {

// The CPU quota of the process's cgroup (v2 "cpu.max", or v1 quota/period), in CPUs.
std::optional<double> cgroup_cpu_quota() {
  std::ifstream max_file("/sys/fs/cgroup/cpu.max");
  std::string quota;
  long long period = 0;
  if (max_file >> quota >> period) {
    if (quota == "max" || period <= 0) return std::nullopt;
    return std::stod(quota) / static_cast<double>(period);
  }
  std::ifstream quota_file("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
  std::ifstream period_file("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
  long long q = 0;
  if (quota_file >> q && period_file >> period && q > 0 && period > 0)
    return static_cast<double>(q) / static_cast<double>(period);
  return std::nullopt;
}

}  // namespace

std::size_t worker_count() {
  if (const char* text = std::getenv("QUARN_REDIS_UI_WORKER_THREADS")) {
    std::size_t n = 0;
    std::string_view value(text);
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec == std::errc() && end == value.data() + value.size() && n > 0) return n;
  }
  std::size_t count = std::thread::hardware_concurrency();
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (auto quota = cgroup_cpu_quota())
    count = std::min(count, static_cast<std::size_t>(std::ceil(*quota)));
  return std::max<std::size_t>(count, 1);
}

}  // namespace quarn::shell
