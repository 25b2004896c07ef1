// bench_load: HTTP/1.1 load generator and idle-connection memory probe for a server on
// a Unix socket. Prints one line of key=value pairs on standard output.
//
//   bench_load --socket PATH [--method GET] [--path /health] [--header "name: value"]...
//              [--body TEXT] [--connections 64] [--threads 4] [--duration 5] [--warmup 1]
//              [--expect-status 200] [--pid SERVER_PID]
//   bench_load --socket PATH --idle 10000 --pid PID [--settle 1] [--no-request]
//   bench_load --socket PATH --once --pid PID [request options]: one request, its time,
//              its size and the server's peak resident memory (VmHWM) after it
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "closed_loop.h"
#include "idle_connections.h"
#include "options.h"
#include "process_usage.h"
#include "response_framer.h"
#include "unix_socket.h"

namespace {

using quarn::bench::Options;

// Returns the full request as bytes that can be sent repeatedly. HTTP/1.1 keeps a connection open
// by default, which both modes rely on, so no connection header is added.
std::string build_request(const Options& options) {
  const std::string method = options.text("method", "GET");
  const std::string body = options.text("body");
  std::string request = method + " " + options.text("path", "/health") + " HTTP/1.1\r\n";
  request += "host: " + options.text("host", "localhost") + "\r\n";
  // Headers are added as given, without replacing earlier ones: a host header passed here becomes
  // a second host line, whereas --host changes the first.
  for (const auto& header : options.values("header")) request += header + "\r\n";
  // POST and PUT without --body still announce a length of 0, so the server need not guess whether
  // a body follows. With --body the length is sent for any method.
  if (options.has("body") || method == "POST" || method == "PUT")
    request += "content-length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n";
  request += body;
  return request;
}

double micros(std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1000.0; }

int run_load(const Options& options) {
  quarn::bench::LoadSettings settings;
  settings.socket_path = options.text("socket");
  settings.request = build_request(options);
  // An answer to HEAD can carry a content-length but has no body, so the framing must know the
  // method. The default has to match the one in build_request.
  settings.head_request = options.text("method", "GET") == "HEAD";
  settings.connections = static_cast<int>(options.integer("connections", 64));
  settings.threads = static_cast<int>(options.integer("threads", 4));
  settings.duration_seconds = options.real("duration", 5.0);
  settings.warmup_seconds = options.real("warmup", 1.0);
  settings.expect_status = static_cast<int>(options.integer("expect-status", 200));
  settings.server_pid = static_cast<pid_t>(options.integer("pid", 0));
  const auto r = quarn::bench::run_closed_loop(settings);
  // Server time in the window is spread over the counted responses: 2.5 s over 100000 responses is
  // 25 us each. Without a reading or a response, -1 is printed.
  const double cpu_per_request =
      r.server_cpu_seconds >= 0 && r.responses > 0 ? r.server_cpu_seconds * 1e6 / r.responses : -1;
  std::printf(
      "requests=%llu seconds=%.3f rps=%.1f mean_us=%.1f p50_us=%.1f p99_us=%.1f p999_us=%.1f "
      "max_us=%.1f errors=%llu connect_errors=%llu io_errors=%llu protocol_errors=%llu "
      "status_errors=%llu server_closes=%llu server_cpu_us_per_request=%.2f connections=%d "
      "threads=%d\n",
      static_cast<unsigned long long>(r.responses), r.seconds,
      static_cast<double>(r.responses) / r.seconds, r.latency.mean() / 1000.0,
      micros(r.latency.percentile(0.50)), micros(r.latency.percentile(0.99)),
      micros(r.latency.percentile(0.999)), micros(r.latency.max()),
      static_cast<unsigned long long>(r.errors()),
      static_cast<unsigned long long>(r.connect_errors),
      static_cast<unsigned long long>(r.io_errors),
      static_cast<unsigned long long>(r.protocol_errors),
      static_cast<unsigned long long>(r.status_errors),
      static_cast<unsigned long long>(r.server_closes), cpu_per_request, settings.connections,
      settings.threads);
  // A run without a single counted response fails as well, even when no error occurred.
  return r.errors() == 0 && r.responses > 0 ? 0 : 1;
}

int run_idle(const Options& options) {
  quarn::bench::IdleSettings settings;
  settings.socket_path = options.text("socket");
  if (!options.has("no-request")) settings.request = build_request(options);
  settings.connections = static_cast<int>(options.integer("idle", 10000));
  settings.server_pid = static_cast<pid_t>(options.integer("pid", 0));
  settings.settle_seconds = options.real("settle", 1.0);
  settings.timeout_seconds = options.real("timeout", 60.0);
  const auto r = quarn::bench::hold_idle_connections(settings);
  const long long grown = r.rss_after_kib - r.rss_before_kib;
  // A growth of 20480 KiB over 10000 live connections gives about 2097 bytes each; without a first
  // memory reading or a live connection the result is -1.
  const double per_connection =
      r.alive > 0 && r.rss_before_kib >= 0 ? static_cast<double>(grown) * 1024.0 / r.alive : -1;
  std::printf(
      "idle=%d opened=%d answered=%d alive=%d errors=%d rss_before_kib=%lld rss_after_kib=%lld "
      "per_connection_bytes=%.0f\n",
      settings.connections, r.opened, r.answered, r.alive, r.errors, r.rss_before_kib,
      r.rss_after_kib, per_connection);
  return r.errors == 0 && r.alive == settings.connections ? 0 : 1;
}

// One request on a fresh connection, its whole answer read before the server's peak
// resident memory is looked at.
int run_once(const Options& options) {
  const pid_t pid = static_cast<pid_t>(options.integer("pid", 0));
  const long long before = quarn::bench::peak_resident_kib(pid).value_or(-1);
  std::string error;
  const int fd = quarn::bench::connect_unix(options.text("socket"), false, error);
  if (fd < 0) {
    std::fprintf(stderr, "bench_load: %s\n", error.c_str());
    return 1;
  }
  const std::string request = build_request(options);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      std::fprintf(stderr, "bench_load: the request could not be sent\n");
      return 1;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::vector<char> in(1 << 20);
  std::size_t filled = 0;
  quarn::bench::FramedResponse framed;
  for (;;) {
    if (filled == in.size()) in.resize(in.size() * 2);
    const ssize_t n = ::read(fd, in.data() + filled, in.size() - filled);
    if (n <= 0) {
      std::fprintf(stderr, "bench_load: the connection ended before the answer was complete\n");
      return 1;
    }
    filled += static_cast<std::size_t>(n);
    framed = quarn::bench::frame_response(std::string_view(in.data(), filled));
    if (framed.state == quarn::bench::FramedResponse::State::malformed) {
      std::fprintf(stderr, "bench_load: malformed answer\n");
      return 1;
    }
    if (framed.state == quarn::bench::FramedResponse::State::complete) break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  const long long peak = quarn::bench::peak_resident_kib(pid).value_or(-1);
  std::printf("status=%d bytes=%zu seconds=%.3f peak_before_kib=%lld peak_kib=%lld\n",
              framed.status, framed.length, seconds, before, peak);
  return framed.status == static_cast<int>(options.integer("expect-status", 200)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = Options::parse(
      argc, argv,
      {"socket", "method", "path", "header", "body", "host", "connections", "threads", "duration",
       "warmup", "expect-status", "idle", "pid", "settle", "timeout"},
      {"no-request", "once", "help"}, error);
  if (!options || options->has("help") || !options->has("socket")) {
    if (!error.empty()) std::fprintf(stderr, "bench_load: %s\n", error.c_str());
    std::fprintf(stderr,
                 "usage: bench_load --socket PATH [--method M] [--path P] [--header 'n: v']... "
                 "[--body B]\n"
                 "                  [--connections N] [--threads T] [--duration S] [--warmup S] "
                 "[--expect-status C] [--pid PID]\n"
                 "       bench_load --socket PATH --idle N [--pid PID] [--settle S] "
                 "[--no-request]\n"
                 "       bench_load --socket PATH --once --pid PID [request options]\n");
    return 2;
  }
  quarn::bench::raise_open_file_limit();
  if (options->has("once")) return run_once(*options);
  return options->has("idle") ? run_idle(*options) : run_load(*options);
}
