#include "platform/http/connection.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cerrno>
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
using Socket = ConnectionSocket;
using asio::awaitable;
using boost::system::error_code;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
// For the connection's own reads and writes, which are never cancelled: without a
// cancellation slot they skip installing a cancellation handler.
auto own_op() { return asio::bind_cancellation_slot(asio::cancellation_slot(), nothrow); }
constexpr std::size_t FIRST_READ_BYTES = 8192;
constexpr std::size_t MAX_READ_BYTES = 65536;
// An unread body up to this size is skipped so the connection can go on.
constexpr std::size_t DRAIN_LIMIT = 2 * 1024 * 1024;

// Read buffers of the first size are kept in a small per-thread cache: a connection
// gives its buffer back when it parks and takes one when bytes arrive.
constexpr std::size_t MAX_CACHED_BUFFERS = 8;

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

// A place in the count of open connections, held by whatever holds the connection's
// socket (the connection, or its parked form).
class OpenCount {
 public:
  explicit OpenCount(std::shared_ptr<ConnectionHost> host) : host_(std::move(host)) {
    host_->open_connections.fetch_add(1, std::memory_order_relaxed);
  }
  OpenCount(OpenCount&&) = default;
  OpenCount& operator=(OpenCount&&) = delete;
  ~OpenCount() {
    if (host_) host_->open_connections.fetch_sub(1, std::memory_order_relaxed);
  }
  ConnectionHost* operator->() const { return host_.get(); }
  void report(const std::string& error) const {
    if (!error.empty() && host_->on_error) host_->on_error(error);
  }

 private:
  std::shared_ptr<ConnectionHost> host_;
};

// A connection waiting for its next bytes while parked: its socket and its place in
// the count, nothing more.
struct Parked {
  Socket socket;
  OpenCount count;
};

// One connection. It has one owner at a time, a std::unique_ptr moved from one to the
// next: the completion handler of the serving coroutine while requests are read and
// answered (and while it is idle with few connections open). Parked, the connection
// gives way to its Parked form, which the handler of the pending wait for readability
// owns. All of it runs on the socket's executor, one thread at a time.
//
// Once a request is complete, a read for the bytes that come next is started at once
// (the watch). While the handler runs, it notices the peer's close: then the serving
// coroutine's cancellation signal is emitted, which abandons whatever the handler
// waits on (a backend call, say), and the connection ends without an answer. Once the
// answer is written, the same read is the wait for the next request. So the one read
// that finds nothing per request is both the check for a peer that has closed and the
// wait. Parked (many connections open), a connection holds no coroutine and no buffer,
// at the price of re-arming the descriptor for its wait.
//
// The watch borrows the connection; the serving coroutine never lets the connection
// end while the watch is pending: it cancels the watch and waits for its handler.
class Connection {
 public:
  explicit Connection(Parked parked)
      : socket_(std::move(parked.socket)),
        host_(std::move(parked.count)),
        buffer_(MAX_HEAD_BYTES) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Waits for the first bytes of the next request holding only the socket, then
  // serves them as a connection again.
  static void park(std::unique_ptr<Parked> parked) {
    Parked& p = *parked;
    p.socket.async_wait(Socket::wait_read,
                        [owned = std::move(parked)](const error_code& ec) mutable {
                          if (ec) return owned->count.report("connection error");
                          spawn(std::make_unique<Connection>(std::move(*owned)));
                        });
  }

  Socket::executor_type executor() { return socket_.get_executor(); }

 private:
  class Body;
  struct WatchSlot;
  class WatchHandler;

  // How serving one request ended: the connection goes on, or it ended (with the
  // description of the error that ended it; empty for a normal end).
  struct Outcome {
    bool ended = false;
    std::string error;
  };
  static Outcome ended(std::optional<std::string> error) {
    return {true, error ? std::move(*error) : std::string()};
  }

  // While it serves, the completion handler of the serving coroutine owns the
  // connection; the coroutine borrows it. The handler ends the connection or parks it.
  static void spawn(std::unique_ptr<Connection> connection) {
    Connection& c = *connection;
    asio::co_spawn(c.executor(), c.serve(),
                   asio::bind_cancellation_slot(
                       c.abandon_.slot(), [owned = std::move(connection)](
                                              std::exception_ptr failure, Outcome outcome) mutable {
                         if (failure) return owned->host_.report("connection error");
                         if (outcome.ended) return owned->host_.report(outcome.error);
                         park(std::make_unique<Parked>(
                             Parked{std::move(owned->socket_), std::move(owned->host_)}));
                       }));
  }

