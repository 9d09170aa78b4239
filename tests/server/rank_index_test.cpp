// The counted tree of a board's places against a plain sorted list: the same keys, places and
// keys at places after every kind of change, across the sizes where leaves and inner nodes split
// and empty again.
#include <algorithm>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "RankIndex.h"

using scores::RankKey;
using scores::RankTree;

namespace {

struct Before {
    bool operator()(const RankKey& a, const RankKey& b) const { return scores::ranksBefore(a, b); }
};
using Reference = std::set<RankKey, Before>;

// Every place and every key's place agree with the reference (and a key past the end has none).
void expectSame(const RankTree& tree, const Reference& reference, const char* when) {
    ASSERT_EQ(tree.size(), reference.size()) << when;
    std::size_t place = 0;
    for (const RankKey& key : reference) {
        const auto at = tree.at(place);
        ASSERT_TRUE(at) << when << " place " << place;
        ASSERT_EQ(*at, key) << when << " place " << place;
        ASSERT_EQ(tree.placeOf(key), place) << when;
        ++place;
    }
    EXPECT_FALSE(tree.at(reference.size())) << when;
}

TEST(RankTree, OrdersByScoreThenByStoreOrder) {
    RankTree tree;
    for (const RankKey& key : {RankKey{5, 3}, RankKey{9, 7}, RankKey{5, 1}, RankKey{-2147483647 - 1, 2},
                               RankKey{2147483647, 9}, RankKey{5, 2}})
        EXPECT_TRUE(tree.insert(key));
    EXPECT_FALSE(tree.insert({5, 1}));  // there already
    const RankKey expected[] = {{2147483647, 9}, {9, 7}, {5, 1}, {5, 2}, {5, 3}, {-2147483647 - 1, 2}};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(*tree.at(i), expected[i]) << i;
    // A key that is not there has the place it would take.
    EXPECT_EQ(tree.placeOf({5, 0}), 2u);
    EXPECT_EQ(tree.placeOf({6, 100}), 2u);
    EXPECT_EQ(tree.placeOf({5, 4}), 5u);
    EXPECT_EQ(tree.placeOf({-2147483647 - 1, 3}), 6u);
    EXPECT_FALSE(tree.erase({5, 4}));
    EXPECT_TRUE(tree.erase({5, 2}));
    EXPECT_EQ(*tree.at(3), (RankKey{5, 3}));
}

// Random inserts, erases and moves (a name's row replaced by a better one) on trees built both
// ways, at sizes from empty through several levels, then emptied again.
TEST(RankTree, AgreesWithASortedListThroughGrowthMovesAndShrinking) {
    std::mt19937_64 random(20261231);
    for (const std::size_t size : {0u, 1u, 255u, 257u, 5000u, 70000u}) {
        std::vector<RankKey> keys;
        for (std::size_t i = 0; i < size; ++i)
            keys.push_back({static_cast<std::int32_t>(random() % 50), static_cast<std::int64_t>(i + 1)});
        RankTree built, grown;
        built.assign(keys);
        for (const RankKey& key : keys)
            ASSERT_TRUE(grown.insert(key));
        Reference reference(keys.begin(), keys.end());
        expectSame(built, reference, "built");
        expectSame(grown, reference, "grown");

        std::int64_t next = static_cast<std::int64_t>(size) + 1;
        for (int step = 0; step < 3000; ++step) {
            if (!reference.empty() && random() % 3 == 0) {
                // A move: an existing key out, a higher one in.
                auto it = reference.begin();
                std::advance(it, static_cast<std::ptrdiff_t>(random() % reference.size()));
                const RankKey old = *it,
                              better{old.score + 1 + static_cast<std::int32_t>(random() % 5), next++};
                reference.erase(it);
                reference.insert(better);
                for (RankTree* t : {&built, &grown}) {
                    ASSERT_TRUE(t->erase(old));
                    ASSERT_TRUE(t->insert(better));
                }
            } else {
                const RankKey key{static_cast<std::int32_t>(random() % 60), next++};
                reference.insert(key);
                for (RankTree* t : {&built, &grown})
                    ASSERT_TRUE(t->insert(key));
            }
        }
        expectSame(built, reference, "after moves");
        expectSame(grown, reference, "after moves");
        // Emptied from the front, the back and the middle in turn.
        std::vector<RankKey> all(reference.begin(), reference.end());
        std::shuffle(all.begin(), all.end(), random);
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (RankTree* t : {&built, &grown})
                ASSERT_TRUE(t->erase(all[i]));
            reference.erase(all[i]);
            if (i % 997 == 0) expectSame(built, reference, "shrinking");
        }
        expectSame(built, reference, "empty");
        expectSame(grown, reference, "empty");
        EXPECT_TRUE(built.insert({1, 1}));
        EXPECT_EQ(built.size(), 1u);
    }
}

// A period's board starts empty when a change of a later period arrives, and a change of a
// period gone by is left out.
TEST(BoardRanks, ChangesOfALaterPeriodStartItsBoardAndEarlierOnesAreLeftOut) {
    scores::BoardRanks ranks;
    const std::size_t day = scores::BoardRanks::boardOf(false, scores::Period::Day);
    ranks.load(day, "2026-12-30", {{10, 1}, {20, 2}});
    EXPECT_EQ(ranks.size(day, "2026-12-30"), 2u);
    ranks.apply(day, "2026-12-31", std::nullopt, RankKey{5, 3});
    EXPECT_EQ(ranks.size(day, "2026-12-31"), 1u);
    EXPECT_EQ(ranks.size(day, "2026-12-30"), 0u);
    ranks.apply(day, "2026-12-30", std::nullopt, RankKey{50, 4});
    EXPECT_EQ(ranks.size(day, "2026-12-31"), 1u);
    ranks.apply(day, "2026-12-31", RankKey{5, 3}, RankKey{7, 5});
    const auto w = ranks.window(day, "2026-12-31", {7, 5}, 3);
    EXPECT_EQ(w.offset, 0u);
    EXPECT_EQ(*w.first, (RankKey{7, 5}));
    EXPECT_FALSE(ranks.window(day, "2026-12-30", {7, 5}, 3).first);
}

}  // namespace
