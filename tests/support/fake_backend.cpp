/*
 * Runs a scripted server on a Unix socket: an acceptor thread takes connections and hands each to
 * a thread of its own, which reads one request line, records it, picks a reply and sends it. The
 * script, the records and the thread list are shared under one mutex, which is not held during
 * socket I/O. Shutdown goes through a pipe: one byte is written and never read, so polls on its
 * read end return at once from then on. The destructor depends on the order wake, join the
 * acceptor, join the connections, close the descriptors they polled.
 */
#include "support/fake_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace quarn::test {
namespace {

// Compact output with non-ASCII text left unescaped. The replace handler substitutes U+FFFD for
// invalid UTF-8, where the default handler would throw.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The "method" member of a request line, or nothing when there is none to be read.
std::optional<std::string> method_of(const std::string& line) {
  try {
    // With exceptions turned off, a syntax error yields a discarded value, for which is_object()
    // is false, so bad input falls through to nullopt.
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_object()) {
      auto it = request.find("method");
      if (it != request.end() && it->is_string()) return it->get<std::string>();
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

Reply Reply::result(const nlohmann::json& result) {
  nlohmann::json reply = nlohmann::json::object();
  // The id is fixed and not copied from the request, so a client that matches ids has to send 1.
  reply["id"] = 1;
  reply["jsonrpc"] = "2.0";
  reply["result"] = result;
  return Reply{Kind::line, dump(reply)};
}

Reply Reply::error(std::string message) {
  nlohmann::json reply = nlohmann::json::object();
  reply["error"] = {{"code", -32000}, {"message", std::move(message)}};
  reply["id"] = 1;
  reply["jsonrpc"] = "2.0";
  return Reply{Kind::line, dump(reply)};
}

Reply Reply::line(std::string text) { return Reply{Kind::line, std::move(text)}; }
Reply Reply::raw(std::string bytes) { return Reply{Kind::raw, std::move(bytes)}; }
Reply Reply::close_without_answer() { return Reply{Kind::close, ""}; }
Reply Reply::hang() { return Reply{Kind::hang, ""}; }

FakeBackend::FakeBackend(std::string socket_path) : socket_path_(std::move(socket_path)) {
  listen();
}

FakeBackend::FakeBackend()
    : own_dir_(std::make_unique<TempDir>()), socket_path_(own_dir_->file("backend.sock")) {
  listen();
}

void FakeBackend::listen() {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  wake_read_fd_ = wake[0];
  wake_write_fd_ = wake[1];

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because the zeroed array must keep a final NUL: with a 108-byte
  // sun_path the longest accepted path has 107 bytes.
  if (socket_path_.size() >= sizeof address.sun_path) {
    ADD_FAILURE() << "backend socket path too long: " << socket_path_;
    return;
  }
  std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
  // Non-blocking, so that accept4() cannot get stuck when a peer seen by poll() is gone again
  // before it is accepted.
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, SOMAXCONN) != 0) {
    ADD_FAILURE() << "cannot listen at " << socket_path_ << ": " << std::strerror(errno);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  // Started last, once the descriptors it polls are set. After an earlier return acceptor_ is not
  // joinable, which the destructor checks.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeBackend::~FakeBackend() {
  if (wake_write_fd_ >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(wake_write_fd_, &byte, 1);
    (void)ignored;
  }
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has ended, so no connection thread is added any more.
  for (std::thread& connection : connections_) connection.join();
  // The descriptor is valid only if bind() succeeded here, so a path this object failed to bind is
  // left alone. The type check also spares a non-socket file that has taken the path since.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    struct stat st {};
    if (::lstat(socket_path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      ::unlink(socket_path_.c_str());
    }
  }
  if (wake_read_fd_ >= 0) ::close(wake_read_fd_);
  if (wake_write_fd_ >= 0) ::close(wake_write_fd_);
}

void FakeBackend::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // While descriptors are short the pending connection keeps listen_fd_ readable, so the loop
    // would spin without a pause. The pause polls only the wake pipe, so shutdown still cuts it
    // short.
    if (fd < 0) {
      // Out of descriptors: give the peers time to close theirs.
      if (errno == EMFILE || errno == ENFILE) ::poll(fds + 1, 1, 10);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished threads stay in the list until the destructor joins them, so it grows by one for
    // each accepted connection.
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeBackend::serve(int fd) {
  // The request line: everything up to the first "\n", or up to the peer's close.
  std::string received;
  size_t newline = std::string::npos;
  char chunk[65536];
  while (newline == std::string::npos) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    // After EINTR the revents fields are still zero, so control goes on to recv(), which gives
    // EAGAIN if nothing has come, and the loop polls again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) {
      ::close(fd);
      return;
    }
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    size_t old_size = received.size();
    received.append(chunk, static_cast<size_t>(n));
    // Only the new bytes are searched, since the loop runs on only while the earlier ones hold no
    // newline.
    newline = received.find('\n', old_size);
  }
  // With npos this takes everything, so a peer that closes without sending is recorded as an empty
  // line. Bytes read after the newline are dropped.
  std::string line = received.substr(0, newline);
  std::optional<std::string> method = method_of(line);

  Reply reply;
  {
    // Both records are appended under one lock, so equal indexes in them belong to the same
    // request. The reply is copied out, so later script changes do not affect the one being sent.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(line);
    methods_.push_back(method.value_or(""));
    auto it = method ? script_.find(*method) : script_.end();
    reply = it != script_.end() ? it->second : default_reply_;
  }
  received_.notify_all();

  switch (reply.kind) {
    case Reply::Kind::line:
      write_all(fd, reply.bytes + "\n");
      break;
    case Reply::Kind::raw:
      write_all(fd, reply.bytes);
      break;
    case Reply::Kind::close:
    case Reply::Kind::hang:
      break;
  }
  // Closing with unread bytes would reset the connection instead of ending it, so the sending
  // side is shut down first and the peer's remaining bytes are read until it closes.
  if (reply.kind != Reply::Kind::hang) ::shutdown(fd, SHUT_WR);
  // For a hang this is what holds the connection open: nothing was sent or shut down, and the
  // thread waits here for the peer's close or the wake byte.
  drain(fd);
  ::close(fd);
}

bool FakeBackend::write_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the test process.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_read_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents != 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

void FakeBackend::drain(int fd) {
  char chunk[65536];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;
  }
}

void FakeBackend::on(std::string method, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier reply for the same method, and applies to requests that have not yet had
  // their reply picked.
  script_[std::move(method)] = std::move(reply);
}

void FakeBackend::otherwise(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_reply_ = std::move(reply);
}

std::vector<std::string> FakeBackend::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeBackend::methods() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return methods_;
}

bool FakeBackend::wait_for_requests(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count runs from construction, not from this call, so requests already recorded satisfy it
  // at once. False means the timeout passed first.
  return received_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

}  // namespace quarn::test
