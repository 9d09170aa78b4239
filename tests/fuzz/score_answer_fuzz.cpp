// Fuzz target: an answer of the score service as the game's score client reads it. The bytes are
// read as a leaderboard answer (the size and depth bounds of ScoreAPI, the parse, then every value
// of every row through the reading rule) and as a version check's answer.
#include <cstdlib>
#include <string>

#include "ScoreAPI.h"
#include "ScoreProtocol.h"
#include "engine/DateTime.h"
#include "engine/Settings.h"

namespace {

void readRow(const engine::Json& row) {
    for (const char* key : {"ranking", "score", "username", "image_url"}) {
        const std::string text = scores::readValue(row, key);
        if (text.find('"') != std::string::npos) std::abort();
        const auto number = scores::readInt(row, key);
        // A whole number read by the rule reads the same from its own decimal text.
        if (number && scores::readInt(engine::Json{{key, std::to_string(*number)}}, key) != number)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const engine::Settings settings = engine::Settings::ofBuild();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto answer = scores::parseAnswerObject(text, static_cast<std::size_t>(settings.webMaxAnswerBytes),
                                                  ScoreAPI::kMaxAnswerDepth, error);
    // Exactly one of the two: an object, or a reason.
    if (answer.has_value() == !error.empty()) std::abort();
    if (answer) {
        if (!answer->is_object()) std::abort();
        scores::readValue(*answer, "leaderboard_msg");
        static_cast<void>(engine::DateTime::parse(scores::readValue(*answer, "end_session")));
        const auto rows = answer->find("top_scores");
        if (rows != answer->end() && rows->is_array())
            for (const auto& row : *rows)
                readRow(row);
        readRow(*answer);
    }
    scores::versionSaysUpdate(text);
    return 0;
}
