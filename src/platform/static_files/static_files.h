// The static-file service: answers GET and HEAD for every file below one directory,
// with a content type by extension, last-modified and the conditional requests on it,
// single byte ranges and the "index.html" of a directory named with a final "/". A StaticFiles is
// immutable after construction and may serve from any number of threads at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "platform/http/message.h"
#include "platform/static_files/blocking_pool.h"
#include "platform/static_files/content_type.h"
#include "platform/static_files/static_path.h"

namespace quarn::static_files {

// The log target of the service's own event, "Failed to read file".
inline constexpr std::string_view LOG_TARGET = "quarn::static_files";

class StaticFiles {
 public:
  // Serves the files below `root_dir` ("" means the working directory). File opens
  // and reads run on `blocking_pool`, which must outlive every serve() in flight.
  StaticFiles(std::string root_dir, BlockingPool& blocking_pool);

  // `rest` is the request path below the mount point: "" or "/...", not yet
  // percent-decoded, without the query. Always yields a response:
  //  - 405 with `allow: GET,HEAD` for any other method;
  //  - 404 with an empty body for a refused path, a missing file, a directory
  //    asked for with a final "/" and no index.html in it, or a file that is not a
  //    regular file;
  //  - 307 to the same path with "/" appended for a directory named without one;
  //  - 412 or 304 when a precondition says so (evaluate_preconditions);
  //  - 206 with `content-range` for one satisfiable byte range (GET only, and only
  //    when `if-range`, if sent, holds), 416 with `content-range: bytes */SIZE` for
  //    an unsatisfiable one;
  //  - 500 with an empty body, logged, when the file exists but cannot be read;
  //  - else 200 with the whole file.
  // HEAD gets the answer GET would get without a `range` header, body included: the
  // connection leaves the body out on the wire, as for every HEAD answer, so that
  // content-length stays GET's.
  boost::asio::awaitable<http::Response> serve(const http::Request& request,
                                               std::string_view rest) const;

 private:
  std::string root_;
  BlockingPool* pool_;
};

}  // namespace quarn::static_files
