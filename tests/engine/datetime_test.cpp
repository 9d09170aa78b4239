// Local date-times: fields, text, the saved binary form, arithmetic, and the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/DateTime.h"

namespace {

using engine::Clock;
using engine::DateTime;

// Each text runs as a test of its own, so a failure names the date that broke.
class ValidTexts : public ::testing::TestWithParam<const char*> {};

// Fields -> text -> date -> fields agree.
TEST_P(ValidTexts, RoundTrip) {
    const std::string text = GetParam();
    const auto parsed = DateTime::parse(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->format(), text);
    // Rebuilding from whole seconds loses nothing here, because these texts carry no fraction.
    const DateTime rebuilt = DateTime::fromFields(parsed->year(), parsed->month(), parsed->day(),
                                                  parsed->hour(), parsed->minute(), parsed->second());
    EXPECT_EQ(rebuilt, *parsed);
    EXPECT_EQ(DateTime::fromBinary(parsed->toBinary()), *parsed);
}

// The edges are leap days, including 2000, which is divisible by 400; the epoch and the second
// before it, where the binary form turns negative; and the first and last moments of years 1 to
// 9999.
INSTANTIATE_TEST_SUITE_P(Texts, ValidTexts,
                         ::testing::Values("2026-03-14T09:26:53", "2024-02-29T23:59:59",
                                           "2000-02-29T00:00:00", "1970-01-01T00:00:00",
                                           "1969-12-31T23:59:59", "0001-01-01T00:00:00",
                                           "9999-12-31T23:59:59"));

class InvalidTexts : public ::testing::TestWithParam<const char*> {};

TEST_P(InvalidTexts, AreRejected) {
    EXPECT_FALSE(DateTime::parse(GetParam()).has_value()) << GetParam();
}

// 1900 is divisible by 100 but not by 400, so it has no 29 February. Hour 24 and second 60 are
// refused, not carried over. Texts such as "T 1:" and "T+1:" have the right length but a space or
// sign where a digit belongs, which a lenient number reader would accept.
INSTANTIATE_TEST_SUITE_P(Texts, InvalidTexts,
                         ::testing::Values(
                             // Dates that do not exist.
                             "2026-02-30T10:00:00", "2026-02-29T10:00:00", "1900-02-29T10:00:00",
                             "2026-04-31T10:00:00", "2026-13-01T10:00:00", "2026-00-10T10:00:00",
                             "2026-01-00T10:00:00", "2026-01-01T24:00:00", "2026-01-01T10:60:00",
                             "2026-01-01T10:00:60",
                             // Not the shape.
                             "", "garbage", "2026-01-01 10:00:00", "2026-01-01T10:00:00Z", "2026-01-01T10:00",
                             "2026-1-01T10:00:00", " 2026-01-01T10:00:00", "2026-01-01T 1:00:00",
                             "2026-01-01T+1:00:00", "+026-01-01T10:00:00", "2026-01-01T10:00:0x",
                             "2026/01/01T10:00:00"));

TEST(DateTime, FieldsAndFormatTokens) {
    // fromFields() takes whole seconds, so the fraction is added afterwards. A quarter is exact in
    // binary and must print as 250.
    const DateTime t = DateTime::fromFields(2026, 7, 4, 18, 5, 9).addSeconds(0.25);
    EXPECT_EQ(t.year(), 2026);
    EXPECT_EQ(t.month(), 7);
    EXPECT_EQ(t.day(), 4);
    EXPECT_EQ(t.hour(), 18);
    EXPECT_EQ(t.minute(), 5);
    EXPECT_EQ(t.second(), 9);
    EXPECT_EQ(t.format("dd/MM/yyyy HH:mm:ss.fff"), "04/07/2026 18:05:09.250");
}

class BinaryForms : public ::testing::TestWithParam<std::int64_t> {};

// The stored number must come back unchanged over the whole 64-bit range, with no clamping, even
// for values far outside the years that the text form covers.
TEST_P(BinaryForms, AreLossless) {
    const std::int64_t v = GetParam();
    EXPECT_EQ(DateTime::fromBinary(v).toBinary(), v);
}

// -86'400'000'001 is one microsecond more than a full day before the epoch, a day being
// 86'400'000'000 microseconds.
INSTANTIATE_TEST_SUITE_P(Values, BinaryForms,
                         ::testing::Values(0, 1, -1, 1'234'567, -86'400'000'001, 1'790'000'000'123'456,
                                           std::numeric_limits<std::int64_t>::max(),
                                           std::numeric_limits<std::int64_t>::min()));

// Negative counts must round down: -1 belongs to second -1 with 999999 microseconds left over,
// shown as .999. Plain integer division would give second 0 and read as 1970.
TEST(DateTime, BeforeTheEpochReadsAsTheDayBefore) {
    const DateTime t = DateTime::fromBinary(-1);  // one microsecond before 1970
    EXPECT_EQ(t.format("yyyy-MM-ddTHH:mm:ss.fff"), "1969-12-31T23:59:59.999");
    EXPECT_EQ(DateTime::fromFields(1969, 12, 31, 23, 59, 59).toBinary(), -1'000'000);
}

TEST(DateTime, AddMinutesAndSecondsSince) {
    const DateTime t = DateTime::fromFields(2026, 12, 31, 23, 30, 0);
    // 23:30 plus 45 minutes crosses day, month and year at once.
    EXPECT_EQ(t.addMinutes(45).format(), "2027-01-01T00:15:00");
    EXPECT_EQ(t.addMinutes(-90).format(), "2026-12-31T22:00:00");
    EXPECT_EQ(t.addMinutes(0.5).format(), "2026-12-31T23:30:30");
    EXPECT_DOUBLE_EQ(t.addMinutes(45).secondsSince(t), 2700);
    EXPECT_DOUBLE_EQ(t.secondsSince(t.addMinutes(45)), -2700);
    // One microsecond is the unit of the binary form, so even this step must not be lost in the
    // conversion from double.
    EXPECT_LT(t, t.addSeconds(0.000001));
}

TEST(Clock, AFixedClockMovesOnlyWhenAdvanced) {
    Clock clock;
    EXPECT_FALSE(clock.isFixed());
    const DateTime fixed = DateTime::fromFields(2026, 5, 1, 8, 0, 0);
    clock.set(fixed);
    EXPECT_TRUE(clock.isFixed());
    EXPECT_EQ(clock.now(), fixed);
    clock.advanceMinutes(90);
    EXPECT_EQ(clock.now().format(), "2026-05-01T09:30:00");
    clock.useRealTime();
    EXPECT_FALSE(clock.isFixed());
}

TEST(Clock, AdvancingARealClockFixesItAtItsReading) {
    Clock clock;
    // Fresh clocks give the real time on both sides of the call, since the tested clock stops
    // following it. The fixed reading must lie between the two, each moved by five minutes.
    const DateTime before = Clock().now();
    clock.advanceMinutes(5);
    const DateTime after = Clock().now();
    ASSERT_TRUE(clock.isFixed());
    EXPECT_GE(clock.now(), before.addMinutes(5));
    EXPECT_LE(clock.now(), after.addMinutes(5));
}

}  // namespace
