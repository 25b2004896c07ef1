#include "platform/http/connection.h"

#include <sys/socket.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <memory>
#include <vector>

#include "platform/http/date_header.h"
#include "platform/http/request_parser.h"
#include "platform/http/response_head.h"

namespace quarn::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using Socket = asio::local::stream_protocol::socket;
using asio::awaitable;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
// For the connection's own reads and writes, which are never cancelled: without a
// cancellation slot they skip installing a cancellation handler.
auto own_op() { return asio::bind_cancellation_slot(asio::cancellation_slot(), nothrow); }
constexpr std::size_t FIRST_READ_BYTES = 8192;
// An unread body up to this size is skipped so the connection can go on.
constexpr std::size_t DRAIN_LIMIT = 2 * 1024 * 1024;

// Read buffers of the first size are kept in a small per-thread cache: a connection
// gives its buffer back when it goes idle and takes one when bytes arrive.
constexpr std::size_t MAX_CACHED_BUFFERS = 32;

class BufferCache {
 public:
  ~BufferCache() {
    for (void* block : blocks_) ::operator delete(block);
  }
  void* take(std::size_t size) {
    if (size == FIRST_READ_BYTES && !blocks_.empty()) {
      void* block = blocks_.back();
      blocks_.pop_back();
      return block;
    }
    return ::operator new(size);
  }
  void give(void* block, std::size_t size) {
    if (size == FIRST_READ_BYTES && blocks_.size() < MAX_CACHED_BUFFERS)
      blocks_.push_back(block);
    else
      ::operator delete(block);
  }
  static BufferCache& of_this_thread() {
    thread_local BufferCache cache;
    return cache;
  }

 private:
  std::vector<void*> blocks_;
};

