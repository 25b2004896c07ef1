// Start-up, bind failures and shutdown of the real program.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_backend.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quarn::test {
namespace {

// NO_COLOR asks the program for output without colour sequences, which the slicing of log lines at
// fixed columns below depends on. HOME points into the test's own directory, so nothing under the
// developer's home takes part.
std::vector<std::string> base_env(const TempDir& dir) {
  return {"NO_COLOR=1", "HOME=" + dir.path()};
}

// Leaves a socket file at `path`, as a crashed run would.
void leave_socket_file(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // std::string::copy adds no terminator. The zeroed address and the limit of one byte less than
  // the array keep the path null-terminated; a longer path would be cut short.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  // Binding creates the file and closing the descriptor does not remove it, which is how the stale
  // file comes about. A failed ASSERT_EQ leaves only this helper, and the calling test goes on.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a dangling symbolic link would count as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The ready line comes just before the accept loop starts to handle SIGINT; once a request
// has been answered the loop is running, and the interrupt cannot meet the default action.
void interrupt_when_serving(Process& process, const std::string& socket) {
  // This is an EXPECT so that the signal goes out even when the request fails; otherwise the
  // caller's wait() would sit on a program nobody has told to stop.
  EXPECT_NE(request(socket, "GET", "/health").status, 0);
  process.signal(SIGINT);
}

TEST(Lifecycle, StartsServesAndStopsOnInterrupt) {
  TempDir dir;
  // The test creates neither `run` nor `deep`, so the program has to make both directories before
  // it can bind.
  std::string socket = dir.path() + "/run/deep/ui.sock";
  auto process = Process::start({"--bind", socket}, base_env(dir));
  ASSERT_TRUE(process->wait_for_stdout("ready - listening on")) << process->err();
  EXPECT_TRUE(exists(socket));
  interrupt_when_serving(*process, socket);
  ProcessResult result = process->wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(exists(socket));

  // Each line: a 27-character timestamp, a blank, the five-character level, target, message.
  std::vector<std::string> messages;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    // The timestamp fills indexes 0 to 26 with its 'Z' last, and the blank is at 27, so the level
    // starts at 28. A shorter line must stop the test here, because line[26] and substr(28) rely
    // on the length.
    ASSERT_GT(line.size(), 28u) << line;
    EXPECT_EQ(line[26], 'Z') << line;
    messages.push_back(line.substr(28));
  }
  // Without --openrpc-socket the backend path is a fixed file name in the directory of the bound
  // socket.
  std::string backend = dir.path() + "/run/deep/quarn_redis_server.sock";
  std::vector<std::string> expected = {
      " INFO quarn_redis_ui: quarn_redis_ui starting",
      " INFO quarn_redis_ui:   Unix socket:     " + socket,
      " INFO quarn_redis_ui:   OpenRPC backend: " + backend,
      " INFO quarn_redis_ui: quarn_redis_ui ready - listening on: " + socket,
      " INFO quarn_redis_ui: Shutting down",
      " INFO quarn_redis_ui: quarn_redis_ui stopped",
  };
  // The whole list is compared, so an extra, missing or reordered log line fails the test too.
  EXPECT_EQ(messages, expected) << result.out;
}

TEST(Lifecycle, RemovesAStaleSocketFile) {
  TempDir dir;
  std::string socket = dir.file("ui.sock");
  leave_socket_file(socket);
  // bind() refuses a path that already has an entry, so the ready line can appear only if the
  // stale file was removed first.
  auto process = Process::start({"--bind", socket}, base_env(dir));
  ASSERT_TRUE(process->wait_for_stdout("ready - listening on")) << process->err();
  interrupt_when_serving(*process, socket);
  EXPECT_EQ(process->wait().exit_status, 0);
}

TEST(Lifecycle, RegularFileAtThePathFailsTheBind) {
  TempDir dir;
  std::string socket = dir.file("ui.sock");
  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the program starts.
  std::ofstream(socket) << "keep me";
  ProcessResult result = run_process({"--bind", socket}, base_env(dir));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("ERROR quarn_redis_ui: Failed to bind Unix socket \"" + socket +
                            "\": Address already in use (os error 98)"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err, "Error: \"Socket binding failed: Address already in use (os error 98)\"\n");
  // Reading the text back shows that the clean-up of stale sockets spares files of other kinds.
  std::ifstream kept(socket);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");
}

TEST(Lifecycle, SocketPathLengthLimit) {
  TempDir dir;
  // Pad a directory name so that the whole path has exactly the wanted length.
  auto path_of_length = [&](std::size_t length) {
    // With a directory path of 15 characters the prefix has 16 and the name 8, so length 107
    // leaves 83 for the padding. `length` must not be less than prefix and name together, as the
    // subtraction is unsigned.
    std::string prefix = dir.path() + "/";
    std::string name = "/ui.sock";
    return prefix + std::string(length - prefix.size() - name.size(), 'd') + name;
  };
  // On Linux sun_path holds 108 bytes including the terminator, so 107 characters is the longest
  // path that fits.
  std::string fits = path_of_length(107);
  auto process = Process::start({"--bind", fits}, base_env(dir));
  EXPECT_TRUE(process->wait_for_stdout("ready - listening on")) << process->err();
  interrupt_when_serving(*process, fits);
  EXPECT_EQ(process->wait().exit_status, 0);

  std::string too_long = path_of_length(108);
  ProcessResult result = run_process({"--bind", too_long}, base_env(dir));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "Error: \"Socket binding failed: path must be shorter than SUN_LEN\"\n");
  // The length is refused after logging has begun, unlike a directory failure, which leaves stdout
  // empty.
  EXPECT_NE(result.out.find("quarn_redis_ui starting"), std::string::npos);
}

