// corre --automation with a window: the automation driver's session, with every stepped frame
// drawn, and the ops of the window's own (screenshot, click, watch, focus).
//
// Standard input is read by a thread of its own, which hands each line to the main thread through
// a queue and wakes it with an SDL event; the main thread sleeps in SDL's event wait between
// commands, so the window stays responsive and nothing spins. Player input from the window is
// ignored: the session's commands are the only input, and time advances only through "step".
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/sdl/WindowSession.h"

#ifdef CORRE_SDL_HAS_AUTOMATION
#include "platform/automation/Automation.h"
#include "platform/sim/AdsAutomation.h"
#include "platform/sim/ServicesAutomation.h"
#endif

namespace platform::sdl {

#ifndef CORRE_SDL_HAS_AUTOMATION

int Session::runAutomation() {
    std::fprintf(stderr, "corre: this build has no automation driver; run --automation with --headless\n");
    return 2;
}

#else

namespace {

using automation::Json;

// Lines from standard input, handed from the reader thread to the main thread.
struct LineQueue {
    std::mutex mutex;
    std::deque<std::optional<std::string> > lines;  // nothing: a line too long to take
    bool ended = false;                             // standard input is at its end
    bool closed = false;                            // the main thread is done: no more events may be pushed
    Uint32 eventType = 0;

