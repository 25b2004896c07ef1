/*
 * Checks the error, quoting, UTF-8, percent-decoding and path helpers of platform/sys by comparing
 * results with literal tables. A test walks its table with EXPECT, so a failing row is reported
 * and the later rows still run. The tests share no state and can run in any order. Expected
 * strings are exact bytes, so a changed escape, digit case or separator fails a row.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/sys/path.h"
#include "platform/sys/percent_decode.h"
#include "platform/sys/quoted.h"
#include "platform/sys/sys_error.h"
#include "platform/sys/utf8.h"

namespace quarn::sys {
namespace {

TEST(SysError, TextAndDiagnosticForm) {
  struct Case {
    SysError error;
    std::string text;
    std::string diagnostic;
  };
  // The literal numbers are Linux errno values. Only errors made from an errno carry the "(os
  // error N)" suffix; a custom error's text is its message alone. EMFILE shows that a code without
  // a kind of its own still keeps its number and message. The last row has the message raw in
  // text() but escaped in diagnostic().
  const Case cases[] = {
      {SysError::from_errno(EACCES), "Permission denied (os error 13)",
       "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }"},
      {SysError::from_errno(EEXIST), "File exists (os error 17)",
       "Os { code: 17, kind: AlreadyExists, message: \"File exists\" }"},
      {SysError::from_errno(EADDRINUSE), "Address already in use (os error 98)",
       "Os { code: 98, kind: AddrInUse, message: \"Address already in use\" }"},
      {SysError::from_errno(EMFILE), "Too many open files (os error 24)",
       "Os { code: 24, kind: Uncategorized, message: \"Too many open files\" }"},
      {SysError::custom("InvalidInput", "path must be shorter than SUN_LEN"),
       "path must be shorter than SUN_LEN",
       "Custom { kind: InvalidInput, error: \"path must be shorter than SUN_LEN\" }"},
      {SysError::custom("InvalidData", "say \"hi\"\n"), "say \"hi\"\n",
       "Custom { kind: InvalidData, error: \"say \\\"hi\\\"\\n\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
  }
}

TEST(SysError, ErrnoKinds) {
  // Kinds are not unique per code: EPERM here and EACCES in the test above both give
  // PermissionDenied. The last row is a number outside the known codes, which must fall back
  // instead of failing.
  const std::pair<int, std::string_view> cases[] = {
      {ENOENT, "NotFound"},
      {EPERM, "PermissionDenied"},
      {ECONNREFUSED, "ConnectionRefused"},
      {ECONNRESET, "ConnectionReset"},
      {EPIPE, "BrokenPipe"},
      {EAGAIN, "WouldBlock"},
      {ENOTDIR, "NotADirectory"},
      {ENOSPC, "StorageFull"},
      {EROFS, "ReadOnlyFilesystem"},
      {ENAMETOOLONG, "InvalidFilename"},
      {ETIMEDOUT, "TimedOut"},
      {0x7fff, "Uncategorized"},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(errno_kind(code), kind) << code;
  // 0x7fff is 32767, printed in decimal.
  EXPECT_EQ(errno_description(0x7fff), "Unknown error 32767");
}

TEST(Quoted, EscapesAndInvalidBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"/run/q/ui.sock", "\"/run/q/ui.sock\""},
      {"a\\b\"c", "\"a\\\\b\\\"c\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"it's", "\"it's\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xC2\x85\xC2\xA0\xE2\x80\x8B\xEF\xBB\xBF", "\"\\u{85}\\u{a0}\\u{200b}\\u{feff}\""},
      {"/tmp/\xFF\xFEx", "\"/tmp/\\xFF\\xFEx\""},
      {"\xE2\x82", "\"\\xE2\\x82\""},           // a sequence that breaks off
      {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},  // an encoded surrogate
      {"\xC0\xAF", "\"\\xC0\\xAF\""},           // an overlong form
  };
  // The sys:: qualifier turns off argument-dependent lookup, which for a std::string could also
  // find std::quoted.
  for (const auto& [in, out] : cases) EXPECT_EQ(sys::quoted(in), out) << in;
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  // One replacement stands for the longest prefix that could still start a valid sequence: F1 80
  // 80 gives one, but ED A0 80 gives three because A0 can't follow ED. Letters after a hex escape
  // are spelled as \x62 and the like, since a plain "b" would be read as another hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"plain /path", "plain /path"},
      {"\xC3\xA9", "\xC3\xA9"},
      // The Unicode standard's example of maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"\xE0\x80", fffd + fffd},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"\xF0\x9F\x98", fffd},
      {"x\xFF", "x" + fffd},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_lossy(in), out) << in;
    // Valid input comes back unchanged and invalid input always changes, so the same table also
    // gives the expected validity.
    EXPECT_EQ(valid_utf8(in), in == out) << in;
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
  // Blanks between other characters stay, and text made only of blanks becomes empty.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  PING \r\n", "PING"},
      {"a \n b", "a \n b"},
      {"\xE3\x80\x80x\xE2\x80\xA8\xC2\x85\xC2\xA0", "x"},          // U+3000, U+2028, U+0085, U+00A0
      {"\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9Fy", "y"},  // U+1680, U+200A, U+202F, U+205F
      {"\xE2\x80\x8Bz\xE2\x80\x8B", "\xE2\x80\x8Bz\xE2\x80\x8B"},  // U+200B is not White_Space
      {"\xEF\xBB\xBFz", "\xEF\xBB\xBFz"},                          // nor is U+FEFF
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_whitespace(in), out) << in;
}

// Lenient: a "%" without two hex digits stays; "+" is a blank only in form bodies.
TEST(PercentDecode, EscapesPlusAndBrokenEscapes) {
  struct Case {
    std::string text;
    bool plus_as_space;
    std::string decoded;
  };
  // A broken escape keeps its "%" and scanning resumes at the next character: in "%%41" the first
  // "%" stays and "%41" becomes "A". Decoded output is not looked at again, so "%2B" gives "+"
  // even when a literal "+" turns into a blank.
  const Case cases[] = {
      {"a%2Fb%2fc", false, "a/b/c"},
      {"%41%4a%4A", false, "AJJ"},
      {"%00%FF", false, std::string("\0\xFF", 2)},
      {"100%", false, "100%"},
      {"%4", false, "%4"},
      {"%G1%1G%%41", false, "%G1%1G%A"},
      {"a+b%2B", false, "a+b+"},
      {"a+b%2B", true, "a b+"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(percent_decode(c.text, c.plus_as_space), c.decoded) << c.text;
}

TEST(Path, Parent) {
  // No parent (nullopt) differs from an empty parent: "/" has none, while "ui.sock" has "".
  // Trailing slashes and "." components are ignored, so "a/b/." gives "a", but a "." inside the
  // remaining parent is kept, as in "a/./b". ".." counts as an ordinary component and is never
  // resolved.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"/.", std::nullopt},
      {"/ui.sock", "/"},
      {"/run/q/ui.sock", "/run/q"},
      {"ui.sock", ""},
      {"./ui.sock", "."},
      {"a//b.sock", "a"},
      {"run/", ""},
      {"/home/u/", "/home"},
      {"~", ""},
      {".", ""},
      {"./", ""},
      {"..", ""},
      {"/..", "/"},
      {"a/../b", "a/.."},
      {"a/./b", "a"},
      {"a/b/.", "a"},
      {"a/./b/c", "a/./b"},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(path_parent(path), parent) << path;
}

TEST(Path, FileName) {
  // A trailing slash does not hide the name, but a path ending in ".." has none, although
  // path_parent accepts ".." as a component.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/usr/bin/quarn_redis_ui", "quarn_redis_ui"},
      {"quarn_redis_ui", "quarn_redis_ui"},
      {"./bin/q/", "q"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"bin/..", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(path_file_name(path), name) << path;
}

TEST(Path, Join) {
  struct Case {
    std::string base, rest, joined;
  };
  // An absolute second part replaces the base. An empty one still adds the separator, giving
  // "/home/u/", while an empty base adds none. The result is not normalized, so "." stays in
  // "./x".
  const Case cases[] = {
      {"/home/u", "quarn/x.sock", "/home/u/quarn/x.sock"},
      {"/home/u/", "x", "/home/u/x"},
      {"/", "x", "/x"},
      {"", "x", "x"},
      {"/home/u", "", "/home/u/"},
      {"/home/u", "/run/x", "/run/x"},
      {".", "x", "./x"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_join(c.base, c.rest), c.joined) << c.base;
}

}  // namespace
}  // namespace quarn::sys