  awaitable<Outcome> serve();
  awaitable<Outcome> serve_one();

  std::string_view pending() const {
    return {static_cast<const char*>(buffer_.data().data()), buffer_.size()};
  }
  awaitable<error_code> read_some();
  awaitable<error_code> read_head(RequestParser& parser, bool& saw_request_bytes);
  awaitable<error_code> read_body();
  awaitable<std::optional<std::string>> answer_head_error(unsigned status,
                                                          std::string_view description);
  awaitable<bool> write(std::array<asio::const_buffer, 2> buffers);
  awaitable<bool> drain_body();
  bool unread_body_too_large() const;
  void start_watch();
  void on_watch(const error_code& ec, std::size_t bytes);
  awaitable<void> await_watch();
  awaitable<void> cancel_watch();
  std::optional<std::string> finish();

  Socket socket_;
  OpenCount host_;
  ReadBuffer buffer_;
  RequestParser* parser_ = nullptr;  // the parser of the request under way
  std::string head_;
  error_code stream_end_;         // an end or failure of the stream met by the watch
  bool cannot_continue_ = false;  // the body of the request in flight was not read whole
  bool peer_closed_ = false;
  bool handling_ = false;
  bool in_flight_ = false;             // a request is complete and not yet answered
  bool watching_ = false;              // the watch's read is pending
  WatchSlot* watch_slot_ = nullptr;    // where the coroutine waiting for the watch waits
  asio::cancellation_signal abandon_;  // of the serving coroutine, during one request
};

// Where the serving coroutine waits for the watch's read to complete. The read's
// handler owns it, so a coroutine waiting there belongs to the pending read, as it
// does when it waits on any operation: dropping the read (at shutdown) drops it.
struct Connection::WatchSlot {
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;
  };
  template <class Handler>
  struct WaiterOf final : Waiter {
    explicit WaiterOf(Handler&& h) : handler(std::move(h)) {}
    void resume() override { std::move(handler)(); }
    Handler handler;
  };
  std::unique_ptr<Waiter> waiter;
};

class Connection::WatchHandler {
 public:
  WatchHandler(Connection& connection, std::unique_ptr<WatchSlot> slot)
      : connection_(&connection), slot_(std::move(slot)) {}
  void operator()(const error_code& ec, std::size_t bytes) {
    std::unique_ptr<WatchSlot> slot = std::move(slot_);
    connection_->on_watch(ec, bytes);
    // Last: the coroutine resumed here may end the connection.
    if (slot->waiter) slot->waiter->resume();
  }

 private:
  Connection* connection_;
  std::unique_ptr<WatchSlot> slot_;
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
      if (!co_await c.write({asio::buffer(CONTINUE), asio::const_buffer()})) {
        c.cannot_continue_ = true;
        result.status = BodyRead::Status::failed;
        result.error = "error writing a body to connection";
        co_return result;
      }
    }
    if (auto length = c.parser_->content_length()) result.bytes.reserve(*length);
    c.parser_->set_body_sink(&result.bytes, limit);
    const error_code ec = co_await c.read_body();
    c.parser_->set_body_sink(nullptr, 0);
    if (ec) {
      c.cannot_continue_ = true;  // the rest stays unread
      result.status =
          c.parser_->too_large() ? BodyRead::Status::too_large : BodyRead::Status::failed;
      if (!c.parser_->too_large()) result.error = "error reading a body from connection";
      result.bytes.clear();
      co_return result;
    }
    // The whole request is in: from here on the peer's close abandons it. The watch's
    // first read is the check whether the peer has closed already.
    if (c.handling_ && c.buffer_.size() == 0 && !c.watching_) c.start_watch();
    co_return result;
  }

 private:
  Connection& connection_;
  bool expects_continue_;
  bool read_ = false;
};

