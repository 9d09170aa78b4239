/*
 * Each public call does its whole work under one mutex, so a line's echo and its captured copy
 * form one step and both outputs keep the same order.
 */
#include "engine/Log.h"

#include <cstdio>
#include <utility>

namespace engine {

void Log::write(LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (echo_) {
        // The explicit length is needed because a string_view need not end in a null character.
        std::fprintf(stderr, "%s%.*s\n", level == LogLevel::Error ? "error: " : "",
                     static_cast<int>(text.size()), text.data());
    }
    if (capture_) captured_.push_back({level, std::string(text)});
}

void Log::setEcho(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

void Log::setCapture(bool capture) {
    std::lock_guard lock(mutex_);
    capture_ = capture;
    if (!capture) captured_.clear();
}

std::vector<LogLine> Log::takeCaptured() {
    std::lock_guard lock(mutex_);
    return std::exchange(captured_, {});
}

}  // namespace engine
