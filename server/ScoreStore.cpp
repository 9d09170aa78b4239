#include "ScoreStore.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>

#include "PostgresScoreStore.h"
#include "RankIndex.h"
#include "SqliteScoreStore.h"
#include "engine/Sha256.h"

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
    // Capturing the local promise by reference works because get below waits for the callback.
    insert(std::move(run), [&promise](InsertOutcome outcome, const std::string& text) {
        promise.set_value({outcome, text});
    });
    auto [outcome, text] = future.get();
    if (error) *error = text;
    return outcome;
}

namespace {

std::string dayText(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

std::string startOfDay(Period period, std::chrono::sys_days day) {
    using namespace std::chrono;
    switch (period) {
        case Period::All:
            return {};
        case Period::Day:
            return dayText(day);
        case Period::Week:
            // Days since the Monday before (or of) `day`.
            return dayText(day - (weekday(day) - Monday));
        case Period::Month: {
            const year_month_day ymd(day);
            return dayText(sys_days(ymd.year() / ymd.month() / 1));
        }
    }
    return {};
}

}  // namespace

std::optional<Period> parsePeriod(std::string_view text) {
    for (Period p : {Period::All, Period::Day, Period::Week, Period::Month})
        if (text == periodName(p)) return p;
    return std::nullopt;
}

const char* periodName(Period period) {
    switch (period) {
        case Period::All:
            return "all";
        case Period::Day:
            return "day";
        case Period::Week:
            return "week";
        case Period::Month:
            return "month";
    }
    return "all";
}

std::string periodStart(Period period, std::int64_t utcSeconds) {
    using namespace std::chrono;
    return startOfDay(period, floor<days>(sys_seconds(seconds(utcSeconds))));
}

std::string periodStartOfStamp(Period period, std::string_view stamp) {
    int y = 0;
    unsigned m = 0, d = 0;
    const std::string date(stamp.substr(0, 10));
    if (std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return {};
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    if (!ymd.ok()) return {};
    return startOfDay(period, std::chrono::sys_days(ymd));
}

std::string utcStamp(std::int64_t utcSeconds) {
    using namespace std::chrono;
    const sys_seconds at{seconds(utcSeconds)};
    const auto day = floor<days>(at);
    const hh_mm_ss time(at - day);
    char text[32];
    std::snprintf(text, sizeof text, "%sT%02d:%02d:%02dZ", dayText(day).c_str(),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::int64_t utcNowOf(const StoreOptions& options) {
    if (options.utcNow) return options.utcNow();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<BoardRow> ScoreStore::topOf(bool verified, Period period, std::size_t limit) {
    if (period != Period::All) throw std::runtime_error("this store keeps no boards by period");
    return verified ? topVerified(limit) : top(limit);
}

std::optional<std::vector<BoardRow>> ScoreStore::aroundOf(bool verified, Period period, std::string_view name,
                                                          std::size_t limit) {
    if (period != Period::All) throw std::runtime_error("this store keeps no boards by period");
    return verified ? aroundVerified(name, limit) : around(name, limit);
}
std::string runLogEtag(std::string_view bytes) {
    return "\"" + engine::sha256Hex(bytes).substr(0, 32) + "\"";
}

// The boards the service serves rank `best` (every run), `best_verified` and, for the current day,
// week and month, `best_period` (the latest period of each board there); a run that gives one of
// the first rows of any of them outranks every other, then a name's best verified run outranks the
// name's other runs, then the score decides (and on equal scores the run stored first).
const char* detail::keptRunLogsLowestFirst() {
    static const std::string query = [] {
        std::string top =
            "k.run_id IN (SELECT run_id FROM best_verified ORDER BY score DESC, run_id LIMIT $1) "
            "OR k.run_id IN (SELECT run_id FROM best ORDER BY score DESC, run_id LIMIT $1)";
        for (bool verified : {false, true})
            for (Period period : {Period::Day, Period::Week, Period::Month}) {
                const std::string board = std::to_string(BoardRanks::boardOf(verified, period));
                top +=
                    " OR k.run_id IN (SELECT run_id FROM best_period WHERE board = " + board +
                    " AND period_start = (SELECT max(period_start) FROM best_period WHERE board = " + board +
                    ") ORDER BY score DESC, run_id LIMIT $1)";
            }
        return "SELECT k.run_id, k.bytes FROM run_logs k JOIN runs r ON r.id = k.run_id ORDER BY (" + top +
               "), (k.run_id IN (SELECT run_id FROM best_verified)), r.score, r.id DESC";
    }();
    return query.c_str();
}

std::unique_ptr<ScoreStore> openScoreStore(std::string_view location, std::string& error) {
    return openScoreStore(location, error, StoreOptions{});
}

std::unique_ptr<ScoreStore> openScoreStore(std::string_view location, std::string& error,
                                           const StoreOptions& options) {
    try {
        if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
            return std::make_unique<PostgresScoreStore>(std::string(location), options);
        if (location.rfind("sqlite:", 0) == 0) location.remove_prefix(7);
        if (location.empty()) {
            error = "the store's file name is empty";
            return nullptr;
        }
        return std::make_unique<SqliteScoreStore>(std::string(location), options);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace scores
