#include "platform/static_files/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "platform/http/http_date.h"
#include "platform/log/log.h"
#include "platform/static_files/byte_range.h"
#include "platform/static_files/preconditions.h"
#include "platform/sys/sys_error.h"

namespace quarn::static_files {

namespace asio = boost::asio;

namespace {

// What the request asks beyond the path, read before the file is opened.
struct Conditions {
  Preconditions preconditions;
  std::optional<std::string> range;  // GET only
};

// The outcome of looking at the file, decided on the blocking pool.
struct FileAnswer {
  enum class Kind {
    content,
    not_modified,
    precondition_failed,
    unsatisfiable,
    missing,
    directory,
    failed
  };
  Kind kind = Kind::missing;
  int error = 0;  // for failed: the errno
  std::int64_t modified = 0;
  std::uint64_t size = 0;
  RangeChoice range;
  std::string bytes;  // for content: the bytes of `range`
};

FileAnswer with_kind(FileAnswer::Kind kind, int error = 0) {
  FileAnswer answer;
  answer.kind = kind;
  answer.error = error;
  return answer;
}

// A failed open or stat: names that lead nowhere are missing files; every other
// error (permission denied, I/O error, too many open files, a symlink loop ...) is
// the server's fault and is reported.
FileAnswer open_failure(int error) {
  if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG)
    return with_kind(FileAnswer::Kind::missing);
  return with_kind(FileAnswer::Kind::failed, error);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Blocking: opens `path`, answers the conditions from its metadata, and reads only
// the bytes that will be sent. Symbolic links are followed, wherever they point: what
// lies in the static directory is the operator's choice, and no request path can
// make a link or leave the directory by itself. O_NONBLOCK keeps a FIFO from holding
// a pool thread; anything but a regular file or a directory is then refused.
FileAnswer load_file(const std::string& path, const Conditions& conditions) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return open_failure(errno);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return open_failure(errno);
  if (S_ISDIR(status.st_mode)) return with_kind(FileAnswer::Kind::directory);
  if (!S_ISREG(status.st_mode)) return with_kind(FileAnswer::Kind::missing);

  FileAnswer answer;
  answer.modified = status.st_mtime;
  answer.size = static_cast<std::uint64_t>(status.st_size);
  switch (evaluate_preconditions(conditions.preconditions, answer.modified)) {
    case PreconditionOutcome::not_modified:
      answer.kind = FileAnswer::Kind::not_modified;
      return answer;
    case PreconditionOutcome::failed:
      answer.kind = FileAnswer::Kind::precondition_failed;
      return answer;
    case PreconditionOutcome::proceed:
      break;
  }
  if (conditions.range &&
      if_range_holds(conditions.preconditions.if_range, answer.modified, std::time(nullptr)))
    answer.range = choose_range(*conditions.range, answer.size);
  std::uint64_t offset = 0, length = answer.size;
  switch (answer.range.kind) {
    case RangeChoice::Kind::unsatisfiable:
      answer.kind = FileAnswer::Kind::unsatisfiable;
      return answer;
    case RangeChoice::Kind::partial:
      offset = answer.range.first;
      length = answer.range.length;
      break;
    case RangeChoice::Kind::whole:
      break;
  }

  try {
    answer.bytes.resize(length);
  } catch (const std::bad_alloc&) {
    return with_kind(FileAnswer::Kind::failed, ENOMEM);
  } catch (const std::length_error&) {
    return with_kind(FileAnswer::Kind::failed, ENOMEM);
  }
  std::uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd.get(), answer.bytes.data() + done, length - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return with_kind(FileAnswer::Kind::failed, errno);
    }
    if (n == 0) break;  // the file shrank since fstat: send what is there
    done += static_cast<std::uint64_t>(n);
  }
  answer.bytes.resize(done);
  if (answer.range.kind == RangeChoice::Kind::partial) {
    if (done == 0) {
      answer.kind = FileAnswer::Kind::unsatisfiable;
      return answer;
    }
    answer.range.length = done;
  }
  answer.kind = FileAnswer::Kind::content;
  return answer;
}

http::Response not_allowed() {
  http::Response response = http::empty_response(405);
  response.headers.push_back({"allow", "GET,HEAD"});
  return response;
}

