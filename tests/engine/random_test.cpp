// The seeded source of chance and its queue of exact values.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "engine/Random.h"

namespace {

using engine::Random;

// Even steps draw a float and odd steps an integer, so one list checks both kinds of draw in a
// fixed order. The conditional turns both results into float before they are stored as double;
// integers up to 999 survive that exactly.
std::vector<double> draws(Random& r, int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i)
        out.push_back(i % 2 ? r.range(0, 1000) : r.range(0.0f, 1.0f));
    return out;
}

TEST(Random, TheSameSeedRepeatsTheSameDraws) {
    Random a(42), b(42), c(43);
    const auto first = draws(a, 200);
    EXPECT_EQ(first, draws(b, 200));
    EXPECT_NE(first, draws(c, 200));
    // The generator has moved on by 200 draws here, so the match below needs the reseed to restore
    // its starting state.
    a.reseed(42);
    EXPECT_EQ(first, draws(a, 200));
}

struct IntRange {
    int min, max;
};

class RandomIntegers : public ::testing::TestWithParam<IntRange> {};

// Half-open: every value from min to max - 1 comes up, max never does.
TEST_P(RandomIntegers, CoverTheHalfOpenRange) {
    const auto [min, max] = GetParam();
    Random r(7);
    std::set<int> seen;
    // The widest range tested has 10 values, so 5000 draws leave practically no chance of missing
    // one, and the fixed seed makes the outcome repeat.
    for (int i = 0; i < 5000; ++i) {
        const int v = r.range(min, max);
        ASSERT_GE(v, min);
        ASSERT_LT(v, max);
        seen.insert(v);
    }
    // With the bounds asserted above, the count alone proves full coverage: for -5 to 5 it must be
    // 5 - (-5) = 10.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(max - min));
}

INSTANTIATE_TEST_SUITE_P(Ranges, RandomIntegers,
                         ::testing::Values(IntRange{0, 2}, IntRange{0, 3}, IntRange{-5, 5},
                                           IntRange{10, 11}));

TEST(Random, AnEmptyIntegerRangeGivesItsMinimum) {
    Random r(1);
    EXPECT_EQ(r.range(4, 4), 4);
    EXPECT_EQ(r.range(4, 2), 4);
}

TEST(Random, FloatsStayInTheClosedRangeAndSpreadOverIt) {
    Random r(9);
    // Both start outside the range, on the opposite side, so the first draw replaces them.
    float lo = 10, hi = -10;
    for (int i = 0; i < 5000; ++i) {
        const float v = r.range(-2.0f, 3.0f);
        ASSERT_GE(v, -2.0f);
        ASSERT_LE(v, 3.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, -1.9f);
    EXPECT_GT(hi, 2.9f);
    EXPECT_EQ(r.range(1.5f, 1.5f), 1.5f);
}

TEST(Random, QueuedValuesComeFirstThenTheGeneratorCarriesOn) {
    // This generator shares its seed with the one below and records what an untouched one gives,
    // in the same order: integer, then float.
    Random fresh(5);
    const int firstInt = fresh.range(0, 100);
    const float nextFloat = fresh.range(0.0f, 1.0f);

    Random r(5);
    r.queue({2.9, -1.5, 0.25, 7});
    EXPECT_EQ(r.queued(), 4u);
    EXPECT_EQ(r.range(0, 10), 2);  // truncated
    EXPECT_EQ(r.range(0, 10), 0);  // truncated toward zero, then brought into the range
    EXPECT_FLOAT_EQ(r.range(0.0f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(r.range(0.0f, 1.0f), 1.0f);  // brought into the range
    EXPECT_EQ(r.queued(), 0u);
    // Serving queued values did not use up the generator.
    EXPECT_EQ(r.range(0, 100), firstInt);
    EXPECT_EQ(r.range(0.0f, 1.0f), nextFloat);
}

// Callers index lists with integer draws: a queued value never takes a draw out of its range.
TEST(Random, QueuedValuesAreBroughtIntoTheRangeOfTheDrawThatTakesThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct IntCase {
        double queued;
        int min, max, expected;
    };
    // The value must be limited without first converting it to int: 1e30 and -2147483649 do not
    // fit one, and such a conversion is undefined. NaN takes the minimum. 3.99 gives 3 because it
    // is truncated, not rounded.
    const IntCase ints[] = {
        {4, 0, 4, 3},
        {100000, 0, 3, 2},
        {-7, 0, 4, 0},
        {3.99, 0, 4, 3},
        {1e30, 0, 4, 3},
        {-1e30, -5, 5, -5},
        {nan, 2, 9, 2},
        {inf, 0, 4, 3},
        {-inf, 0, 4, 0},
        {5, 3, 3, 3},
        {5, 3, 1, 3},
        {2147483647.0, 0, 10, 9},
        {-2147483649.0, std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::min()},
    };
    for (const IntCase& c : ints) {
        Random r(1);
        r.queue({c.queued});
        EXPECT_EQ(r.range(c.min, c.max), c.expected) << c.queued << " in [" << c.min << ", " << c.max << ")";
    }
    struct FloatCase {
        double queued;
        float min, max, expected;
    };
    // The float range includes its maximum, so 1 stays 1. The bounds are exact in binary, which
    // permits an exact comparison.
    const FloatCase floats[] = {
        {1.5, 0.f, 1.f, 1.f},       {-3, -1.25f, 1.25f, -1.25f}, {1e300, 0.f, 100.f, 100.f},
        {nan, 0.75f, 1.25f, 0.75f}, {0.5, 0.f, 1.f, 0.5f},       {1, 0.f, 1.f, 1.f},
    };
    for (const FloatCase& c : floats) {
        Random r(1);
        r.queue({c.queued});
        EXPECT_EQ(r.range(c.min, c.max), c.expected) << c.queued << " in [" << c.min << ", " << c.max << "]";
    }
}

TEST(Random, ReseedingDropsTheQueue) {
    Random r(3);
    r.queue({1, 2});
    r.reseed(3);
    EXPECT_EQ(r.queued(), 0u);
}

}  // namespace
