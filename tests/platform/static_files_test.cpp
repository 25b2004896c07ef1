/*
 * Checks static file serving from its parts up to whole requests. The first tests call the helpers
 * alone: the mapping of a URL path to a relative path, the content type, the preconditions and the
 * byte range. The fixture then builds a real directory tree and sends requests through
 * StaticFiles, which needs a blocking pool, with a fresh io_context run to its end for each
 * request. One file has a fixed modification time, so date headers can be compared exactly.
 */
#include "platform/static_files/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/static_files/blocking_pool.h"
#include "platform/static_files/byte_range.h"
#include "platform/static_files/preconditions.h"
#include "support/temp_dir.h"

namespace quarn::static_files {
namespace {

namespace asio = boost::asio;

TEST(ResolveStaticPath, MapsPathsInsideTheRoot) {
  struct Case {
    std::string_view rest;
    std::string_view relative;
  };
  // Empty segments and single dots are dropped, and a slash at the end asks for index.html. An
  // empty rest and /. both give an empty path, which stands for the root directory itself without
  // an index. Percent escapes are decoded once, so %25 gives a plain percent sign, and broken
  // escapes such as %zz stay as written. Dots are special only when they make up a whole segment,
  // so ... and ..a are ordinary names.
  const Case cases[] = {
      {"", ""},
      {"/", "index.html"},
      {"/app.css", "app.css"},
      {"/css/app.css", "css/app.css"},
      {"/sub/", "sub/index.html"},
      {"//css///app.css", "css/app.css"},
      {"/./css/./app.css", "css/app.css"},
      {"/%2e/app.css", "app.css"},
      {"/.", ""},
      {"/a%20b.txt", "a b.txt"},
      {"/caf%C3%A9.txt", "caf\xC3\xA9.txt"},
      {"/100%25.txt", "100%.txt"},
      {"/%zz%4", "%zz%4"},
      {"/...", "..."},
      {"/..a/b..", "..a/b.."},
      {"/.hidden", ".hidden"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> relative = resolve_static_path(c.rest);
    ASSERT_TRUE(relative.has_value()) << c.rest;
    EXPECT_EQ(*relative, c.relative) << c.rest;
  }
}

TEST(ResolveStaticPath, RefusesEveryWayOut) {
  // A double-dot segment is refused even where the path would stay inside the root, as in /css/..
  // here. The test applies to the decoded text, so %2e%2e fails like two dots. Decoded slashes,
  // backslashes, NUL bytes and invalid UTF-8 are refused wherever they stand. The last entry gives
  // its length because a NUL inside the literal would otherwise cut it to /a.
  const std::string_view refused[] = {
      "/..",
      "/../CMakeLists.txt",
      "/css/../../x",
      "/css/..",
      "/css/../",
      "/%2e%2e/x",
      "/%2E%2E/x",
      "/.%2e/x",
      "/%2e./x",
      "/..%2fx",
      "/..%2Fx",
      "/%2f..%2f..%2fetc%2fpasswd",
      "/css%2fapp.css",  // a decoded "/" gains nothing, not even a legal path
      "/..%5cx",
      "/..\\x",
      "/css\\app.css",
      "/%5c",
      "/app.css%00.png",
      "/%00",
      "/%c0%ae%c0%ae/x",  // overlong "."
      "/%c0%af",          // overlong "/"
      "/%e0%80%ae%e0%80%ae/x",
      "/%ff.css",
      std::string_view("/a\0b", 4),
  };
  for (std::string_view rest : refused) {
    EXPECT_FALSE(resolve_static_path(rest).has_value()) << rest;
  }
}

TEST(ContentType, ByExtension) {
  struct Case {
    std::string_view name;
    std::string_view type;
  };
  // The text after the last dot of the file name decides, in either letter case: app.js.map counts
  // as map, not js. A dot in a directory name does not count, so dir.css/README has no extension
  // and gets the general binary type, as do unknown extensions.
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.css", "text/css; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"mod.mjs", "text/javascript; charset=utf-8"},
      {"data.json", "application/json"},
      {"app.js.map", "application/json"},
      {"notes.txt", "text/plain; charset=utf-8"},
      {"logo.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"favicon.ico", "image/x-icon"},
      {"a.webp", "image/webp"},
      {"f.woff", "font/woff"},
      {"f.woff2", "font/woff2"},
      {"f.ttf", "font/ttf"},
      {"LOGO.PNG", "image/png"},
      {"sub/dir/app.CSS", "text/css; charset=utf-8"},
      {"archive.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"dir.css/README", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
}

TEST(Preconditions, EvaluatedInTheOrderOfRfc9110) {
  using Outcome = PreconditionOutcome;
  constexpr std::int64_t MODIFIED = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  // The three dates lie at the file's modification second, one second before it and one after, to
  // pin down which side of each comparison includes equality.
  const std::string at = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::string before = "Sun, 06 Nov 1994 08:49:36 GMT";
  const std::string after = "Sun, 06 Nov 1994 08:49:38 GMT";
  struct Case {
    std::string_view name;
    http::Headers headers;
    Outcome outcome;
  };
  // A date header that cannot be parsed, or that is sent twice, is ignored instead of failing the
  // request. Two If-Match lines count as one list, and a star within a list is no longer the lone
  // star that matches any file. If-Match also displaces If-Unmodified-Since: with a star it
  // proceeds although the date alone would fail.
  const Case cases[] = {
      {"none", {}, Outcome::proceed},
      {"if-match *", {{"If-Match", "*"}}, Outcome::proceed},
      // There is no entity tag, so no listed tag can match.
      {"if-match tag", {{"If-Match", "\"abc\""}}, Outcome::failed},
      {"if-match weak tag", {{"If-Match", "W/\"abc\", \"def\""}}, Outcome::failed},
      {"if-match in two lines", {{"if-match", "*"}, {"if-match", "\"a\""}}, Outcome::failed},
      {"if-match empty", {{"If-Match", ""}}, Outcome::proceed},
      {"if-unmodified-since at", {{"If-Unmodified-Since", at}}, Outcome::proceed},
      {"if-unmodified-since after", {{"If-Unmodified-Since", after}}, Outcome::proceed},
      {"if-unmodified-since before", {{"If-Unmodified-Since", before}}, Outcome::failed},
      {"if-unmodified-since not a date", {{"If-Unmodified-Since", "x"}}, Outcome::proceed},
      {"if-unmodified-since twice",
       {{"If-Unmodified-Since", before}, {"If-Unmodified-Since", before}},
       Outcome::proceed},
      {"if-match * overrides if-unmodified-since",
       {{"If-Match", "*"}, {"If-Unmodified-Since", before}},
       Outcome::proceed},
      {"if-none-match *", {{"If-None-Match", "*"}}, Outcome::not_modified},
      {"if-none-match tag", {{"If-None-Match", "\"abc\""}}, Outcome::proceed},
      {"if-modified-since at", {{"If-Modified-Since", at}}, Outcome::not_modified},
      {"if-modified-since after", {{"If-Modified-Since", after}}, Outcome::not_modified},
      {"if-modified-since before", {{"If-Modified-Since", before}}, Outcome::proceed},
      {"if-modified-since twice",
       {{"If-Modified-Since", at}, {"If-Modified-Since", at}},
       Outcome::proceed},
      // If-None-Match takes the place of If-Modified-Since, both ways.
      {"if-none-match tag overrides if-modified-since",
       {{"If-None-Match", "\"abc\""}, {"If-Modified-Since", at}},
       Outcome::proceed},
      {"if-none-match * with an old if-modified-since",
       {{"If-None-Match", "*"}, {"If-Modified-Since", before}},
       Outcome::not_modified},
      // A failed If-Match or If-Unmodified-Since comes before a 304.
      {"if-match before if-none-match",
       {{"If-Match", "\"abc\""}, {"If-None-Match", "*"}},
       Outcome::failed},
      {"if-unmodified-since before if-modified-since",
       {{"If-Unmodified-Since", before}, {"If-Modified-Since", at}},
       Outcome::failed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate_preconditions(read_preconditions(c.headers), MODIFIED), c.outcome) << c.name;
  }
}

TEST(Preconditions, IfRangeHoldsOnlyForTheExactStrongDate) {
  constexpr std::int64_t MODIFIED = 784111777;
  struct Case {
    // No value means the request had no If-Range, which holds; an empty string is a header that
    // matches nothing.
    std::optional<std::string> if_range;
    std::int64_t now;
    bool holds;
  };
  // The file's second must be over before its date counts: the same date holds at MODIFIED + 1 but
  // not at MODIFIED, because the file could change again within that second and keep its date. The
  // obsolete date form is accepted too, since the times are compared, not the texts.
  const Case cases[] = {
      {std::nullopt, MODIFIED, true},
      {"Sun, 06 Nov 1994 08:49:37 GMT", MODIFIED + 1, true},
      {"Sunday, 06-Nov-94 08:49:37 GMT", MODIFIED + 100, true},
      // Within the second of the change the date is no strong validator.
      {"Sun, 06 Nov 1994 08:49:37 GMT", MODIFIED, false},
      // Exact match only: neither earlier nor later dates.
      {"Sun, 06 Nov 1994 08:49:36 GMT", MODIFIED + 100, false},
      {"Sun, 06 Nov 1994 08:49:38 GMT", MODIFIED + 100, false},
      // No entity tag can match, weak or strong; nor can anything that is no date.
      {"\"abc\"", MODIFIED + 100, false},
      {"W/\"abc\"", MODIFIED + 100, false},
      {"", MODIFIED + 100, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(if_range_holds(c.if_range, MODIFIED, c.now), c.holds) << c.if_range.value_or("none");
  }
}

TEST(ChooseRange, SingleByteRanges) {
  using Kind = RangeChoice::Kind;
  struct Case {
    std::string_view header;
    std::uint64_t size;
    Kind kind;
    // These two matter for partial alone, so the other cases leave them at zero.
    std::uint64_t first = 0;
    std::uint64_t length = 0;
  };
  // Both ends of a range are inclusive, so 0-9 is ten bytes. An end past the file is cut back:
  // 95-500 of 100 bytes becomes 95 to 99, length 5. A suffix longer than the file selects all of
  // it, still as a partial answer. An empty file has no byte to select, so even 0- is
  // unsatisfiable. The start with twenty nines does not fit 64 bits and counts as invalid, which
  // means the whole file, not an unsatisfiable range.
  const Case cases[] = {
      {"bytes=0-9", 100, Kind::partial, 0, 10},
      {"bytes=0-0", 100, Kind::partial, 0, 1},
      {"bytes=90-", 100, Kind::partial, 90, 10},
      {"bytes=95-500", 100, Kind::partial, 95, 5},
      {"bytes=-10", 100, Kind::partial, 90, 10},
      {"bytes=-500", 100, Kind::partial, 0, 100},
      {"Bytes=1-2", 100, Kind::partial, 1, 2},
      {"bytes= 1-2 ", 100, Kind::partial, 1, 2},
      {"bytes=100-", 100, Kind::unsatisfiable},
      {"bytes=100-200", 100, Kind::unsatisfiable},
      {"bytes=-0", 100, Kind::unsatisfiable},
      {"bytes=0-", 0, Kind::unsatisfiable},
      {"bytes=-1", 0, Kind::unsatisfiable},
      // Ignored: another unit, several ranges, or no valid range at all.
      {"items=0-9", 100, Kind::whole},
      {"bytes=0-1,5-6", 100, Kind::whole},
      {"bytes=5-2", 100, Kind::whole},
      {"bytes=abc", 100, Kind::whole},
      {"bytes=-", 100, Kind::whole},
      {"bytes=1-2-3", 100, Kind::whole},
      {"bytes=+1-2", 100, Kind::whole},
      {"bytes=99999999999999999999-", 100, Kind::whole},
      {"bytes", 100, Kind::whole},
  };
  for (const Case& c : cases) {
    RangeChoice choice = choose_range(c.header, c.size);
    EXPECT_EQ(choice.kind, c.kind) << c.header;
    if (c.kind == Kind::partial) {
      EXPECT_EQ(choice.first, c.first) << c.header;
      EXPECT_EQ(choice.length, c.length) << c.header;
    }
  }
}

// The service over a temporary tree:
//   <tmp>/secret.txt          outside the root
//   <tmp>/static/             the root
//     index.html app.css data.bin empty.txt
//     sub/index.html  bare/  loop -> loop  outside.txt -> ../secret.txt  pipe (FIFO)
class StaticFilesServe : public ::testing::Test {
 protected:
  static constexpr std::int64_t MTIME = 784111777;
  static constexpr std::string_view MTIME_TEXT = "Sun, 06 Nov 1994 08:49:37 GMT";
  // These are 25 bytes, at offsets 0 to 24. The range tests depend on this: color stands at 7 to
  // 11, and the last three bytes at 22 to 24.
  static constexpr std::string_view CSS = "body { color: #123456; }\n";

  // Members are initialised in the order they are declared, so files_ receives a finished root_
  // and pool_. The directories are made afterwards, in the body, the root before what lies in it.
  StaticFilesServe() : root_(tmp_.file("static")), files_(root_, pool_) {
    ::mkdir(root_.c_str(), 0755);
    ::mkdir((root_ + "/sub").c_str(), 0755);
    ::mkdir((root_ + "/bare").c_str(), 0755);
    write(tmp_.file("secret.txt"), "secret");
    write(root_ + "/index.html", "<p>root</p>");
    write(root_ + "/sub/index.html", "<p>sub</p>");
    write(root_ + "/app.css", CSS);
    // The length is given because the content begins with a NUL byte, which would otherwise end
    // the literal at once.
    write(root_ + "/data.bin", std::string("\0\1\2", 3));
    write(root_ + "/empty.txt", "");
    ::symlink("loop", (root_ + "/loop").c_str());
    ::symlink("../secret.txt", (root_ + "/outside.txt").c_str());
    ::mkfifo((root_ + "/pipe").c_str(), 0644);
    // Sets access and modification time to a whole second. This has to come after the file is
    // written, since writing would set the time anew.
    const timespec times[2] = {{MTIME, 0}, {MTIME, 0}};
    ::utimensat(AT_FDCWD, (root_ + "/app.css").c_str(), times, 0);
  }

  static void write(const std::string& path, std::string_view content) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next step uses it.
    std::ofstream(path, std::ios::binary) << content;
  }

  // Sends one request through the service and waits for the answer. The target must begin with
  // /assets, whose seven characters are cut off to give rest; the bare /assets leaves rest empty.
  http::Response serve(std::string method, std::string target, http::Headers headers = {}) {
    http::Request request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.headers = std::move(headers);
    std::string_view path = request.path();
    std::string_view rest = path.substr(std::string_view("/assets").size());
    asio::io_context io;
    // The coroutine does its work inside io.run(), so request and the path that rest points into
    // must stay alive until that returns. Then get() hands over the response or rethrows what the
    // coroutine threw.
    auto answer = asio::co_spawn(io, files_.serve(request, rest), asio::use_future);
    io.run();
    return answer.get();
  }
  http::Response get(std::string target, http::Headers headers = {}) {
    return serve("GET", std::move(target), std::move(headers));
  }

  static std::string header(const http::Response& response, std::string_view name) {
    const std::string* value = http::find_header(response.headers, name);
    // The marker keeps a header that is absent apart from one that is present but empty.
    return value ? *value : "<none>";
  }

  test::TempDir tmp_;
  std::string root_;
  // With a single thread, one job that blocked would hold up every later file access of the test.
  // It is declared before files_ and after tmp_, so on destruction the service goes first, then
  // the pool, and the directory last.
  BlockingPool pool_{1};
  StaticFiles files_;
};

TEST_F(StaticFilesServe, ServesAFileWithTypeDateAndRanges) {
  http::Response response = get("/assets/app.css");
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.body, CSS);
  EXPECT_EQ(header(response, "content-type"), "text/css; charset=utf-8");
  EXPECT_EQ(header(response, "accept-ranges"), "bytes");
  EXPECT_EQ(header(response, "last-modified"), MTIME_TEXT);
  // A whole file is sent without content-range, which belongs to the 206 and 416 answers.
  EXPECT_EQ(header(response, "content-range"), "<none>");

  EXPECT_EQ(get("/assets/data.bin").body, std::string("\0\1\2", 3));
  EXPECT_EQ(header(get("/assets/data.bin"), "content-type"), "application/octet-stream");
  EXPECT_EQ(get("/assets/empty.txt").status, 200u);
  EXPECT_EQ(get("/assets/empty.txt").body, "");
  EXPECT_EQ(get("/assets/app.css?v=3").body, CSS);
}

TEST_F(StaticFilesServe, HeadAnswersLikeGetAndIgnoresRange) {
  http::Response response = serve("HEAD", "/assets/app.css", {{"range", "bytes=0-3"}});
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(header(response, "content-type"), "text/css; charset=utf-8");
  EXPECT_EQ(header(response, "last-modified"), MTIME_TEXT);
  // The body goes with the answer so that the connection can state GET's length.
  EXPECT_EQ(response.body, CSS);
}

TEST_F(StaticFilesServe, IfModifiedSince) {
  struct Case {
    std::string since;
    unsigned status;
  };
  // Equal or later dates mean the client's copy is current, whichever date form is used. A text
  // that is no date is ignored and the file is sent.
  const Case cases[] = {
      {std::string(MTIME_TEXT), 304},
      {"Sun, 06 Nov 1994 08:49:38 GMT", 304},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 304},
      {"Sun, 06 Nov 1994 08:49:36 GMT", 200},
      {"not a date", 200},
  };
  for (const Case& c : cases) {
    http::Response response = get("/assets/app.css", {{"If-Modified-Since", c.since}});
    EXPECT_EQ(response.status, c.status) << c.since;
    if (c.status == 304) {
      EXPECT_EQ(response.body, "") << c.since;
      EXPECT_EQ(header(response, "last-modified"), MTIME_TEXT);
    }
  }
  // Not modified wins over a range.
  EXPECT_EQ(get("/assets/app.css",
                {{"if-modified-since", std::string(MTIME_TEXT)}, {"range", "bytes=0-3"}})
                .status,
            304u);
}

TEST_F(StaticFilesServe, ByteRanges) {
  const std::string size = std::to_string(CSS.size());
  // Offsets 7 to 11 include both ends, so five bytes come back. The total after the slash is the
  // size of the file, not of the part.
  http::Response part = get("/assets/app.css", {{"Range", "bytes=7-11"}});
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.body, "color");
  EXPECT_EQ(header(part, "content-range"), "bytes 7-11/" + size);
  EXPECT_EQ(header(part, "content-type"), "text/css; charset=utf-8");
  EXPECT_EQ(header(part, "accept-ranges"), "bytes");