// A directory named without a final "/": send the client to the name with one, so
// that relative links in its index.html resolve inside it.
http::Response directory_redirect(const http::Request& request) {
  std::string location(request.path());
  location += '/';
  if (std::size_t query = request.target.find('?'); query != std::string::npos)
    location += std::string_view(request.target).substr(query);
  http::Response response = http::empty_response(307);
  response.headers.push_back({"location", std::move(location)});
  return response;
}

http::Response read_failure(int error) {
  if (log::enabled(log::Level::error, LOG_TARGET)) {
    std::string text = sys::SysError::from_errno(error).text();
    log::write(log::Level::error, LOG_TARGET, "Failed to read file", {{"error", text}});
  }
  return http::empty_response(500);
}

http::Response file_response(FileAnswer& answer, std::string_view relative) {
  char date[29];
  http::format_http_date(static_cast<std::time_t>(answer.modified), date);
  const std::string modified(date, sizeof date);
  const std::string size = std::to_string(answer.size);
  http::Response response;
  switch (answer.kind) {
    case FileAnswer::Kind::not_modified:
      response = http::empty_response(304);
      response.headers.push_back({"last-modified", modified});
      return response;
    case FileAnswer::Kind::precondition_failed:
      return http::empty_response(412);
    case FileAnswer::Kind::unsatisfiable:
      response = http::empty_response(416);
      response.headers.push_back({"content-range", "bytes */" + size});
      return response;
    default:
      break;
  }
  const bool partial = answer.range.kind == RangeChoice::Kind::partial;
  response.status = partial ? 206 : 200;
  response.headers.push_back({"content-type", std::string(content_type_for(relative))});
  response.headers.push_back({"accept-ranges", "bytes"});
  response.headers.push_back({"last-modified", modified});
  if (partial) {
    const std::uint64_t last = answer.range.first + answer.range.length - 1;
    response.headers.push_back({"content-range", "bytes " + std::to_string(answer.range.first) +
                                                     "-" + std::to_string(last) + "/" + size});
  }
  response.body = std::move(answer.bytes);
  return response;
}

// Runs load_file on the blocking pool. The coroutine resumes on its own executor,
// which counts the job as outstanding work until then.
asio::awaitable<FileAnswer> load_on_pool(BlockingPool& pool, std::string path,
                                         Conditions conditions) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(FileAnswer)>(
      [&pool](auto handler, std::string path, Conditions conditions) {
        auto work = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
        // The pool's jobs are copyable functions; the handler is shared to fit, and
        // handed on whole, so that it ends on its own executor.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        pool.submit([shared = std::move(shared), work = std::move(work), path = std::move(path),
                     conditions = std::move(conditions)]() mutable {
          FileAnswer answer = load_file(path, conditions);
          asio::post(std::move(work),
                     [shared = std::move(shared), answer = std::move(answer)]() mutable {
                       std::move(*shared)(std::move(answer));
                     });
        });
      },
      asio::use_awaitable, std::move(path), std::move(conditions));
}

}  // namespace

StaticFiles::StaticFiles(std::string root_dir, BlockingPool& blocking_pool)
    : root_(root_dir.empty() ? std::string(".") : std::move(root_dir)), pool_(&blocking_pool) {}

asio::awaitable<http::Response> StaticFiles::serve(const http::Request& request,
                                                   std::string_view rest) const {
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") co_return not_allowed();

  std::optional<std::string> relative = resolve_static_path(rest);
  if (!relative) co_return http::empty_response(404);
  const bool wants_index = !rest.empty() && rest.back() == '/';
  const std::string path = relative->empty() ? root_ : root_ + "/" + *relative;

  Conditions conditions;
  conditions.preconditions = read_preconditions(request.headers);
  if (!head) {
    if (const std::string* range = http::find_header(request.headers, "range"))
      conditions.range = *range;
  }

  FileAnswer answer = co_await load_on_pool(*pool_, path, std::move(conditions));

  switch (answer.kind) {
    case FileAnswer::Kind::missing:
      co_return http::empty_response(404);
    case FileAnswer::Kind::directory:
      // index.html that is itself a directory is no index.
      co_return wants_index ? http::empty_response(404) : directory_redirect(request);
    case FileAnswer::Kind::failed:
      co_return read_failure(answer.error);
    default:
      co_return file_response(answer, *relative);
  }
}

}  // namespace quarn::static_files
