#include "ScoreStore.h"

#include <future>
#include <stdexcept>

#include "PostgresScoreStore.h"
#include "SqliteScoreStore.h"

namespace scores {

namespace {
thread_local std::optional<ReadDeadline::TimePoint> tDeadline;
}  // namespace

ReadDeadline::ReadDeadline(TimePoint at) : previous_(tDeadline) {
    tDeadline = at;
}

ReadDeadline::~ReadDeadline() {
    tDeadline = previous_;
}

std::optional<ReadDeadline::TimePoint> ReadDeadline::current() {
    return tDeadline;
}

bool ReadDeadline::passed() {
    return tDeadline && std::chrono::steady_clock::now() >= *tDeadline;
}

InsertOutcome ScoreStore::insertAndWait(Run run, std::string* error) {
    std::promise<std::pair<InsertOutcome, std::string>> promise;
    auto future = promise.get_future();
    insert(std::move(run), [&promise](InsertOutcome outcome, const std::string& text) {
        promise.set_value({outcome, text});
    });
    auto [outcome, text] = future.get();
    if (error) *error = text;
    return outcome;
}

std::unique_ptr<ScoreStore> openScoreStore(std::string_view location, std::string& error) {
    try {
        if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
            return std::make_unique<PostgresScoreStore>(std::string(location));
        if (location.rfind("sqlite:", 0) == 0) location.remove_prefix(7);
        if (location.empty()) {
            error = "the store's file name is empty";
            return nullptr;
        }
        return std::make_unique<SqliteScoreStore>(std::string(location));
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace scores
