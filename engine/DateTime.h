#pragma once
// Date-time facility: local wall-clock date and time.
//
// A DateTime is a local date and time with microsecond resolution, held as microseconds since
// 1970-01-01T00:00:00 of the local wall clock (no time zone inside). That count is also its
// lossless signed 64-bit form (toBinary/fromBinary), which is what the saved state keeps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Services.h"

namespace engine {

class DateTime {
  public:
    DateTime() = default;
    static DateTime fromBinary(std::int64_t binary) { return DateTime(binary); }
    static DateTime fromFields(int year, int month, int day, int hour, int minute, int second);
    // Parses "yyyy-MM-ddTHH:mm:ss"; nothing when the text is not such a date.
    static std::optional<DateTime> parse(std::string_view text);

    std::int64_t toBinary() const { return micros_; }
    DateTime addMinutes(double minutes) const;
    DateTime addSeconds(double seconds) const;
    // this - other, in seconds.
    double secondsSince(DateTime other) const { return static_cast<double>(micros_ - other.micros_) / 1e6; }
    // Formats with the tokens yyyy, MM, dd, HH, mm, ss, fff; other characters stand as they are.
    std::string format(std::string_view pattern = "yyyy-MM-ddTHH:mm:ss") const;

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;

    auto operator<=>(const DateTime&) const = default;

  private:
    explicit DateTime(std::int64_t micros) : micros_(micros) {}
    std::int64_t micros_ = 0;
};

// The clock behind "now". Real by default; tests and the automation driver fix it and move it.
class Clock {
  public:
    DateTime now() const;
    void set(DateTime fixed) { fixed_ = fixed; }
    // Moves a fixed clock; a real clock is first fixed at its current reading.
    void advanceMinutes(double minutes);
    void useRealTime() { fixed_.reset(); }
    bool isFixed() const { return fixed_.has_value(); }
    // A fixed clock that moves on by each frame's real time (the headless program, where time moves
    // only through frames). The engine advances it; a real clock is not affected.
    void setFollowsFrames(bool follows) { followsFrames_ = follows; }
    bool followsFrames() const { return followsFrames_ && fixed_.has_value(); }
    void advanceSeconds(double seconds) {
        if (fixed_) fixed_ = fixed_->addSeconds(seconds);
    }

  private:
    std::optional<DateTime> fixed_;
    bool followsFrames_ = false;
};

// Without a clock set, the engine's own one.
template <>
struct ServiceDefault<Clock> {
    static std::shared_ptr<Clock> make() { return std::make_shared<Clock>(); }
};

}  // namespace engine
