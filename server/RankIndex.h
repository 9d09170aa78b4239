#pragma once
// The places of a board in memory: each board's rows as keys (score, stored run id) in a counted
// B+tree, so that a row's place, the row at a place and a change each cost O(log n), at ten
// million rows as at ten. The rows themselves (names, marks) stay in the store's tables; the index
// says which keys stand at which places, and the store reads the rows from there.
//
// Order of a board: higher score first; on equal scores the run stored first (lower id) first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ScoreStore.h"

namespace scores {

struct RankKey {
    std::int32_t score = 0;
    std::int64_t runId = 0;
    bool operator==(const RankKey&) const = default;
};

// True when `a` stands before `b` on a board.
inline bool ranksBefore(const RankKey& a, const RankKey& b) {
    return a.score != b.score ? a.score > b.score : a.runId < b.runId;
}

// An ordered set of keys that counts: a B+tree whose inner nodes know the size of each subtree.
class RankTree {
  public:
    RankTree();
    ~RankTree();
    RankTree(RankTree&&) noexcept;
    RankTree& operator=(RankTree&&) noexcept;

    // Replaces the contents with `keys` (any order; duplicates kept once).
    void assign(std::vector<RankKey> keys);
    void clear();
    // False when the key was there already.
    bool insert(const RankKey& key);
    // False when the key was not there.
    bool erase(const RankKey& key);
    std::size_t size() const;
    // How many keys stand before `key` (whether or not it is there).
    std::size_t placeOf(const RankKey& key) const;
    // The key at `place` (0 is the first); nothing past the end.
    std::optional<RankKey> at(std::size_t place) const;
    // Bytes held, roughly: for the service's memory figures.
    std::size_t bytes() const;

  private:
    struct Node;
    std::unique_ptr<Node> root_;
};

// The eight boards of a store (every run's or verified runs' best, of all time or of the current
// day, week or month), each with the period it holds. Readers and the one that follows the store's
// changes may use it from any thread.
class BoardRanks {
  public:
    static constexpr std::size_t kBoards = 8;
    static std::size_t boardOf(bool verified, Period period) {
        return (verified ? 4u : 0u) + static_cast<std::size_t>(period);
    }
    static Period periodOf(std::size_t board) { return static_cast<Period>(board % 4); }
    // The stores' table of a board's rows: best, best_verified, or best_period (for every period
    // board, told apart by its `board` and `period_start` columns).
    static const char* tableOf(std::size_t board) {
        if (periodOf(board) != Period::All) return "best_period";
        return board >= 4 ? "best_verified" : "best";
    }
    static constexpr Period kPeriods[] = {Period::All, Period::Day, Period::Week, Period::Month};

    // Replaces one board's keys (those of the period starting on `start`; empty for all time).
    void load(std::size_t board, std::string start, std::vector<RankKey> keys);
    // One name's row moved on a board: from `before` (nothing: it had none) to `after` (nothing:
    // it has none now). A change of a later period than the board holds starts that period with
    // an empty board; a change of an earlier one is past and left out.
    void apply(std::size_t board, std::string_view start, std::optional<RankKey> before,
               std::optional<RankKey> after);

    // Where a window of `limit` rows around `key` begins on a board of the period starting on
    // `start`: the place of its first row and that row's key (nothing when the board is empty).
    struct Window {
        std::size_t offset = 0;
        std::optional<RankKey> first;
    };
    Window window(std::size_t board, std::string_view start, const RankKey& key, std::size_t limit) const;
    std::size_t size(std::size_t board, std::string_view start) const;
    std::size_t bytes() const;

  private:
    struct Board {
        std::string start;
        RankTree tree;
    };
    mutable std::shared_mutex mutex_;
    std::array<Board, kBoards> boards_;
};

}  // namespace scores
