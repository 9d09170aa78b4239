#pragma once
// A score store held in memory, with the rules of the real ones (a run stored once per game id,
// start and end; each name's best run ranked by score, then the earlier end, then the earlier
// store), so that a fuzz input reaches every handler without a file or a database.
#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>

#include "ScoreStore.h"

namespace corre_fuzz {

class MemoryScoreStore final : public scores::ScoreStore {
  public:
    // Each path calls done once, after unlocking, so the callback may call the store again without
    // deadlock.
    void insert(scores::Run run, InsertDone done) override {
        std::unique_lock lock(mutex_);
        if (closed_) {
            lock.unlock();
            return done(scores::InsertOutcome::Failed, "the store is closed");
        }
        const Key key{run.gameId, run.startedAt, run.endedAt};
        // An existing entry is left untouched, so a run sent twice keeps the verification it
        // already has.
        if (!stored_.try_emplace(key, scores::StoredVerification{run, "unverified", ""}).second) {
            lock.unlock();
            return done(scores::InsertOutcome::AlreadyStored, "");
        }
        const Best candidate{run.score, run.endedAt, ++runs_, key};
        auto [it, added] = best_.try_emplace(run.name, candidate);
        // A name's later run takes over only when it ranks strictly ahead; with equal score and
        // end the earlier one stays.
        if (!added && ranksBefore(candidate, it->second)) it->second = candidate;
        ++revision_;
        lock.unlock();
        done(scores::InsertOutcome::Stored, "");
    }

    std::vector<scores::BoardRow> top(std::size_t limit) override {
        std::lock_guard lock(mutex_);
        return rows(ranked(), 0, limit);
    }

    std::optional<std::vector<scores::BoardRow>> around(std::string_view name, std::size_t limit) override {
        std::lock_guard lock(mutex_);
        return aroundIn(ranked(), name, limit);
    }

    std::vector<scores::BoardRow> topVerified(std::size_t limit) override {
        std::lock_guard lock(mutex_);
        std::map<std::string, Best, std::less<>> best;
        return rows(verifiedRanking(best), 0, limit);
    }

    std::optional<std::vector<scores::BoardRow>> aroundVerified(std::string_view name,
                                                                std::size_t limit) override {
        std::lock_guard lock(mutex_);
        std::map<std::string, Best, std::less<>> best;
        return aroundIn(verifiedRanking(best), name, limit);
    }

    std::optional<scores::StoredVerification> find(const scores::RunKey& key) override {
        std::lock_guard lock(mutex_);
        const auto it = stored_.find({key.gameId, key.startedAt, key.endedAt});
        if (it == stored_.end()) return std::nullopt;
        return it->second;
    }

    void setVerification(const scores::RunKey& key, std::string_view status,
                         std::string_view reason) override {
        std::lock_guard lock(mutex_);
        const auto it = stored_.find({key.gameId, key.startedAt, key.endedAt});
        // An unknown key changes nothing, the revision included.
        if (it == stored_.end()) return;
        it->second.status = std::string(status);
        it->second.reason = std::string(reason);
        ++revision_;
    }

    std::int64_t storedRuns() override {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    std::uint64_t revision() override {
        std::lock_guard lock(mutex_);
        return revision_;
    }
    // Only insert looks at this flag; reading and setting verifications go on as before.
    void close() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

  private:
    using Key = std::tuple<std::string, std::string, std::string>;
    struct Best {
        std::int32_t score;
        std::string endedAt;
        std::int64_t order;
        Key key;
    };
    using Entry = std::map<std::string, Best, std::less<>>::const_iterator;

    static bool ranksBefore(const Best& a, const Best& b) {
        return std::tuple(-std::int64_t{a.score}, a.endedAt, a.order) <
               std::tuple(-std::int64_t{b.score}, b.endedAt, b.order);
    }
    // Each name's best verified run (kept in `best`), ranked by the same rule as the board.
    std::vector<Entry> verifiedRanking(std::map<std::string, Best, std::less<>>& best) const {
        std::int64_t order = 0;
        for (const auto& [key, stored] : stored_) {
            if (stored.status != "verified") continue;
            const Best candidate{stored.run.score, stored.run.endedAt, ++order, key};
            auto [it, added] = best.try_emplace(stored.run.name, candidate);
            if (!added && ranksBefore(candidate, it->second)) it->second = candidate;
        }
        return rankingOf(best);
    }
    // `limit` rows of a ranking around the name's row.
    std::optional<std::vector<scores::BoardRow>> aroundIn(const std::vector<Entry>& order,
                                                          std::string_view name, std::size_t limit) const {
        const auto at =
            std::find_if(order.begin(), order.end(), [&](const auto& e) { return e->first == name; });
        if (at == order.end()) return std::nullopt;
        const auto before = static_cast<std::size_t>(at - order.begin());
        std::size_t offset = before > limit / 2 ? before - limit / 2 : 0;
        if (offset + limit > order.size()) offset = order.size() > limit ? order.size() - limit : 0;
        return rows(order, offset, limit);
    }
    std::vector<Entry> ranked() const { return rankingOf(best_); }
    static std::vector<Entry> rankingOf(const std::map<std::string, Best, std::less<>>& best) {
        std::vector<Entry> order;
        for (auto it = best.begin(); it != best.end(); ++it)
            order.push_back(it);
        std::sort(order.begin(), order.end(),
                  [](Entry a, Entry b) { return ranksBefore(a->second, b->second); });
        return order;
    }
    std::vector<scores::BoardRow> rows(const std::vector<Entry>& order, std::size_t offset,
                                       std::size_t limit) const {
        std::vector<scores::BoardRow> out;
        for (std::size_t i = offset; i < order.size() && out.size() < limit; ++i) {
            const auto stored = stored_.find(order[i]->second.key);
            const bool verified = stored != stored_.end() && stored->second.status == "verified";
            out.push_back(
                {static_cast<std::int64_t>(i + 1), order[i]->second.score, order[i]->first, verified});
        }
        return out;
    }

    std::mutex mutex_;
    std::map<Key, scores::StoredVerification> stored_;
    std::map<std::string, Best, std::less<>> best_;
    std::int64_t runs_ = 0;
    std::uint64_t revision_ = 0;
    bool closed_ = false;
};

}  // namespace corre_fuzz
