#pragma once
// A score store held in memory, with the rules of the real ones (a run stored once per game id,
// start and end; each name's best run ranked by score, then the earlier end, then the earlier
// store), so that a fuzz input reaches every handler without a file or a database.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "ScoreStore.h"

namespace corre_fuzz {

class MemoryScoreStore final : public scores::ScoreStore {
  public:
    void insert(scores::Run run, InsertDone done) override {
        std::unique_lock lock(mutex_);
        if (closed_) {
            lock.unlock();
            return done(scores::InsertOutcome::Failed, "the store is closed");
        }
        if (!keys_.insert({run.gameId, run.startedAt, run.endedAt}).second) {
            lock.unlock();
            return done(scores::InsertOutcome::AlreadyStored, "");
        }
        const Best candidate{run.score, run.endedAt, ++runs_};
        auto [it, added] = best_.try_emplace(run.name, candidate);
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
        const auto order = ranked();
        const auto at =
            std::find_if(order.begin(), order.end(), [&](const auto& e) { return e->first == name; });
        if (at == order.end()) return std::nullopt;
        const auto before = static_cast<std::size_t>(at - order.begin());
        std::size_t offset = before > limit / 2 ? before - limit / 2 : 0;
        if (offset + limit > order.size()) offset = order.size() > limit ? order.size() - limit : 0;
        return rows(order, offset, limit);
    }

    std::int64_t storedRuns() override {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    std::uint64_t revision() override {
        std::lock_guard lock(mutex_);
        return revision_;
    }
    void close() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

  private:
    struct Best {
        std::int32_t score;
        std::string endedAt;
        std::int64_t order;
    };
    using Entry = std::map<std::string, Best, std::less<>>::const_iterator;

    static bool ranksBefore(const Best& a, const Best& b) {
        return std::tuple(-std::int64_t{a.score}, a.endedAt, a.order) <
               std::tuple(-std::int64_t{b.score}, b.endedAt, b.order);
    }
    std::vector<Entry> ranked() const {
        std::vector<Entry> order;
        for (auto it = best_.begin(); it != best_.end(); ++it)
            order.push_back(it);
        std::sort(order.begin(), order.end(),
                  [](Entry a, Entry b) { return ranksBefore(a->second, b->second); });
        return order;
    }
    static std::vector<scores::BoardRow> rows(const std::vector<Entry>& order, std::size_t offset,
                                              std::size_t limit) {
        std::vector<scores::BoardRow> out;
        for (std::size_t i = offset; i < order.size() && out.size() < limit; ++i)
            out.push_back({static_cast<std::int64_t>(i + 1), order[i]->second.score, order[i]->first});
        return out;
    }

    std::mutex mutex_;
    std::set<std::tuple<std::string, std::string, std::string>> keys_;
    std::map<std::string, Best, std::less<>> best_;
    std::int64_t runs_ = 0;
    std::uint64_t revision_ = 0;
    bool closed_ = false;
};

}  // namespace corre_fuzz