// Serves requests until the connection ends, or until it is idle while many are
// open (then it yields, to be parked).
awaitable<Connection::Outcome> Connection::serve() {
  buffer_.reserve(FIRST_READ_BYTES);
  for (;;) {
    Outcome outcome = co_await serve_one();
    if (outcome.ended) co_return outcome;
    if (host_->open_connections.load(std::memory_order_relaxed) > PARK_THRESHOLD) {
      if (watching_) {
        // The pending watch has read nothing (whatever it reads is handled as soon as
        // it is read), so once it is cancelled its buffer can go at once.
        error_code ignored;
        socket_.cancel(ignored);
        buffer_.clear();
        buffer_.shrink_to_fit();
        co_await await_watch();
      }
      if (buffer_.size() == 0 && !stream_end_) co_return Outcome{};
      if (buffer_.capacity() == 0) buffer_.reserve(FIRST_READ_BYTES);
    }
    // Idle: the watch's read waits for the next request.
    co_await await_watch();
    // A buffer grown for a large request goes back to the first size.
    if (buffer_.size() == 0 && buffer_.capacity() > FIRST_READ_BYTES) {
      buffer_.shrink_to_fit();
      buffer_.reserve(FIRST_READ_BYTES);
    }
  }
}

// Reads one request head, has the service answer it and writes the answer. Its
// frame lives only while a request is under way or awaited.
awaitable<Connection::Outcome> Connection::serve_one() {
  Request request;
  request.headers.reserve(16);
  RequestParser parser(request);
  parser_ = &parser;
  bool saw_request_bytes = false;
  if (error_code ec = co_await read_head(parser, saw_request_bytes)) {
    if (ec == asio::error::eof)
      ec = saw_request_bytes ? bhttp::error::partial_message : bhttp::error::end_of_stream;
    HeadFault failure = classify_head_failure(parser, ec, pending());
    if (failure.status != 0)
      co_return ended(co_await answer_head_error(failure.status, failure.description));
    if (failure.description.empty()) co_return ended(finish());
    co_return ended(std::string(failure.description));
  }

  const std::string* expect = find_header(request.headers, "expect");
  Body body(*this, request.version >= 11 && expect && ascii_iequals(*expect, "100-continue"));
  request.body = &body;
  cannot_continue_ = false;
  peer_closed_ = false;
  bool keep_alive = parser.keep_alive();
  bool head_request = request.method == "HEAD";

  // With the whole request in, the watch starts: a peer that has closed its end gets
  // no answer.
  handling_ = true;
  in_flight_ = true;
  if (parser.is_done() && buffer_.size() == 0) start_watch();
  std::optional<Response> answer;
  try {
    answer = co_await host_->service(request);
  } catch (...) {
    // Only the abandonment of the request makes the handler's wait throw; whatever
    // throws, the request ends here, so the watch is always waited for below.
  }
  handling_ = false;
  if (!peer_closed_ && answer && watching_) {
    // A watch that found the end of the stream at once reports it from a posted
    // handler, which runs before this one.
    co_await asio::post(executor(), own_op());
  }
  if (peer_closed_ || !answer) {
    // The abandonment left the coroutine cancelled; the watch is waited for all the same.
    co_await asio::this_coro::reset_cancellation_state();
    co_await cancel_watch();
    co_return ended("connection closed before message completed");
  }
  Response& response = *answer;

  if (cannot_continue_ || unread_body_too_large()) keep_alive = false;
  ConnectionHeader connection = ConnectionHeader::none;
  if (!keep_alive && request.version >= 11) connection = ConnectionHeader::close;
  if (keep_alive && request.version < 11) connection = ConnectionHeader::keep_alive;
  std::string_view payload = response.body_view();
  head_.clear();
  append_response_head(head_, response, payload.size(), connection, http_date_now());
  bool send_body = !head_request && !status_has_no_body(response.status);
  if (!co_await write(
          {asio::buffer(head_), asio::buffer(payload.data(), send_body ? payload.size() : 0)})) {
    co_await cancel_watch();
    co_return ended("error writing a body to connection");
  }
  in_flight_ = false;

  if (!keep_alive) {
    co_await cancel_watch();
    co_return ended(finish());
  }
  if (!parser.is_done() && !co_await drain_body()) co_return ended(finish());
  co_return Outcome{};
}

