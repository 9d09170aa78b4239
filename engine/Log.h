#pragma once
// Log: plain lines and error lines. Lines go to standard error by default; tests and the automation
// driver capture them instead (or as well) through a capture buffer.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
  public:
    void info(std::string_view text) { write(LogLevel::Info, text); }
    void error(std::string_view text) { write(LogLevel::Error, text); }
    void write(LogLevel level, std::string_view text);

    // Standard error output is on by default.
    void setEcho(bool echo);
    // While capturing, every line is also kept until taken with takeCaptured().
    void setCapture(bool capture);
    std::vector<LogLine> takeCaptured();

  private:
    std::mutex mutex_;  // lines may come from service threads
    bool echo_ = true;
    bool capture_ = false;
    std::vector<LogLine> captured_;
};

}  // namespace engine
