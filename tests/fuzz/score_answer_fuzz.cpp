// Fuzz target: an answer of the score service as the game reads it. The bytes are read as a
// leaderboard answer (the size and depth bounds of ScoreAPI, the parse, then every value of every
// row through the reading rule) and as a version check's answer. An answer that parses is then
// shown, twice over, by the leaderboard panel of a fresh menu, and what the panel shows (message,
// rows, places, handles, scores, medals, hidden rows, the loading indicator) is checked against what
// the reading rule reads.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "MenuManager.h"
#include "RankingLoad.h"
#include "SavedState.h"
#include "ScoreAPI.h"
#include "ScoreProtocol.h"
#include "Showing.h"
#include "SlotManager.h"
#include "engine/DateTime.h"
#include "engine/Settings.h"

namespace {

constexpr double kDt = 1.0 / 60.0;

// A failed check names its line before the abort, so that a report says which one it was.
void check(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "score_answer: the check on line %d failed\n", line);
    std::abort();
}

void readRow(const engine::Json& row) {
    for (const char* key : {"ranking", "score", "username", "image_url"}) {
        const std::string text = scores::readValue(row, key);
        check(text.find('"') == std::string::npos);
        const auto number = scores::readInt(row, key);
        // A whole number read by the rule reads the same from its own decimal text.
        if (number) check(scores::readInt(engine::Json{{key, std::to_string(*number)}}, key) == number);
    }
}

std::string textOf(const engine::Ref<engine::Text>& text) {
    const engine::Text* t = text.get();
    check(t != nullptr);
    return t->text;
}

void checkRow(const engine::Json& entry, const SlotManager& row) {
    const std::int32_t rank = *scores::readInt(entry, "ranking");
    check(textOf(row.rank) == std::to_string(rank));
    check(textOf(row.user) == "@" + scores::readValue(entry, "username"));
    check(textOf(row.score) == std::to_string(*scores::readInt(entry, "score")));
    // The first three places show their own medal; the others show none.
    if (rank == 1) check(shown(row.gold));
    if (rank == 2) check(shown(row.silver));
    if (rank == 3) check(shown(row.bronze));
    if (rank < 1 || rank > 3) check(!shown(row.gold) && !shown(row.silver) && !shown(row.bronze));
}

void showOnTheBoard(const engine::Json& answer) {
    auto eng = corre_fuzz::makeEngine();
    eng->start(scenes::kStartScene);
    eng->frame(kDt);
    eng->findAll<MenuManager>().front()->ToggleRanking();
    eng->frame(kDt);
    RankingLoad& view = *eng->findAll<RankingLoad>().front();
    // The second answer replaces every row of the first.
    for (int pass = 0; pass < 2; ++pass) {
        view.LoadJSONSlots(answer);
        eng->frame(kDt);
    }

    const std::string message = scores::readValue(answer, "leaderboard_msg");
    check(textOf(view.text) == message);
    check(saved::get(eng->store(), saved::RankingText) == message);

    const auto rows = answer.find("top_scores");
    const std::size_t entries = rows != answer.end() && rows->is_array() ? rows->size() : 0;
    check(view.content.get() != nullptr);
    const auto& made = view.content.get()->children();
    // Rows are made in order up to and including the first entry without a whole place or score.
    std::size_t filled = 0;
    while (filled < entries && scores::readInt((*rows)[filled], "ranking") &&
           scores::readInt((*rows)[filled], "score"))
        ++filled;
    const bool broken = filled < entries;
    check(made.size() == filled + (broken ? 1 : 0));
    for (std::size_t i = 0; i < made.size(); ++i) {
        const SlotManager* row = made[i]->getComponent<SlotManager>();
        check(row != nullptr);
        if (i < filled) checkRow((*rows)[i], *row);
        check(made[i]->activeSelf() == (static_cast<int>(i) < view.visibleRows));
    }
    check(shown(view.loading) == broken);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const engine::Settings& settings = corre_fuzz::settings();
    const std::string_view text = corre_fuzz::bytes(data, size);
    std::string error;
    const auto answer = scores::parseAnswerObject(text, static_cast<std::size_t>(settings.webMaxAnswerBytes),
                                                  ScoreAPI::kMaxAnswerDepth, error);
    // Exactly one of the two: an object, or a reason.
    check(answer.has_value() == error.empty());
    if (answer) {
        check(answer->is_object());
        static_cast<void>(engine::DateTime::parse(scores::readValue(*answer, "end_session")));
        const auto rows = answer->find("top_scores");
        if (rows != answer->end() && rows->is_array())
            for (const auto& row : *rows)
                readRow(row);
        readRow(*answer);
        showOnTheBoard(*answer);
    }
    scores::versionSaysUpdate(text);
    return 0;
}