TEST(Lifecycle, SocketDirectoryThatCannotBeCreated) {
  TempDir dir;
  // A regular file stands where the socket's directory should be, so creating that directory fails
  // with error 17, EEXIST.
  std::ofstream(dir.file("file")) << "x";
  ProcessResult result = run_process({"--bind", dir.path() + "/file/ui.sock"}, base_env(dir));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: Os { code: 17, kind: AlreadyExists, message: \"File exists\" }\n");
}

TEST(Lifecycle, BareFileNameBindsInTheWorkingDirectory) {
  TempDir dir;
  auto process = Process::start({"--bind", "ui.sock"}, base_env(dir), dir.path());
  ASSERT_TRUE(process->wait_for_stdout("ready - listening on: ui.sock")) << process->err();
  EXPECT_TRUE(exists(dir.file("ui.sock")));
  // A bind path without a directory part gives a backend path without one as well.
  EXPECT_NE(process->out().find("OpenRPC backend: quarn_redis_server.sock"), std::string::npos);
  interrupt_when_serving(*process, dir.file("ui.sock"));
  EXPECT_EQ(process->wait().exit_status, 0);
  EXPECT_FALSE(exists(dir.file("ui.sock")));
}

TEST(Lifecycle, SilentBackendHoldsStartUp) {
  TempDir dir;
  FakeBackend backend(dir.file("backend.sock"));
  backend.otherwise(Reply::hang());
  auto process = Process::start(
      {"--bind", dir.file("ui.sock"), "--openrpc-socket", dir.file("backend.sock")}, base_env(dir));
  ASSERT_TRUE(backend.wait_for_requests(1));
  EXPECT_FALSE(process->wait_for_stdout("ready", std::chrono::milliseconds(300)));
  process->signal(SIGINT);
  ProcessResult result = process->wait();
  EXPECT_EQ(result.term_signal, SIGINT);
  EXPECT_EQ(result.out.find("Shutting down"), std::string::npos);
}

// The threads (tasks) that user `uid` runs now, in every process.
std::size_t threads_of_user(uid_t uid) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::size_t threads = 0;
    bool owned = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) == 0) owned = std::stoul(line.substr(4)) == uid;
      if (line.rfind("Threads:", 0) == 0) threads = std::stoul(line.substr(8));
    }
    if (owned) count += threads;
  }
  return count;
}

// The program as user nobody, allowed `threads` threads of its own: the per-user limit of
// processes counts threads, and it binds nobody but root.
std::unique_ptr<Process> start_with_thread_limit(const TempDir& dir, std::size_t threads,
                                                 std::size_t workers) {
  constexpr uid_t NOBODY = 65534;
  const std::string limit = std::to_string(threads_of_user(NOBODY) + threads);
  std::vector<std::string> env = base_env(dir);
  env.push_back("QUARN_REDIS_UI_WORKER_THREADS=" + std::to_string(workers));
  return Process::start(
      {"--nproc=" + limit + ":" + limit, "--core=0", "--", "/usr/bin/setpriv", "--reuid=65534",
       "--regid=65534", "--clear-groups", "--", QUARN_BINARY, "--bind", dir.file("ui.sock"),
       "--openrpc-socket", dir.file("backend.sock")},
      env, dir.path(), "/usr/bin/prlimit");
}

// With fewer threads than the runtime needs, the start-up ends at once with the message;
// with just enough for the workers, the blocking pool gets no thread, and a static file is
// still served (its read runs on the worker that asked for it).
TEST(Lifecycle, ThreadLimit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);

  ProcessResult refused = start_with_thread_limit(dir, 3, 4)->wait();
  EXPECT_EQ(refused.term_signal, SIGABRT) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "Failed building the Runtime: Resource temporarily unavailable (os error 11)\n");

  auto process = start_with_thread_limit(dir, 3, 2);
  ASSERT_TRUE(process->wait_for_stdout("ready - listening on")) << process->err();
  std::ifstream file(std::string(QUARN_SOURCE_DIR) + "/static/app.css");
  const std::string css((std::istreambuf_iterator<char>(file)), {});
  for (int i = 0; i < 3; ++i) {
    const HttpResponse response = request(dir.file("ui.sock"), "GET", "/assets/app.css");
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body == css);
  }
  process->signal(SIGINT);
  ProcessResult result = process->wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace quarn::test
