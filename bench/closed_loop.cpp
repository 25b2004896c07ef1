/*
 * Drives HTTP load over a Unix socket in which a connection sends its next request only after the
 * previous answer is complete. run_closed_loop deals the connections out to Driver objects, one
 * per thread; once all have tried to connect, a barrier fixes the common time window and releases
 * them. Inside a driver, epoll events lead to flush for the rest of a request and to receive for
 * answers, and receive moves on through send or fail, which keeps the loop turning. Each driver
 * fills its own report without locks, so reports may be merged only after the threads are joined.
 */
#include "closed_loop.h"

#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "response_framer.h"
#include "unix_socket.h"

namespace quarn::bench {
namespace {

std::uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

void sleep_until_ns(std::uint64_t deadline) {
  const std::uint64_t now = now_ns();
  if (deadline > now) std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - now));
}

// The first `filled` bytes of `in` are answer bytes not yet consumed, and `written` counts the
// request bytes already sent. An fd of -1 marks a connection without a socket, which the event
// loop skips.
struct Connection {
  int fd = -1;
  std::vector<char> in = std::vector<char>(16384);
  std::size_t filled = 0;
  std::size_t written = 0;
  bool want_write = false;
  std::uint64_t sent_at = 0;
};

struct Window {
  std::uint64_t measure_from = 0;
  std::uint64_t end = 0;
};

// One thread's share of the connections and its part of the report.
class Driver {
 public:
  Driver(const LoadSettings& settings, int connections)
      : settings_(settings), connections_(static_cast<std::size_t>(connections)) {}

  void connect_all() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (auto& c : connections_) open(c);
  }

  void run(const Window& window) {
    window_ = window;
    for (auto& c : connections_)
      if (c.fd >= 0) send(c);
    std::vector<epoll_event> events(512);
    for (;;) {
      const std::uint64_t now = now_ns();
      if (now >= window_.end) break;
      // Connections that lost their socket are retried here, at most once a millisecond.
      if (!broken_.empty() && now >= retry_at_) retry_broken(now);
      // The wait is rounded up to a full millisecond: with 2.5 ms left it is 2 + 1 = 3, so the
      // last fraction does not become a busy loop of zero timeouts. Broken connections shorten it
      // to 1 ms for their retry.
      const int timeout_ms = static_cast<int>(
          std::min<std::uint64_t>((window_.end - now) / 1000000 + 1, broken_.empty() ? 1000 : 1));
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout_ms);
      for (int i = 0; i < n; ++i) {
        auto& c = *static_cast<Connection*>(events[i].data.ptr);
        if (c.fd < 0) continue;
        if (events[i].events & EPOLLOUT) flush(c);
        if (c.fd >= 0 && (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))) receive(c);
      }
    }
    for (auto& c : connections_)
      if (c.fd >= 0) close(c.fd);
    close(epoll_);
  }

  LoadReport report;

 private:
  void open(Connection& c) {
    std::string error;
    c.fd = connect_unix(settings_.socket_path, true, error);
    c.filled = 0;
    c.written = 0;
    c.want_write = false;
    if (c.fd < 0) {
      if (report.connect_errors++ == 0) std::fprintf(stderr, "bench_load: %s\n", error.c_str());
      broken_.push_back(&c);
      return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &c;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &ev);
  }

  void retry_broken(std::uint64_t now) {
    retry_at_ = now + 1000000;
    // open puts a connection that fails again back on broken_, so the loop walks a swapped-out
    // list instead of the one that grows.
    std::vector<Connection*> again;
    again.swap(broken_);
    for (Connection* c : again) {
      open(*c);
      if (c->fd >= 0) send(*c);
    }
  }

  // Counts the event in the given counter and replaces the socket while the window is still open.
  // Closing the descriptor also takes it out of the epoll set.
  void fail(Connection& c, std::uint64_t& counter) {
    ++counter;
    close(c.fd);
    c.fd = -1;
    if (now_ns() < window_.end) {
      open(c);
      if (c.fd >= 0) send(c);
    }
  }

  void send(Connection& c) {
    c.written = 0;
    c.sent_at = now_ns();
    flush(c);
  }

  void flush(Connection& c) {
    const std::string& request = settings_.request;
    while (c.written < request.size()) {
      const ssize_t n = write(c.fd, request.data() + c.written, request.size() - c.written);
      if (n > 0) {
        c.written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        watch_writes(c, true);
        return;
      }
      fail(c, report.io_errors);
      return;
    }
    watch_writes(c, false);
  }

  void watch_writes(Connection& c, bool on) {
    // A request that goes out in one write never changes the flag and so costs no epoll_ctl call.
    if (c.want_write == on) return;
    c.want_write = on;
    epoll_event ev{};
    ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    ev.data.ptr = &c;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
  }

  void receive(Connection& c) {
    // One read per event is enough: the epoll set is level-triggered, so bytes left in the socket
    // raise EPOLLIN again.
    const ssize_t n = read(c.fd, c.in.data() + c.filled, c.in.size() - c.filled);
    if (n == 0) return fail(c, report.io_errors);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      return fail(c, report.io_errors);
    }
    c.filled += static_cast<std::size_t>(n);
    for (;;) {
      const FramedResponse f =
          frame_response(std::string_view(c.in.data(), c.filled), settings_.head_request);
      if (f.state == FramedResponse::State::malformed) return fail(c, report.protocol_errors);
      if (f.state == FramedResponse::State::incomplete) {
        // A full buffer must grow, since a read into zero free bytes returns 0 and would pass for
        // a closed connection. Ten doublings lead from 16 KiB to the 16 MiB limit.
        if (c.filled == c.in.size()) {
          if (c.in.size() >= (std::size_t{16} << 20)) return fail(c, report.protocol_errors);
          c.in.resize(c.in.size() * 2);
        }
        return;
      }
      if (f.interim) {  // drop a 1xx answer and wait for the real one
        std::copy(c.in.begin() + static_cast<long>(f.length),
                  c.in.begin() + static_cast<long>(c.filled), c.in.begin());
        c.filled -= f.length;
        continue;
      }
      const std::uint64_t now = now_ns();
      // The time of completion decides: a request sent during warm-up but answered in the window
      // counts, with its whole latency.
      if (now >= window_.measure_from && now < window_.end) {
        if (f.status == settings_.expect_status) {
          ++report.responses;
          report.latency.record(now - c.sent_at);
        } else {
          ++report.status_errors;
        }
      }
      if (c.filled != f.length) return fail(c, report.protocol_errors);  // unasked-for bytes
      c.filled = 0;
      if (f.closes) return fail(c, report.server_closes);
      if (now < window_.end) send(c);
      return;
    }
  }

  const LoadSettings& settings_;
  // Sized once in the constructor and never resized, because epoll and broken_ hold pointers to
  // the elements.
  std::vector<Connection> connections_;
  std::vector<Connection*> broken_;
  std::uint64_t retry_at_ = 0;
  Window window_;
  int epoll_ = -1;
};

}  // namespace

