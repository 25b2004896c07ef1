// bench_backend: the fake backend, or (--direct) the direct client of a backend.
//
//   bench_backend --socket PATH [--threads T] [--reply LINE | --display-bytes N]
//   bench_backend --direct --socket PATH [--connections N] [--threads T] [--duration S]
//                 [--warmup S] [--request LINE]
// The direct client prints one line of key=value pairs on standard output.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "direct_client.h"
#include "fake_backend.h"
#include "options.h"
#include "unix_socket.h"

namespace {

// Answers every method, `rpc.health` included: login is off and a command "succeeds".
constexpr const char* kDefaultReply =
    R"({"id":1,"jsonrpc":"2.0","result":)"
    R"({"auth_required":false,"display":"PONG","elapsed_ms":0,"error":false}})";
// What the command console sends for the command PING.
constexpr const char* kDefaultRequest =
    R"({"id":1,"jsonrpc":"2.0","method":"redis.exec","params":{"command":"PING"}})";

// A `redis.exec` reply whose `display` holds `bytes` bytes: lines of 63 letters and digits,
// each ended by a line feed (written `\n` in the JSON text), the shape of a long listing.
std::string large_display_reply(long long bytes) {
  std::string reply = R"({"id":1,"jsonrpc":"2.0","result":{"display":")";
  static constexpr std::string_view LINE =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+";
  long long left = bytes;
  reply.reserve(static_cast<std::size_t>(bytes + bytes / 64 + 128));
  while (left > 0) {
    const long long take = std::min<long long>(left - 1, static_cast<long long>(LINE.size()));
    reply.append(LINE.substr(0, static_cast<std::size_t>(std::max<long long>(take, 0))));
    reply += "\\n";
    left -= take + 1;
  }
  reply += R"(","elapsed_ms":0,"error":false}})";
  return reply;
}

double micros(std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1000.0; }

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = quarn::bench::Options::parse(argc, argv,
                                              {"socket", "threads", "reply", "display-bytes",
                                               "connections", "duration", "warmup", "request"},
                                              {"direct", "help"}, error);
  if (!options || options->has("help") || !options->has("socket")) {
    if (!error.empty()) std::fprintf(stderr, "bench_backend: %s\n", error.c_str());
    std::fprintf(
        stderr,
        "usage: bench_backend --socket PATH [--threads T] [--reply LINE | --display-bytes N]\n"
        "       bench_backend --direct --socket PATH [--connections N] [--threads T]\n"
        "                     [--duration S] [--warmup S] [--request LINE]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  quarn::bench::raise_open_file_limit();
  const int threads = static_cast<int>(options->integer("threads", 1));

  if (!options->has("direct")) {
    const std::string failure = quarn::bench::serve_fake_backend(
        {options->text("socket"),
         options->has("display-bytes") ? large_display_reply(options->integer("display-bytes", 0))
                                       : options->text("reply", kDefaultReply),
         options->has("display-bytes") ? kDefaultReply : "", threads});
    if (!failure.empty()) {
      std::fprintf(stderr, "bench_backend: %s\n", failure.c_str());
      return 1;
    }
    return 0;
  }

  quarn::bench::DirectSettings settings;
  settings.socket_path = options->text("socket");
  settings.request_line = options->text("request", kDefaultRequest);
  settings.callers = static_cast<int>(options->integer("connections", 64));
  settings.threads = threads;
  settings.duration_seconds = options->real("duration", 5.0);
  settings.warmup_seconds = options->real("warmup", 1.0);
  const auto r = quarn::bench::run_direct_client(settings);
  std::printf(
      "requests=%llu seconds=%.3f rps=%.1f mean_us=%.1f p50_us=%.1f p99_us=%.1f p999_us=%.1f "
      "max_us=%.1f errors=%llu cpu_us_per_request=%.2f connections=%d threads=%d\n",
      static_cast<unsigned long long>(r.calls), r.seconds, static_cast<double>(r.calls) / r.seconds,
      r.latency.mean() / 1000.0, micros(r.latency.percentile(0.50)),
      micros(r.latency.percentile(0.99)), micros(r.latency.percentile(0.999)),
      micros(r.latency.max()), static_cast<unsigned long long>(r.errors),
      r.calls > 0 ? r.cpu_seconds * 1e6 / r.calls : -1.0, settings.callers, settings.threads);
  return r.errors == 0 && r.calls > 0 ? 0 : 1;
}
