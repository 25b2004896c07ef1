/*
 * Opens many connections to a server, holds them idle and reports how many survive and, given a
 * process id, the server's memory before and after. Each connection may first be sent one request,
 * whose answer pump collects through take_answer while further connections are still being opened.
 * After a settling pause memory is read again, and poll then tells the live connections from the
 * ones closed or written to.
 */
#include "idle_connections.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "response_framer.h"
#include "unix_socket.h"

namespace quarn::bench {
namespace {

struct Idle {
  int fd = -1;
  std::string pending;  // bytes of an answer that arrived in pieces
  bool answered = false;
};

// Reads what is there on `c`; true once its one answer is complete and well formed.
bool take_answer(Idle& c, int& errors) {
  char scratch[16384];
  for (;;) {
    const ssize_t n = read(c.fd, scratch, sizeof scratch);
    // False with the descriptor still open means not yet; after a failure it is -1, which lets
    // pump tell the two apart.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) {
      ++errors;
      close(c.fd);
      c.fd = -1;
      return false;
    }
    c.pending.append(scratch, static_cast<std::size_t>(n));
    const FramedResponse f = frame_response(c.pending);
    if (f.state == FramedResponse::State::incomplete) continue;
    if (f.state == FramedResponse::State::malformed || f.closes || f.length != c.pending.size()) {
      ++errors;
      close(c.fd);
      c.fd = -1;
      return false;
    }
    c.pending.clear();
    // clear alone may keep the capacity, which would add up over thousands of connections.
    c.pending.shrink_to_fit();
    c.answered = true;
    return true;
  }
}

}  // namespace

IdleReport hold_idle_connections(const IdleSettings& settings) {
  IdleReport report;
  if (settings.server_pid > 0)
    report.rss_before_kib = tree_resident_kib(settings.server_pid).value_or(-1);

  // Never resized, because epoll keeps pointers to the elements.
  std::vector<Idle> idle(static_cast<std::size_t>(settings.connections));
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  std::vector<epoll_event> events(1024);
  int waiting = 0;
  auto pump = [&](int timeout_ms) {
    const int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), timeout_ms);
    for (int i = 0; i < n; ++i) {
      Idle& c = *static_cast<Idle*>(events[i].data.ptr);
      if (c.fd < 0 || c.answered) continue;
      const int fd = c.fd;
      if (take_answer(c, report.errors)) {
        ++report.answered;
        // An answered connection leaves the set, so a later close by the server does not wake
        // pump; the final poll finds it.
        epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
      }
      if (c.answered || c.fd < 0) --waiting;
    }
  };

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(settings.timeout_seconds);
  int failures_in_a_row = 0;
  for (auto& c : idle) {
    std::string error;
    c.fd = connect_unix(settings.socket_path, true, error);
    if (c.fd < 0) {
      if (report.errors++ == 0) std::fprintf(stderr, "bench_load: %s\n", error.c_str());
      // A success resets the count, so just an unbroken run of 100 failures stops the opening.
      if (++failures_in_a_row >= 100) break;
      continue;
    }
    failures_in_a_row = 0;
    ++report.opened;
    if (!settings.request.empty()) {
      if (write(c.fd, settings.request.data(), settings.request.size()) !=
          static_cast<ssize_t>(settings.request.size())) {
        ++report.errors;
        close(c.fd);
        c.fd = -1;
        continue;
      }
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = &c;
      epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &ev);
      ++waiting;
      // Keep the answers flowing so that no more than a few hundred are outstanding.
      while (waiting > 256 && std::chrono::steady_clock::now() < deadline) pump(100);
    }
  }
  while (waiting > 0 && std::chrono::steady_clock::now() < deadline) pump(100);
  report.errors += waiting;  // never answered in time
  close(epoll);

  std::this_thread::sleep_for(std::chrono::duration<double>(settings.settle_seconds));
  // Read while the connections are still open, so that their cost is included.
  if (settings.server_pid > 0)
    report.rss_after_kib = tree_resident_kib(settings.server_pid).value_or(-1);

  // A connection is alive when the server has neither closed it nor written to it.
  std::vector<pollfd> polls;
  // An unanswered connection was already counted as an error through `waiting` and must not be
  // counted again.
  for (auto& c : idle)
    if (c.fd >= 0 && (settings.request.empty() || c.answered))
      polls.push_back(pollfd{c.fd, static_cast<short>(POLLIN | POLLRDHUP), 0});
  // A zero timeout takes the present state without waiting.
  if (!polls.empty()) poll(polls.data(), polls.size(), 0);
  for (const auto& p : polls) {
    if (p.revents == 0)
      ++report.alive;
    else
      ++report.errors;
  }
  for (auto& c : idle)
    if (c.fd >= 0) close(c.fd);
  return report;
}

}  // namespace quarn::bench