template <class T>
struct CachedAllocator {
  using value_type = T;
  CachedAllocator() = default;
  template <class U>
  CachedAllocator(const CachedAllocator<U>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(BufferCache::of_this_thread().take(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) { BufferCache::of_this_thread().give(p, n * sizeof(T)); }
  friend bool operator==(const CachedAllocator&, const CachedAllocator&) { return true; }
};

using ReadBuffer = beast::basic_flat_buffer<CachedAllocator<char>>;


// One connection, on the heap from its accept to its end. All of it runs on the
// socket's executor, one thread at a time.
//
// Between requests it holds no coroutine and no buffer: it waits for readability
// with a plain handler, and the serving coroutine is started when bytes arrive.
//
// While a request is handled, a wait for readability on the socket watches for
// the peer's close; when it comes, the cancellation signal of the serving
// coroutine is emitted, which abandons whatever the handler waits on (a backend
// call, say), and the connection ends without an answer.
class Connection {
 public:
  Connection(Socket socket, std::shared_ptr<ConnectionHost> host)
      : socket_(std::move(socket)), host_(std::move(host)), buffer_(MAX_HEAD_BYTES),
        watch_owner_(std::make_shared<Connection*>(this)) {
    host_->open_connections.fetch_add(1, std::memory_order_relaxed);
  }
  ~Connection() {
    *watch_owner_ = nullptr;
    host_->open_connections.fetch_sub(1, std::memory_order_relaxed);
  }

  Socket::executor_type executor() { return socket_.get_executor(); }

  // Waits for the next bytes without holding a coroutine; then serves them.
  static void park(std::unique_ptr<Connection> connection) {
    Connection* c = connection.release();
    c->release_idle_memory();
    c->socket_.async_wait(Socket::wait_read, [c](const boost::system::error_code& ec) {
      std::unique_ptr<Connection> owned(c);
      if (ec) return owned->end("connection error");
      asio::co_spawn(c->socket_.get_executor(), c->run(),
                     asio::bind_cancellation_slot(
                         c->abandon_.slot(),
                         [c](std::exception_ptr failure, Outcome outcome) {
                           std::unique_ptr<Connection> owned(c);
                           if (failure) return owned->end("connection error");
                           if (outcome.ended) return owned->end(std::move(outcome.error));
                           park(std::move(owned));
                         }));
      owned.release();  // the coroutine's completion owns it now
    });
  }

 private:
  class Body;

  // How serving ended: the connection went idle, or it ended (with the description
  // of the error that ended it, if any).
  struct Outcome {
    bool ended = false;
    std::optional<std::string> error;
  };
  static Outcome ended(std::optional<std::string> error) { return {true, std::move(error)}; }

  void end(std::optional<std::string> error) {
    if (error && host_->on_error) host_->on_error(*error);
  }

  awaitable<Outcome> run();
  awaitable<Outcome> serve_one();

  awaitable<std::optional<std::string>> answer_head_error(unsigned status,
                                                          std::string_view description);
  awaitable<bool> drain_body();
  bool peer_has_closed();
  void watch_for_close();
  void watch_for_close_once_suspended();
  void stop_watching();
  std::optional<std::string> finish();
  void release_idle_memory();

  Socket socket_;
  std::shared_ptr<ConnectionHost> host_;
  ReadBuffer buffer_;
  RequestParser* parser_ = nullptr;  // the parser of the request under way
  std::string head_;
  bool cannot_continue_ = false;  // the body of the request in flight was not read whole
  bool peer_closed_ = false;
  bool handling_ = false;
  unsigned watch_generation_ = 0;
  asio::cancellation_signal abandon_;  // of the serving coroutine
  std::shared_ptr<Connection*> watch_owner_;  // null once the connection is gone
};

// The body of the request in flight, read from the connection when a route asks.
class Connection::Body final : public BodySource {
 public:
  Body(Connection& connection, bool expects_continue)
      : connection_(connection), expects_continue_(expects_continue) {}

  awaitable<BodyRead> read_all(std::size_t limit) override {
    BodyRead result;
    Connection& c = connection_;
    if (read_ || c.parser_->is_done()) {
      read_ = true;
      co_return result;
    }
    read_ = true;
    if (auto length = c.parser_->content_length(); length && *length > limit) {
      c.cannot_continue_ = true;  // the body stays unread: the connection closes after the answer
      result.status = BodyRead::Status::too_large;
      co_return result;
    }
    if (expects_continue_) {
      static constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [ec, n] = co_await asio::async_write(c.socket_, asio::buffer(CONTINUE), own_op());
      if (ec) {
        c.cannot_continue_ = true;
        result.status = BodyRead::Status::failed;
        result.error = "error writing a body to connection";
        co_return result;
      }
    }
    if (auto length = c.parser_->content_length()) result.bytes.reserve(*length);
    c.parser_->set_body_sink(&result.bytes, limit);
    while (!c.parser_->is_done()) {
      auto [ec, n] = co_await bhttp::async_read_some(c.socket_, c.buffer_, *c.parser_, own_op());
      if (ec) {
        c.cannot_continue_ = true;  // the rest stays unread
        result.status = c.parser_->too_large() ? BodyRead::Status::too_large
                                               : BodyRead::Status::failed;
        if (!c.parser_->too_large()) result.error = "error reading a body from connection";
        result.bytes.clear();
        c.parser_->set_body_sink(nullptr, 0);
        co_return result;
      }
    }
    c.parser_->set_body_sink(nullptr, 0);
    if (c.handling_ && c.buffer_.size() == 0) c.watch_for_close();
    co_return result;
  }

 private:
  Connection& connection_;
  bool expects_continue_;
  bool read_ = false;
};

// Serves requests until the connection ends, or until it is idle while many are
// open (then it yields, to be parked).
awaitable<Connection::Outcome> Connection::run() {
  buffer_.reserve(FIRST_READ_BYTES);
  for (;;) {
    Outcome outcome = co_await serve_one();
    if (outcome.ended) co_return outcome;
    if (buffer_.size() > 0) continue;
    if (host_->open_connections.load(std::memory_order_relaxed) > PARK_THRESHOLD)
      co_return Outcome{};
    release_idle_memory();
    auto [ec] = co_await socket_.async_wait(Socket::wait_read, own_op());
    if (ec) co_return ended("connection error");
    buffer_.reserve(FIRST_READ_BYTES);
  }
}

// Reads one request head, has the service answer it and writes the answer. Its
// frame lives only while a request is under way, so idle connections stay small.
awaitable<Connection::Outcome> Connection::serve_one() {
  Request request;
  request.headers.reserve(16);
  RequestParser parser(request);
  parser_ = &parser;
  auto [ec, n] = co_await bhttp::async_read_header(socket_, buffer_, parser, own_op());
  if (ec) {
    std::string_view pending(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    HeadFault failure = classify_head_failure(parser, ec, pending);
    if (failure.status != 0)
      co_return ended(co_await answer_head_error(failure.status, failure.description));
    if (failure.description.empty()) co_return ended(finish());
    co_return ended(std::string(failure.description));
  }

  const std::string* expect = find_header(request.headers, "expect");
  Body body(*this, request.version >= 11 && expect && ascii_iequals(*expect, "100-continue"));
  request.body = &body;
  cannot_continue_ = false;
  bool keep_alive = parser.keep_alive();
  bool head_request = request.method == "HEAD";

  // With the whole request in, a peer that has closed its end gets no answer.
  if (parser.is_done() && buffer_.size() == 0) {
    if (peer_has_closed()) co_return ended("connection closed before message completed");
    watch_for_close_once_suspended();
  }
  std::optional<Response> answer;
  handling_ = true;
  try {
    answer = co_await host_->service(request);
  } catch (const std::exception&) {
    // Only the abandonment of the request makes the handler's wait throw.
  }
  handling_ = false;
  stop_watching();
  if (peer_closed_ || !answer) co_return ended("connection closed before message completed");
  Response& response = *answer;

  if (cannot_continue_) keep_alive = false;
  ConnectionHeader connection = ConnectionHeader::none;
  if (!keep_alive && request.version >= 11) connection = ConnectionHeader::close;
  if (keep_alive && request.version < 11) connection = ConnectionHeader::keep_alive;
  std::string_view payload = response.body_view();
  head_.clear();
  append_response_head(head_, response, payload.size(), connection, http_date_now());
  bool send_body = !head_request && !status_has_no_body(response.status);
  std::array<asio::const_buffer, 2> buffers{
      asio::buffer(head_), asio::buffer(payload.data(), send_body ? payload.size() : 0)};
  auto [write_ec, written] = co_await asio::async_write(socket_, buffers, own_op());
  if (write_ec) co_return ended("error writing a body to connection");

  if (!keep_alive) co_return ended(finish());
  if (!parser.is_done() && !co_await drain_body()) co_return ended(finish());
  co_return Outcome{};
}

// Whether the end of the peer's stream is already there (nothing else is pending).
bool Connection::peer_has_closed() {
  char byte;
  return ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Starts the wait that notices the peer's close while the request is handled. Bytes
// of a next request end the watch: they are read once the answer is written.
void Connection::watch_for_close() {
  unsigned generation = ++watch_generation_;
  socket_.async_wait(Socket::wait_read, [owner = watch_owner_, generation](
                                            const boost::system::error_code& ec) {
    Connection* c = *owner;
    if (ec || !c || c->watch_generation_ != generation || !c->handling_) return;
    if (c->peer_has_closed()) {
      c->peer_closed_ = true;
      c->abandon_.emit(asio::cancellation_type::terminal);
    }
  });
}

// Most handlers answer without waiting on anything; the watch is only worth its
// system call for one that suspends. A handler posted now runs only then.
void Connection::watch_for_close_once_suspended() {
  unsigned generation = watch_generation_;
  asio::post(socket_.get_executor(), [owner = watch_owner_, generation] {
    Connection* c = *owner;
    if (c && c->handling_ && c->watch_generation_ == generation) c->watch_for_close();
  });
}

// A watch still pending completes with the next readiness and then does nothing.
void Connection::stop_watching() { ++watch_generation_; }

void Connection::release_idle_memory() {
  parser_ = nullptr;
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (head_.capacity() > 0) std::string().swap(head_);
}

// Skips the unread rest of a body so the next request can be read.
awaitable<bool> Connection::drain_body() {
  if (cannot_continue_) co_return false;
  parser_->set_body_sink(nullptr, 0);
  std::size_t start = parser_->body_bytes_seen();
  while (!parser_->is_done()) {
    auto [ec, n] = co_await bhttp::async_read_some(socket_, buffer_, *parser_, own_op());
    if (ec || parser_->body_bytes_seen() - start > DRAIN_LIMIT) co_return false;
  }
  co_return true;
}

awaitable<std::optional<std::string>> Connection::answer_head_error(
    unsigned status, std::string_view description) {
  Response response = empty_response(status);
  head_.clear();
  append_response_head(head_, response, 0, ConnectionHeader::close, http_date_now());
  auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(head_), own_op());
  if (ec) co_return "error writing a body to connection";
  boost::system::error_code shutdown_ec;
  socket_.shutdown(Socket::shutdown_send, shutdown_ec);
  co_return std::string(description);
}

// A normal end: shut down the sending side.
std::optional<std::string> Connection::finish() {
  boost::system::error_code ec;
  socket_.shutdown(Socket::shutdown_send, ec);
  if (ec && ec != asio::error::not_connected) return "error shutting down connection";
  return std::nullopt;
}

}  // namespace

void serve_connection(Socket socket, std::shared_ptr<ConnectionHost> host) {
  // The connection's operations start on its own executor: only that thread touches it.
  auto connection = std::make_unique<Connection>(std::move(socket), std::move(host));
  auto executor = connection->executor();
  asio::post(executor, [connection = std::move(connection)]() mutable {
    Connection::park(std::move(connection));
  });
}

}  // namespace quarn::http
