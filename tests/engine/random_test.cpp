// The seeded source of chance and its queue of exact values.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "engine/Random.h"

namespace {

using engine::Random;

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
    for (int i = 0; i < 5000; ++i) {
        const int v = r.range(min, max);
        ASSERT_GE(v, min);
        ASSERT_LT(v, max);
        seen.insert(v);
    }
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
    Random fresh(5);
    const int firstInt = fresh.range(0, 100);
    const float nextFloat = fresh.range(0.0f, 1.0f);

    Random r(5);
    r.queue({2.9, -1.5, 0.25, 7});
    EXPECT_EQ(r.queued(), 4u);
    EXPECT_EQ(r.range(0, 10), 2);   // truncated
    EXPECT_EQ(r.range(0, 10), -1);  // truncated toward zero, even outside the range
    EXPECT_FLOAT_EQ(r.range(0.0f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(r.range(0.0f, 1.0f), 7.0f);
    EXPECT_EQ(r.queued(), 0u);
    // Serving queued values did not use up the generator.
    EXPECT_EQ(r.range(0, 100), firstInt);
    EXPECT_EQ(r.range(0.0f, 1.0f), nextFloat);
}

TEST(Random, ReseedingDropsTheQueue) {
    Random r(3);
    r.queue({1, 2});
    r.reseed(3);
    EXPECT_EQ(r.queued(), 0u);
}

}  // namespace
