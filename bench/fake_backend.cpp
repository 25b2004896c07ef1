#include "fake_backend.h"

#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace quarn::bench {
namespace {

namespace asio = boost::asio;
using Stream = asio::local::stream_protocol;

// One serving thread: blocking accept, read up to the first line feed, write the
// reply, close, and again. Threads blocked in accept on the same listening socket are
// woken one at a time by the kernel, so a client's connect wakes a single thread; no
// event loop is run, because registering every short-lived connection with a shared
// epoll set costs more than the exchange itself.
void serve_connections(int listen_fd, const std::string& reply, const std::string& health_reply,
                       std::atomic<unsigned long long>& served) {
  asio::io_context context(1);
  Stream::acceptor acceptor(context, Stream(), listen_fd);
  char buffer[8192];
  for (;;) {
    Stream::socket socket(context);
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (ec == asio::error::bad_descriptor || ec == asio::error::invalid_argument) return;
    if (ec) continue;
    served.fetch_add(1, std::memory_order_relaxed);
    bool health = false;
    bool first = true;
    for (;;) {
      const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
      if (ec) break;  // the client went away; nothing to answer
      if (first && !health_reply.empty())
        health = std::string_view(buffer, n).find("\"rpc.health\"") != std::string_view::npos;
      first = false;
      if (std::memchr(buffer, '\n', n) != nullptr) {
        asio::write(socket, asio::buffer(health ? health_reply : reply), ec);
        break;
      }
    }
    socket.close(ec);
  }
}

}  // namespace

std::string serve_fake_backend(const FakeBackendSettings& settings) {
  std::string reply = settings.reply_line;
  if (reply.empty() || reply.back() != '\n') reply += '\n';
  std::string health_reply = settings.health_reply_line;
  if (!health_reply.empty() && health_reply.back() != '\n') health_reply += '\n';

  asio::io_context main_context(1);
  Stream::acceptor listener(main_context);
  boost::system::error_code ec;
  ::unlink(settings.socket_path.c_str());
  const Stream::endpoint endpoint(settings.socket_path);
  listener.open(endpoint.protocol(), ec);
  if (!ec) listener.bind(endpoint, ec);
  if (!ec) listener.listen(4096, ec);
  if (ec) return "cannot listen on " + settings.socket_path + ": " + ec.message();

  std::atomic<unsigned long long> served{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < std::max(1, settings.threads); ++i) {
    // Each thread gets its own descriptor of the listening socket for its own acceptor.
    const int fd = ::dup(listener.native_handle());
    threads.emplace_back([fd, &reply, &health_reply, &served] {
      serve_connections(fd, reply, health_reply, served);
    });
  }

  // The serving threads block in accept for good; the process ends from here.
  asio::signal_set signals(main_context, SIGINT, SIGTERM);
  signals.async_wait([](boost::system::error_code, int) {});
  std::printf("bench_backend listening on %s with %zu threads\n", settings.socket_path.c_str(),
              threads.size());
  std::fflush(stdout);
  main_context.run();
  ::unlink(settings.socket_path.c_str());
  std::printf("bench_backend served %llu connections\n", served.load());
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace quarn::bench