  http::Response tail = get("/assets/app.css", {{"range", "bytes=-3"}});
  EXPECT_EQ(tail.status, 206u);
  EXPECT_EQ(tail.body, " }\n");
  EXPECT_EQ(header(tail, "content-range"), "bytes 22-24/" + size);

  // Asks for byte 25, one past the last offset, 24. The 416 answer names the size behind a star,
  // from which a client can form a valid range.
  http::Response past_end = get("/assets/app.css", {{"range", "bytes=" + size + "-"}});
  EXPECT_EQ(past_end.status, 416u);
  EXPECT_EQ(past_end.body, "");
  EXPECT_EQ(header(past_end, "content-range"), "bytes */" + size);

  EXPECT_EQ(get("/assets/empty.txt", {{"range", "bytes=0-"}}).status, 416u);
  // A request for several ranges is answered with the whole file instead of a multipart body.
  EXPECT_EQ(get("/assets/app.css", {{"range", "bytes=0-1,4-5"}}).status, 200u);
}

TEST_F(StaticFilesServe, ConditionalRequests) {
  const std::string date(MTIME_TEXT);
  struct Case {
    std::string_view name;
    http::Headers headers;
    unsigned status;
    std::string_view body;
  };
  // An If-Range that does not match is no failure: it merely drops the range, so the whole file
  // comes with 200. A failed If-Match gives 412 with no body. The matching date counts as strong
  // because the file's time lies decades before the clock. Where the preconditions pass, the range
  // still applies, as with the If-Match star.
  const Case cases[] = {
      {"if-range matches", {{"range", "bytes=7-11"}, {"if-range", date}}, 206, "color"},
      {"if-range older",
       {{"range", "bytes=7-11"}, {"if-range", "Sun, 06 Nov 1994 08:49:36 GMT"}},
       200,
       CSS},
      {"if-range entity tag", {{"range", "bytes=7-11"}, {"if-range", "\"x\""}}, 200, CSS},
      {"if-range without range", {{"if-range", "\"x\""}}, 200, CSS},
      {"if-match tag", {{"if-match", "\"x\""}}, 412, ""},
      {"if-match *", {{"if-match", "*"}, {"range", "bytes=7-11"}}, 206, "color"},
      {"if-unmodified-since older",
       {{"if-unmodified-since", "Sat, 05 Nov 1994 00:00:00 GMT"}},
       412,
       ""},
      {"if-none-match *", {{"if-none-match", "*"}}, 304, ""},
      {"if-none-match tag beats if-modified-since",
       {{"if-none-match", "\"x\""}, {"if-modified-since", date}},
       200,
       CSS},
  };
  for (const Case& c : cases) {
    http::Response response = get("/assets/app.css", c.headers);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.body, c.body) << c.name;
  }
  // Preconditions do not turn a missing file into anything but 404.
  EXPECT_EQ(get("/assets/missing.js", {{"if-match", "\"x\""}}).status, 404u);
  EXPECT_EQ(get("/assets/missing.js", {{"if-none-match", "*"}}).status, 404u);
}