// One read into the buffer's free space, as much as fits (at least 512 bytes, at most
// 64 KiB), or buffer_overflow when the buffer is full. An end or a failure that the
// watch met is reported here, once its bytes are used.
awaitable<error_code> Connection::read_some() {
  if (stream_end_) co_return stream_end_;
  const std::size_t room = buffer_.max_size() - buffer_.size();
  const std::size_t size = std::min(std::max<std::size_t>(512, buffer_.capacity() - buffer_.size()),
                                    std::min(MAX_READ_BYTES, room));
  if (size == 0) co_return bhttp::error::buffer_overflow;
  auto [ec, n] = co_await socket_.async_read_some(buffer_.prepare(size), own_op());
  buffer_.commit(n);
  co_return ec;
}

// Reads until the parser has a whole head. Empty lines before the request line are
// skipped. The request line and the header lines must be complete within
// MAX_HEAD_BYTES of input; the parser's own limit counts header lines only.
awaitable<error_code> Connection::read_head(RequestParser& parser, bool& saw_request_bytes) {
  std::size_t head_bytes = 0;  // bytes of this head the parser has consumed
  parser.eager(false);         // stop at the end of the head: the body is read on demand
  for (;;) {
    if (!saw_request_bytes) {
      std::string_view bytes = pending();
      std::size_t skip = 0;
      while (bytes.size() - skip >= 2 && bytes[skip] == '\r' && bytes[skip + 1] == '\n') skip += 2;
      buffer_.consume(skip);
      bytes = pending();
      saw_request_bytes = !bytes.empty() && !(bytes.size() == 1 && bytes[0] == '\r');
    }
    if (saw_request_bytes && buffer_.size() > 0) {
      // The parser sees no byte past the limit, so a head must end within it.
      error_code ec;
      const std::size_t allowed = std::min(buffer_.size(), MAX_HEAD_BYTES - head_bytes);
      const std::size_t used = parser.put(asio::buffer(buffer_.data().data(), allowed), ec);
      buffer_.consume(used);
      head_bytes += used;
      if (ec && ec != bhttp::error::need_more) co_return ec;
      if (parser.is_header_done()) co_return error_code();
      if (head_bytes + buffer_.size() >= MAX_HEAD_BYTES) co_return bhttp::error::header_limit;
    }
    if (error_code ec = co_await read_some()) co_return ec;
  }
}

// Feeds the body to the parser (which hands it to the sink, if any) until the message
// is complete. A body that can never complete fails at once.
awaitable<error_code> Connection::read_body() {
  RequestParser& parser = *parser_;
  parser.eager(true);
  while (!parser.is_done()) {
    if (buffer_.size() > 0) {
      error_code ec;
      const std::size_t used = parser.put(buffer_.data(), ec);
      buffer_.consume(used);
      if (parser.is_done()) break;
      if (ec == bhttp::error::need_more) {
        if (parser.cannot_complete(pending())) co_return bhttp::error::bad_chunk;
      } else if (ec) {
        co_return ec;
      } else if (used > 0 && buffer_.size() > 0) {
        continue;
      }
    }
    if (error_code ec = co_await read_some()) {
      if (ec == asio::error::eof) ec = bhttp::error::partial_message;
      co_return ec;
    }
  }
  co_return error_code();
}

// Writes both buffers whole. The first attempt is a plain non-blocking send, which
// nearly always takes everything; the rest, if any, goes through the reactor.
awaitable<bool> Connection::write(std::array<asio::const_buffer, 2> buffers) {
  std::array<iovec, 2> parts{};
  for (std::size_t i = 0; i < buffers.size(); ++i)
    parts[i] = {const_cast<void*>(buffers[i].data()), buffers[i].size()};
  msghdr message{};
  message.msg_iov = parts.data();
  message.msg_iovlen = buffers[1].size() > 0 ? 2 : 1;
  const ssize_t sent = ::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) co_return false;
  std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
  for (auto& buffer : buffers) {
    const std::size_t skip = std::min(done, buffer.size());
    buffer += skip;
    done -= skip;
  }
  if (buffers[0].size() == 0 && buffers[1].size() == 0) co_return true;
  auto [ec, n] = co_await asio::async_write(socket_, buffers, own_op());
  co_return !ec;
}