// seconds and server_cpu_seconds are left out because they describe the whole run, and
// run_closed_loop sets them itself.
void LoadReport::merge(const LoadReport& other) {
  responses += other.responses;
  latency.merge(other.latency);
  connect_errors += other.connect_errors;
  io_errors += other.io_errors;
  protocol_errors += other.protocol_errors;
  status_errors += other.status_errors;
  server_closes += other.server_closes;
}

LoadReport run_closed_loop(const LoadSettings& settings) {
  const int threads = std::max(1, std::min(settings.threads, settings.connections));
  std::vector<std::unique_ptr<Driver>> drivers;
  for (int t = 0; t < threads; ++t) {
    // 10 connections on 4 threads give shares of 3, 3, 2 and 2.
    const int share = settings.connections / threads + (t < settings.connections % threads ? 1 : 0);
    drivers.push_back(std::make_unique<Driver>(settings, share));
  }
  // Every thread connects first; the clock starts once all are connected. This thread
  // joins the start too, to read the server's CPU time at both ends of the window.
  Window window;
  // The completion step runs once, after the last arrival and before anyone is released, so the
  // workers read a finished window without a lock.
  std::barrier ready(threads + 1, [&]() noexcept {
    const std::uint64_t start = now_ns();
    window.measure_from = start + static_cast<std::uint64_t>(settings.warmup_seconds * 1e9);
    window.end = window.measure_from + static_cast<std::uint64_t>(settings.duration_seconds * 1e9);
  });
  std::vector<std::thread> workers;
  for (auto& driver : drivers) {
    workers.emplace_back([&ready, &window, d = driver.get()] {
      d->connect_all();
      ready.arrive_and_wait();
      d->run(window);
    });
  }
  ready.arrive_and_wait();
  std::optional<double> cpu_before, cpu_after;
  if (settings.server_pid > 0) {
    sleep_until_ns(window.measure_from);
    cpu_before = tree_cpu_seconds(settings.server_pid);
    sleep_until_ns(window.end);
    cpu_after = tree_cpu_seconds(settings.server_pid);
  }
  for (auto& w : workers) w.join();
  LoadReport total;
  total.seconds = settings.duration_seconds;
  for (auto& driver : drivers) total.merge(driver->report);
  if (cpu_before && cpu_after) total.server_cpu_seconds = *cpu_after - *cpu_before;
  return total;
}

}  // namespace quarn::bench
