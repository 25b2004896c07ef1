// The process entry: standard descriptors and SIGPIPE, the runtime, the server body
// on the main thread, the runtime's shutdown, and the exit status.
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "main/run_server.h"
#include "main/runtime.h"

namespace {

// Opens each closed standard descriptor on /dev/null, so no socket or file opened
// later takes one of these numbers.
void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) std::abort();
    if (opened != fd) {
      if (::dup2(opened, fd) < 0) std::abort();
      ::close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ensure_standard_descriptors();
  std::signal(SIGPIPE, SIG_IGN);

  auto built = quarn::shell::Runtime::build(quarn::shell::worker_count());
  if (!built) {
    std::string line = "Failed building the Runtime: " + built.error().text() + "\n";
    [[maybe_unused]] ssize_t written = ::write(2, line.data(), line.size());
    std::abort();
  }
  std::unique_ptr<quarn::shell::Runtime> runtime = std::move(*built);

  std::optional<quarn::web::StartupError> outcome;
  boost::asio::co_spawn(runtime->main_context(), quarn::shell::run_server(*runtime, argc, argv),
                        [&](std::exception_ptr failure, std::optional<quarn::web::StartupError> e) {
                          if (failure) std::terminate();  // an invariant failure: no clean-up
                          outcome = std::move(e);
                        });
  runtime->main_context().run();
  runtime->shutdown();
  // The signal set is gone and has put back the default action; SIGINT has been
  // blocked in every thread since the shutdown began, and is now ignored for good.
  std::signal(SIGINT, SIG_IGN);

  if (!outcome) return 0;
  std::string line = "Error: " + outcome->diagnostic + "\n";
  [[maybe_unused]] ssize_t written = ::write(2, line.data(), line.size());
  return 1;
}
