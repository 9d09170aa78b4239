/*
 * Converts between a count of local-time microseconds since 1970 and calendar fields, and reads
 * the clock. Building a date turns the fields into days and adds the time of day; reading a field
 * floors the count to whole days and converts back. Parsing and the real-time reading both end in
 * the same field conversion, while a fixed clock returns its stored value.
 */
#include "engine/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace engine {

namespace {
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Days from 1970-01-01 for a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years run from March here, which puts the leap day at the end of the year; January and
    // February count to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 March gives 0 and 1 April gives (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the March-based year is 1969, era 4 and doe 135080, so 4 * 146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t y;
    unsigned m, d;
};
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Integer division rounds towards zero; the correction rounds down, so one microsecond before
    // 1970 falls on day -1, 31 December 1969, and not on day 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
}  // namespace

DateTime DateTime::fromFields(int year, int month, int day, int hour, int minute, int second) {
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return DateTime(days * kMicrosPerDay +
                    (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * kMicrosPerSecond);
}

std::optional<DateTime> DateTime::parse(std::string_view text) {
    // Exactly this shape, digit for digit: no signs, spaces, missing zeros or trailing characters.
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != kShape.size()) return {};
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return {};
    }
    auto number = [text](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    const int y = number(0, 4), mo = number(5, 2), d = number(8, 2);
    const int h = number(11, 2), mi = number(14, 2), s = number(17, 2);
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return {};
    // fromFields lets an excess day run on into the next month, so 31 April becomes 1 May and
    // comes back with day 1.
    DateTime result = fromFields(y, mo, d, h, mi, s);
    if (result.day() != d) return {};  // 31 April, 29 February of a common year and the like
    return result;
}

DateTime DateTime::addMinutes(double minutes) const {
    return addSeconds(minutes * 60.0);
}
DateTime DateTime::addSeconds(double seconds) const {
    return DateTime(micros_ + static_cast<std::int64_t>(std::llround(seconds * 1e6)));
}

int DateTime::year() const {
    return static_cast<int>(civilFromDays(floorDiv(micros_, kMicrosPerDay)).y);
}
int DateTime::month() const {
    return static_cast<int>(civilFromDays(floorDiv(micros_, kMicrosPerDay)).m);
}
int DateTime::day() const {
    return static_cast<int>(civilFromDays(floorDiv(micros_, kMicrosPerDay)).d);
}
int DateTime::hour() const {
    // What is left after taking off the floored day is never negative, so times before 1970 also
    // give hours 0 to 23.
    return static_cast<int>((micros_ - floorDiv(micros_, kMicrosPerDay) * kMicrosPerDay) /
                            (3600 * kMicrosPerSecond));
}
int DateTime::minute() const {
    return static_cast<int>((micros_ - floorDiv(micros_, kMicrosPerDay) * kMicrosPerDay) /
                            (60 * kMicrosPerSecond) % 60);
}
int DateTime::second() const {
    return static_cast<int>((micros_ - floorDiv(micros_, kMicrosPerDay) * kMicrosPerDay) / kMicrosPerSecond %
                            60);
}

std::string DateTime::format(std::string_view pattern) const {
    std::string out;
    // Milliseconds, cut off rather than rounded: 999,999 microseconds print as 999 and never carry
    // into the second.
    const auto fraction =
        static_cast<int>((micros_ - floorDiv(micros_, kMicrosPerSecond) * kMicrosPerSecond) / 1000);
    auto put = [&out](int value, int width) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", width, value);
        out += buf;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        // substr shortens the piece at the end of the pattern, so a token cut off there does not
        // match and is copied as text.
        auto starts = [&](std::string_view token) { return pattern.substr(i, token.size()) == token; };
        if (starts("yyyy"))
            put(year(), 4), i += 4;
        else if (starts("MM"))
            put(month(), 2), i += 2;
        else if (starts("dd"))
            put(day(), 2), i += 2;
        else if (starts("HH"))
            put(hour(), 2), i += 2;
        else if (starts("mm"))
            put(minute(), 2), i += 2;
        else if (starts("ss"))
            put(second(), 2), i += 2;
        else if (starts("fff"))
            put(fraction, 3), i += 3;
        else
            out += pattern[i++];
    }
    return out;
}

DateTime Clock::now() const {
    if (fixed_) return *fixed_;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    // The system count is in UTC; localtime_r turns its whole seconds into local fields, and the
    // fraction it cannot hold is added back below.
    const std::time_t seconds = static_cast<std::time_t>(floorDiv(micros, kMicrosPerSecond));
    std::tm local{};
    localtime_r(&seconds, &local);
    return DateTime::fromFields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                local.tm_min, local.tm_sec)
        .addSeconds(static_cast<double>(micros % kMicrosPerSecond) / 1e6);
}

void Clock::advanceMinutes(double minutes) {
    // now() gives the fixed time or the real reading, so storing the result also fixes a real
    // clock.
    fixed_ = now().addMinutes(minutes);
}

}  // namespace engine
