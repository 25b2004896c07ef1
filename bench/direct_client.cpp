/*
 * Measures request/reply exchanges on a Unix socket, with a new connection for each call.
 * run_direct_client fixes the time window, queues the caller coroutines on one io_context per
 * thread and then starts the threads; each caller repeats one_call until the window has ended. The
 * main thread meanwhile sleeps to both edges of the window to read the process's CPU time. Results
 * gather per thread and are added up after the join.
 */
#include "direct_client.h"

#include <sys/resource.h>
#include <time.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace quarn::bench {
namespace {

namespace asio = boost::asio;
using Stream = asio::local::stream_protocol;
// Errors come back as the first tuple element instead of an exception, which would unwind through
// one_call and end its caller's loop.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

std::uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void sleep_until_ns(std::uint64_t deadline) {
  const std::uint64_t now = now_ns();
  if (deadline > now) std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - now));
}

struct Window {
  std::uint64_t measure_from = 0;
  std::uint64_t end = 0;
};

// Just one thread runs the context, so all callers on it update the report without a lock.
struct ThreadShare {
  asio::io_context context{1};
  DirectReport report;
};

// One call: connect, write the line, read up to the first line feed or the end of the
// stream, close. True when a non-empty reply came back.
asio::awaitable<bool> one_call(const Stream::endpoint& endpoint, const std::string& request,
                               std::string& line) {
  // The socket lives in this coroutine, so every co_return closes it.
  Stream::socket socket(co_await asio::this_coro::executor);
  auto [connect_error] = co_await socket.async_connect(endpoint, nothrow);
  if (connect_error) co_return false;
  auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(request), nothrow);
  if (write_error) co_return false;
  line.clear();
  char buffer[8192];
  for (;;) {
    auto [read_error, n] = co_await socket.async_read_some(asio::buffer(buffer), nothrow);
    if (read_error) break;  // end of stream ends the line as well
    const std::string_view chunk(buffer, n);
    const std::size_t newline = chunk.find('\n');
    if (newline != std::string_view::npos) {
      // For "ab" followed by "c\nd" the line becomes "abc\n"; what follows the line feed is
      // dropped.
      line.append(chunk.substr(0, newline + 1));
      break;
    }
    line.append(chunk);
  }
  co_return !line.empty();
}

// The coroutine first runs inside context.run(), after the spawning loop has moved on. Endpoint
// and window are therefore copied, while share and request are references that must stay valid
// until the join in run_direct_client.
asio::awaitable<void> caller(ThreadShare& share, const Stream::endpoint endpoint,
                             const std::string& request, Window window) {
  std::string line;
  line.reserve(8192);
  for (;;) {
    const std::uint64_t start = now_ns();
    if (start >= window.end) break;
    const bool ok = co_await one_call(endpoint, request, line);
    const std::uint64_t done = now_ns();
    // Calls that finish outside the window are dropped, failures included; one begun in warm-up
    // and finished inside counts with its full time.
    if (done < window.measure_from || done >= window.end) continue;
    if (ok) {
      ++share.report.calls;
      share.report.latency.record(done - start);
    } else if (share.report.errors++ == 0) {
      std::fprintf(stderr, "bench_backend: a direct call failed\n");
    }
  }
}

}  // namespace

DirectReport run_direct_client(const DirectSettings& settings) {
  std::string request = settings.request_line;
  if (request.empty() || request.back() != '\n') request += '\n';
  const Stream::endpoint endpoint(settings.socket_path);
  const int threads = std::max(1, std::min(settings.threads, settings.callers));

  Window window;
  window.measure_from = now_ns() + static_cast<std::uint64_t>(settings.warmup_seconds * 1e9);
  window.end = window.measure_from + static_cast<std::uint64_t>(settings.duration_seconds * 1e9);

  std::vector<std::unique_ptr<ThreadShare>> shares;
  for (int t = 0; t < threads; ++t) {
    shares.push_back(std::make_unique<ThreadShare>());
    // 10 callers on 4 threads are split 3, 3, 2, 2.
    const int callers = settings.callers / threads + (t < settings.callers % threads ? 1 : 0);
    for (int i = 0; i < callers; ++i)
      asio::co_spawn(shares.back()->context, caller(*shares.back(), endpoint, request, window),
                     asio::detached);
  }
  std::vector<std::thread> workers;
  // run() returns when its last caller has left the loop, so a call still open at the end of the
  // window delays the join.
  for (auto& share : shares) workers.emplace_back([s = share.get()] { s->context.run(); });
  sleep_until_ns(window.measure_from);
  const double cpu_before = own_cpu_seconds();
  sleep_until_ns(window.end);
  const double cpu_after = own_cpu_seconds();
  for (auto& w : workers) w.join();

  DirectReport total;
  total.seconds = settings.duration_seconds;
  total.cpu_seconds = cpu_after - cpu_before;
  for (auto& share : shares) {
    total.calls += share->report.calls;
    total.errors += share->report.errors;
    total.latency.merge(share->report.latency);
  }
  return total;
}

}  // namespace quarn::bench