    void wake() {
        SDL_Event e{};
        e.type = eventType;
        SDL_PushEvent(&e);
    }
};

void readLines(std::shared_ptr<LineQueue> queue) {
    std::string line;
    for (automation::LineRead read;
         (read = automation::readLine(std::cin, line, true)) != automation::LineRead::End;) {
        std::lock_guard lock(queue->mutex);
        if (queue->closed) return;
        if (read == automation::LineRead::TooLong) {
            queue->lines.emplace_back(std::nullopt);
        } else {
            queue->lines.emplace_back(std::move(line));
        }
        queue->wake();
    }
    std::lock_guard lock(queue->mutex);
    queue->ended = true;
    if (!queue->closed) queue->wake();
}

engine::SceneObject& objectOf(engine::Engine& engine, const Json& command) {
    auto it = command.find("object");
    if (it == command.end()) throw std::invalid_argument("give 'object': the path of a button");
    if (it->is_string()) {
        if (engine::SceneObject* o = engine.findObject(it->get<std::string>())) return *o;
        throw std::invalid_argument("no live object at path '" + it->get<std::string>() + "'");
    }
    if (it->is_object()) {
        if (auto id = it->find("id"); id != it->end() && id->is_number_unsigned()) {
            if (engine::SceneObject* o = engine.findObjectById(id->get<std::uint64_t>())) return *o;
            throw std::invalid_argument("no live object with id " + std::to_string(id->get<std::uint64_t>()));
        }
        if (auto path = it->find("path"); path != it->end() && path->is_string()) {
            if (engine::SceneObject* o = engine.findObject(path->get<std::string>())) return *o;
            throw std::invalid_argument("no live object at path '" + path->get<std::string>() + "'");
        }
    }
    throw std::invalid_argument("'object' must be an object path or an object reference");
}

void addWindowOps(automation::Driver& driver, Session& session) {
    driver.addOp(
        "screenshot",
        [&session](const Json& command) -> Json {
            auto it = command.find("path");
            if (it == command.end() || !it->is_string() || it->get<std::string>().empty())
                throw std::invalid_argument("give 'path': the PNG file to write");
            const std::string path = it->get<std::string>();
            std::string error;
            if (!session.screenshot(path, error)) throw std::runtime_error(error);
            const CanvasMapping m = session.mapping();
            return {
                {"path", path}, {"width", static_cast<int>(m.width)}, {"height", static_cast<int>(m.height)}};
        },
        automation::Driver::Effect::Query);

    driver.addOp("click", [&session](const Json& command) -> Json {
        engine::SceneObject& object = objectOf(session.engine(), command);
        auto* button = object.getComponent<engine::Button>();
        if (!button) throw std::invalid_argument("object '" + object.path() + "' has no Button");
        // As a player would: a button that is not shown or cannot be pressed takes no click, and
        // neither does the live game behind the watch screen.
        const bool clicked = !session.watching() && button->click();
        return {{"clicked", clicked}};
    });

    // The watch screen: what it shows, and the viewer's clicks (at points of the canvas) and keys.
    driver.addOp("watch", [&session](const Json& command) -> Json {
        auto& watching = session.watching();
        const auto click = command.find("click");
        const auto key = command.find("key");
        if (click != command.end() && key != command.end())
            throw std::invalid_argument("give 'click' or 'key', not both");
        if (click != command.end()) {
            if (!click->is_array() || click->size() != 2 || !(*click)[0].is_number() ||
                !(*click)[1].is_number())
                throw std::invalid_argument("'click' must be [x, y]: a point of the 1280x720 canvas");
            const float x = (*click)[0].get<float>();
            const float y = (*click)[1].get<float>();
            if (watching) {
                if (clickWatchControls(*watching, x, y)) watching.reset();
            } else if (session.clickWatchOwnRun(x, y)) {
                watching = session.takeHandedRun();
            }
        }
        if (key != command.end()) {
            static const std::pair<const char*, SDL_Keycode> kKeys[] = {
                {"Space", SDLK_SPACE}, {"Left", SDLK_LEFT}, {"Right", SDLK_RIGHT}, {"Escape", SDLK_ESCAPE}};
            const auto* found = key->is_string()
                                    ? std::find_if(std::begin(kKeys), std::end(kKeys),
                                                   [&](const auto& k) { return *key == k.first; })
                                    : std::end(kKeys);
            if (found == std::end(kKeys))
                throw std::invalid_argument("'key' must be \"Space\", \"Left\", \"Right\" or \"Escape\"");
            if (!watching) throw std::invalid_argument("no run is being watched");
            if (pressWatchKey(*watching, found->second)) watching.reset();
        }
        Json answer{{"watching", watching != nullptr}};
        if (watching) {
            answer["player"] = watching->player();
            answer["score"] = watching->score();
            answer["position"] = watching->positionSeconds();
            answer["length"] = watching->lengthSeconds();
            answer["paused"] = watching->paused();
            answer["speed"] = watching->speed();
        }
        if (!session.lastWatchProblem().empty()) answer["problem"] = session.lastWatchProblem();
        return answer;
    });

    driver.addOp("focus", [&session](const Json& command) -> Json {
        auto it = command.find("focused");
        if (it == command.end() || !it->is_boolean())
            throw std::invalid_argument(
                "give 'focused': true (the window comes back) or false (it goes away)");
        session.setPaused(!it->get<bool>());
        return {{"paused", session.paused()}};
    });
}

}  // namespace

int Session::runAutomation() {
    automation::Driver driver(engine_);
    platform::sim::addAdsOp(driver, engine_);
    platform::sim::addServiceOps(driver, engine_);
    driver.setFrameRunner([this](double dt) {
        const Uint64 start = SDL_GetPerformanceCounter();
        // While a run is watched the live game waits behind the watch screen, as in play; the
        // steps' time goes to the watched run.
        if (watching_) {
            watching_->advance(dt);
        } else {
            engine_.frame(dt);
            if (handedRun_) watching_ = takeHandedRun();
        }
        draw();
        // Under automation nothing waits for the display: a frame's time is its work. Figures are
        // kept only when they will be printed (a session may run for hours).
        if (options_.stats)
            stats_.addWork(static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 /
                           static_cast<double>(SDL_GetPerformanceFrequency()));
        present();
        // Keep the window answering its window manager during long steps; the events wait in the queue.
        SDL_PumpEvents();
        if (options_.stats)
            stats_.addFrame(static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 /
                            static_cast<double>(SDL_GetPerformanceFrequency()));
    });
    addWindowOps(driver, *this);

    auto queue = std::make_shared<LineQueue>();
    queue->eventType = SDL_RegisterEvents(1);
    if (queue->eventType == static_cast<Uint32>(-1)) throw std::runtime_error("cannot register an SDL event");
    // The reader may be blocked in a read when the session ends; it owns its share of the queue and
    // is left to end with the program.
    std::thread(readLines, queue).detach();

    draw();
    present();
    bool running = true;
    while (running) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) continue;
        do {
            if (!handleWindowEvent(e, false)) running = false;
            // A window that was covered or resized shows the current frame again.
            if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                              e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                draw();
                present();
            }
        } while (running && SDL_PollEvent(&e));

        while (running) {
            std::optional<std::string> line;
            {
                std::lock_guard lock(queue->mutex);
                if (queue->lines.empty()) {
                    if (queue->ended) running = false;
                    break;
                }
                line = std::move(queue->lines.front());
                queue->lines.pop_front();
            }
            std::cout << (line ? driver.handleLine(*line) : automation::Driver::tooLongAnswer()) << '\n'
                      << std::flush;
            // A run handed over by a command (a click on "Mi última") opens the watch screen.
            if (handedRun_ && !watching_) watching_ = takeHandedRun();
            if (driver.quitRequested()) running = false;
        }
    }
    {
        std::lock_guard lock(queue->mutex);
        queue->closed = true;
    }
    if (options_.stats) printStats(true);  // standard output carries the session's answers
    return 0;
}

#endif

}  // namespace platform::sdl
