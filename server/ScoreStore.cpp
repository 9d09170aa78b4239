#include "ScoreStore.h"

#include <future>
#include <stdexcept>

#include "PostgresScoreStore.h"
#include "SqliteScoreStore.h"
#include "engine/Sha256.h"

namespace scores {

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

std::string runLogEtag(std::string_view bytes) {
    return "\"" + engine::sha256Hex(bytes).substr(0, 32) + "\"";
}

// The boards the service serves rank `best` (every run) and `best_verified`; a run that gives one
// of the first rows of either outranks every other, then a name's best verified run outranks the
// name's other runs, then the score decides (and the run that ended first).
const char* const detail::kKeptRunLogsLowestFirst =
    "SELECT k.run_id, k.bytes FROM run_logs k JOIN runs r ON r.id = k.run_id ORDER BY "
    "(k.run_id IN (SELECT run_id FROM best_verified ORDER BY score DESC, game_ended_at, run_id LIMIT $1) "
    "OR k.run_id IN (SELECT run_id FROM best ORDER BY score DESC, game_ended_at, run_id LIMIT $1)), "
    "(k.run_id IN (SELECT run_id FROM best_verified)), r.score, r.game_ended_at DESC, r.id DESC";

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
