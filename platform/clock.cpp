// The DOS date and time: the host clock, or a moment fixed by VOK_DATE.
#include <chrono>
#include <ctime>
#include <optional>

#include "platform/dos.h"
#include "platform/internal/machine.h"

namespace {

// Supplies the DOS date and time, either from the host's local clock or from one fixed moment.
// SetFixed parses its text and keeps the result in a process-wide optional. GetDate and GetTime
// look there first and ask the host only when it is empty. A fixed moment stands still: repeated
// calls return the same values until SetFixed is called again.
struct Moment {
  dos::Date date;
  dos::Time time;
};

std::optional<Moment>& Fixed() {
  static std::optional<Moment> fixed;
  return fixed;
}

// Day of the week, 0 = Sunday, as DOS counts (Sakamoto's method).
int DayOfWeek(int year, int month, int day) {
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the year before, so that the leap day comes last.
  // 2024-02-29 uses year 2023: 2023 + 505 - 20 + 5 + 3 + 29 = 2545, and 2545 % 7 = 4, a Thursday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// The month indexes the table, so callers must have checked that it is 1..12.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads the digits text[from, from + count); -1 when one is no digit.
int Digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<Moment> ParseMoment(std::string_view text) {
  // The form is YYYY-MM-DDTHH:MM:SS. The length is tested first, which keeps the fixed positions
  // here and below inside the text.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  Moment m;
  m.date.year = Digits(text, 0, 4);
  m.date.month = Digits(text, 5, 2);
  m.date.day = Digits(text, 8, 2);
  m.time.hour = Digits(text, 11, 2);
  m.time.minute = Digits(text, 14, 2);
  m.time.second = Digits(text, 17, 2);
  // A field with a non-digit is -1 and falls below its lower bound. The month is tested before
  // DaysInMonth uses it as an index, so keep this order.
  if (m.date.year < 1980 || m.date.year > 2099 || m.date.month < 1 || m.date.month > 12 ||
      m.date.day < 1 || m.date.day > DaysInMonth(m.date.year, m.date.month) || m.time.hour < 0 ||
      m.time.hour > 23 || m.time.minute < 0 || m.time.minute > 59 || m.time.second < 0 ||
      m.time.second > 59) {
    return std::nullopt;
  }
  m.date.dayOfWeek = DayOfWeek(m.date.year, m.date.month, m.date.day);
  return m;
}

Moment HostMoment() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceEpoch = now.time_since_epoch();
  // Evaluated from left to right: 1234567 ms leaves 567, which gives 56 hundredths.
  const auto hundredths =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000 / 10;
  Moment m;
  m.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
  m.time = {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(hundredths)};
  return m;
}

}  // namespace

namespace dos_clock {

bool SetFixed(std::string_view moment) {
  // Text that does not parse also drops an earlier fixed moment, so the host clock applies after a
  // false result.
  Fixed() = moment.empty() ? std::nullopt : ParseMoment(moment);
  return moment.empty() || Fixed().has_value();
}

}  // namespace dos_clock

namespace dos {

Date GetDate() {
  return Fixed() ? Fixed()->date : HostMoment().date;
}
Time GetTime() {
  return Fixed() ? Fixed()->time : HostMoment().time;
}

}  // namespace dos