TEST_F(StaticFilesServe, DirectoriesAndIndexFiles) {
  http::Response root = get("/assets/");
  EXPECT_EQ(root.status, 200u);
  EXPECT_EQ(root.body, "<p>root</p>");
  EXPECT_EQ(header(root, "content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(get("/assets/sub/").body, "<p>sub</p>");
  EXPECT_EQ(get("/assets/sub/index.html").body, "<p>sub</p>");

  // Without the slash at its end, relative links in the index page would resolve against the
  // parent, so the client is sent to the directory's own address. The query string moves along,
  // placed after the added slash.
  http::Response bare_root = get("/assets");
  EXPECT_EQ(bare_root.status, 307u);
  EXPECT_EQ(header(bare_root, "location"), "/assets/");
  http::Response bare_sub = get("/assets/sub?x=1");
  EXPECT_EQ(bare_sub.status, 307u);
  EXPECT_EQ(header(bare_sub, "location"), "/assets/sub/?x=1");

  // The directory exists but has no index.html; the answer is a plain 404, not a listing of its
  // content.
  http::Response no_index = get("/assets/bare/");
  EXPECT_EQ(no_index.status, 404u);
  EXPECT_EQ(no_index.body, "");
}

TEST_F(StaticFilesServe, NotFoundWithAnEmptyBody) {
  // The name of 5000 letters is longer than Linux allows, and the file system's error for that
  // counts as not found instead of a server error. The same goes for using app.css as if it were a
  // directory.
  const std::string targets[] = {
      "/assets/missing.js",
      "/assets/app.css/",
      "/assets/app.css/x",
      "/assets/pipe",  // not a regular file; must not hang a pool thread either
      "/assets/" + std::string(5000, 'a'),
      // Traversal tricks that would reach <tmp>/secret.txt if they worked.
      "/assets/../secret.txt",
      "/assets/%2e%2e/secret.txt",
      "/assets/.%2E/secret.txt",
      "/assets/..%2fsecret.txt",
      "/assets/sub/..%2f..%2fsecret.txt",
      "/assets/..%5csecret.txt",
      "/assets/%c0%ae%c0%ae/secret.txt",
      "/assets/app.css%00",
  };
  for (const std::string& target : targets) {
    http::Response response = get(target);
    EXPECT_EQ(response.status, 404u) << target;
    EXPECT_EQ(response.body, "") << target;
    // Refused paths and missing files give the same bare answer, so the response does not tell
    // which of the two happened.
    EXPECT_TRUE(response.headers.empty()) << target;
  }
}

TEST_F(StaticFilesServe, SymlinksInsideTheRootAreFollowed) {
  // The link lies under the root but its target lies beside it. Only the requested path is checked
  // for ways out; a link found on disk is followed wherever it leads, so placing one in the root
  // publishes its target.
  http::Response response = get("/assets/outside.txt");
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.body, "secret");
}

TEST_F(StaticFilesServe, OtherMethodsAre405) {
  // Method names are compared with case, so a lowercase get is refused like any other method.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get"}) {
    http::Response response = serve(method, "/assets/app.css");
    EXPECT_EQ(response.status, 405u) << method;
    EXPECT_EQ(header(response, "allow"), "GET,HEAD") << method;
    EXPECT_EQ(response.body, "") << method;
  }
  // The method is judged before the file is looked up, so a missing file gives 405 here and not
  // 404.
  EXPECT_EQ(serve("POST", "/assets/missing").status, 405u);
}

TEST_F(StaticFilesServe, ReadFailureIs500AndLogged) {
  ::testing::internal::CaptureStdout();
  // The link points to itself, so opening it fails with an error that does not mean missing; on
  // Linux this is number 40. Such errors become a 500 and a log line. Capture has to start before
  // the request and end before the expectations, so that it holds just the output of this one
  // request.
  http::Response response = get("/assets/loop");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(response.status, 500u);
  EXPECT_EQ(response.body, "");
  EXPECT_NE(out.find("ERROR"), std::string::npos) << out;
  EXPECT_NE(out.find(LOG_TARGET), std::string::npos) << out;
  EXPECT_NE(out.find("Failed to read file error=Too many levels of symbolic links (os error 40)"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace quarn::static_files
