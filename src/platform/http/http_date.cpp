/*
 * Converts between epoch seconds and the text of HTTP dates. Writing splits the time with gmtime_r
 * and takes the English names from the tables here, so the locale has no influence. Reading tries
 * three layouts in turn, each with a fresh Scanner over the whole text; the first one matched to
 * its end decides, and to_seconds then refuses impossible dates and does the arithmetic. The
 * weekday must be a known name but is not compared with the date.
 */
#include "platform/http/http_date.h"

#include <array>
#include <cstdio>

namespace quarn::http {

namespace {

constexpr std::array<std::string_view, 7> DAYS = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> LONG_DAYS = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // January and February count as the last months of the previous year, which puts a leap day at
  // the year's end, where it shifts no other month.
  year -= month <= 2;
  // Division truncates toward zero, so negative years are moved down first: -1 gives era -1 and
  // year_of_era 399, never a negative remainder.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Months are numbered from March as 0, and (153 * m + 2) / 5 is the days before month m: April
  // gives 155 / 5 = 31.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and the epoch. 1970-01-01
  // has era 4 and day_of_era 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned DAYS_IN[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : DAYS_IN[month - 1];
}

// A cursor over the text; every reader consumes exactly what it matched or fails.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // A mismatch consumes nothing, which lets name() try one entry after another at the same
  // position.
  bool literal(std::string_view expected) {
    if (!text_.starts_with(expected)) return false;
    text_.remove_prefix(expected.size());
    return true;
  }
  // Exactly `width` decimal digits; a leading blank stands for a zero when allowed.
  bool number(int width, unsigned& value, bool blank_padded = false) {
    if (text_.size() < static_cast<std::size_t>(width)) return false;
    value = 0;
    for (int i = 0; i < width; ++i) {
      char c = text_[i];
      // Only the first place may be blank: " 6" reads as 6, while two blanks fail at the second.
      if (c == ' ' && blank_padded && i == 0 && width > 1) continue;
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    text_.remove_prefix(width);
    return true;
  }
  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, unsigned* index = nullptr) {
    // The first match wins, which is sound because no name in a table is the beginning of another.
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        if (index) *index = static_cast<unsigned>(i);
        return true;
      }
    }
    return false;
  }
  bool time(unsigned& hour, unsigned& minute, unsigned& second) {
    return number(2, hour) && literal(":") && number(2, minute) && literal(":") &&
           number(2, second);
  }
  bool done() const { return text_.empty(); }

 private:
  std::string_view text_;
};

std::optional<std::int64_t> to_seconds(std::int64_t year, unsigned month, unsigned day,
                                       unsigned hour, unsigned minute, unsigned second) {
  // The month is tested first because days_in_month uses it as an array index.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  // 60 is a leap second.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // A leap second runs into the next minute: 08:49:60 gives the same value as 08:50:00.
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

void format_http_date(std::time_t time, char (&out)[29]) {
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[40];
  // Goes through a larger local buffer because snprintf also writes a terminating zero, for which
  // `out` has no room.
  std::snprintf(text, sizeof text, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT",
                DAYS[tm.tm_wday].data(), tm.tm_mday, MONTHS[tm.tm_mon].data(), tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  for (int i = 0; i < 29; ++i) out[i] = text[i];
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  unsigned day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    Scanner s(text);
    // A failed attempt may leave some of the shared variables changed; that is harmless, as each
    // layout sets every field it uses before it can succeed. "Sunday, ..." stops here at the
    // comma, since "Sun" leaves "day".
    if (s.name(DAYS) && s.literal(", ") && s.number(2, day) && s.literal(" ") &&
        s.name(MONTHS, &month) && s.literal(" ") && s.number(4, year) && s.literal(" ") &&
        s.time(hour, minute, second) && s.literal(" GMT") && s.done())
      return to_seconds(year, month + 1, day, hour, minute, second);
  }
  {
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    Scanner s(text);
    if (s.name(LONG_DAYS) && s.literal(", ") && s.number(2, day) && s.literal("-") &&
        s.name(MONTHS, &month) && s.literal("-") && s.number(2, year) && s.literal(" ") &&
        s.time(hour, minute, second) && s.literal(" GMT") && s.done())
      return to_seconds(year < 70 ? 2000 + year : 1900 + year, month + 1, day, hour, minute,
                        second);
  }
  {
    // asctime: "Sun Nov  6 08:49:37 1994"
    Scanner s(text);
    if (s.name(DAYS) && s.literal(" ") && s.name(MONTHS, &month) && s.literal(" ") &&
        s.number(2, day, true) && s.literal(" ") && s.time(hour, minute, second) &&
        s.literal(" ") && s.number(4, year) && s.done())
      return to_seconds(year, month + 1, day, hour, minute, second);
  }
  return std::nullopt;
}

}  // namespace quarn::http
