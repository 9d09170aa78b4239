// The cost of a leaderboard answer in the menu.
//
//   BM_LeaderboardAnswer  the panel's handler of a parsed answer with `rows` entries (every entry
//                         with a handle, a score and a picture address), then the frame that
//                         follows it, in which the rows of the answer before are destroyed and
//                         the new ones start. Our service sends at most 1,000 rows; another may
//                         send more, so 2,500 are measured too. The panel must take an answer
//                         within two frames at 60 frames a second (33 ms) on the release build.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "MenuManager.h"
#include "RankingLoad.h"
#include "Scenes.h"
#include "engine/Engine.h"
#include "engine/Settings.h"

namespace {

engine::Json answerOf(int rows) {
    engine::Json top = engine::Json::array();
    for (int i = 0; i < rows; ++i)
        top.push_back({{"ranking", i + 1},
                       {"score", 1000000 - i * 7},
                       {"username", "jugador_" + std::to_string(i)},
                       {"image_url", "http://127.0.0.1:9/fotos/" + std::to_string(i) + ".png"}});
    return {{"leaderboard_msg", "¡Semana de récords!"}, {"top_scores", top}};
}

void BM_LeaderboardAnswer(benchmark::State& state) {
    engine::Engine engine(std::make_unique<engine::Store>(), 3);
    engine.log().setEcho(false);
    engine.setSettings(engine::Settings::ofBuild());
    scenes::registerAll(engine);
    engine.start(scenes::kStartScene);
    engine.frame(1.0 / 60);
    engine.findAll<MenuManager>().front()->ToggleRanking();
    engine.frame(1.0 / 60);
    RankingLoad& view = *engine.findAll<RankingLoad>().front();
    const engine::Json answer = answerOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        view.LoadJSONSlots(answer);
        engine.frame(1.0 / 60);
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LeaderboardAnswer)
    ->ArgName("rows")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2500)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