// Starts the read that watches for the peer's close while the request is handled and
// then waits for the next request. Bytes that arrive stay in the buffer.
void Connection::start_watch() {
  watching_ = true;
  auto slot = std::make_unique<WatchSlot>();
  watch_slot_ = slot.get();
  const std::size_t size = std::max<std::size_t>(512, buffer_.capacity() - buffer_.size());
  socket_.async_read_some(buffer_.prepare(std::min(size, MAX_READ_BYTES)),
                          WatchHandler(*this, std::move(slot)));
}

void Connection::on_watch(const error_code& ec, std::size_t bytes) {
  watching_ = false;
  watch_slot_ = nullptr;
  if (ec == asio::error::operation_aborted) return;
  buffer_.commit(bytes);
  if (!ec) return;
  stream_end_ = ec;  // the stream has ended (or failed): no later read may wait on it
  // The peer closed before the answer was written: it gets none. A handler still at
  // work is abandoned.
  if (ec != asio::error::eof || !in_flight_) return;
  peer_closed_ = true;
  if (handling_) abandon_.emit(asio::cancellation_type::terminal);
}

// Waits until the watch's read, if pending, has completed.
awaitable<void> Connection::await_watch() {
  if (!watching_) co_return;
  auto token = asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
  co_await asio::async_initiate<decltype(token), void()>(
      [this](auto waiter) {
        using Waiter = WatchSlot::WaiterOf<decltype(waiter)>;
        watch_slot_->waiter = std::make_unique<Waiter>(std::move(waiter));
      },
      token);
}

// Cancels the watch, if it is pending, and waits until its handler has run, so that it
// never outlives the connection. Cancelling costs no system call.
awaitable<void> Connection::cancel_watch() {
  if (!watching_) co_return;
  error_code ignored;
  socket_.cancel(ignored);
  co_await await_watch();
}

// Whether the body left unread is known, from its length, to be more than is skipped:
// the connection then closes after the answer, and the answer says so.
bool Connection::unread_body_too_large() const {
  if (parser_->is_done()) return false;
  const auto length = parser_->content_length();
  return length && *length - parser_->body_bytes_seen() > DRAIN_LIMIT;
}

// Skips the unread rest of a body so the next request can be read.
awaitable<bool> Connection::drain_body() {
  if (cannot_continue_) co_return false;
  parser_->set_body_sink(nullptr, 0);
  const std::size_t start = parser_->body_bytes_seen();
  parser_->eager(true);
  while (!parser_->is_done()) {
    if (buffer_.size() > 0) {
      error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (parser_->body_bytes_seen() - start > DRAIN_LIMIT) co_return false;
      if (parser_->is_done()) break;
      if (ec == bhttp::error::need_more) {
        if (parser_->cannot_complete(pending())) co_return false;
      } else if (ec) {
        co_return false;
      } else if (used > 0 && buffer_.size() > 0) {
        continue;
      }
    }
    if (co_await read_some()) co_return false;
  }
  co_return true;
}

awaitable<std::optional<std::string>> Connection::answer_head_error(unsigned status,
                                                                    std::string_view description) {
  Response response = empty_response(status);
  head_.clear();
  append_response_head(head_, response, 0, ConnectionHeader::close, http_date_now());
  if (!co_await write({asio::buffer(head_), asio::const_buffer()}))
    co_return "error writing a body to connection";
  error_code shutdown_ec;
  socket_.shutdown(Socket::shutdown_send, shutdown_ec);
  co_return std::string(description);
}

// A normal end: shut down the sending side.
std::optional<std::string> Connection::finish() {
  error_code ec;
  socket_.shutdown(Socket::shutdown_send, ec);
  if (ec && ec != asio::error::not_connected) return "error shutting down connection";
  return std::nullopt;
}

}  // namespace

void serve_connection(Socket socket, std::shared_ptr<ConnectionHost> host) {
  // The connection's operations start on its own executor: only that thread touches it.
  auto parked = std::make_unique<Parked>(Parked{std::move(socket), OpenCount(std::move(host))});
  auto executor = parked->socket.get_executor();
  asio::post(executor,
             [parked = std::move(parked)]() mutable { Connection::park(std::move(parked)); });
}

}  // namespace quarn::http
