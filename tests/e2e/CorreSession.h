#pragma once
// An automation session with the real corre program, run as a child process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace corre_test {

using Json = nlohmann::json;

// The corre program built with these tests.
inline const std::string kCorre = CORRE_BINARY;

class CorreSession {
  public:
    // With captureErrors the program's standard error (its log, --stats) is kept for readErrors.
    explicit CorreSession(const std::vector<std::string>& options, bool captureErrors = false)
        : child_(withProgram(options), captureErrors) {}

    // Sends one command line and returns the one answer line, parsed.
    Json send(const std::string& line) {
        if (!child_.writeLine(line)) throw std::runtime_error("corre no longer reads its input");
        const auto answer = child_.readLine();
        if (!answer) throw std::runtime_error("corre ended without answering " + line);
        return Json::parse(*answer);
    }
    Json send(const Json& command) { return send(command.dump()); }

    // Sends a command that must be answered ok; returns the answer.
    Json ok(const Json& command) {
        Json answer = send(command);
        EXPECT_EQ(answer.value("ok", false), true) << command.dump() << " -> " << answer.dump();
        return answer;
    }
    Json get(const std::string& component, const std::string& field) {
        return ok({{"op", "get"}, {"component", component}, {"field", field}})["value"];
    }
    Json step(int frames = 1) { return ok({{"op", "step"}, {"frames", frames}}); }

    ChildProcess& process() { return child_; }

  private:
    static std::vector<std::string> withProgram(std::vector<std::string> options) {
        options.insert(options.begin(), kCorre);
        return options;
    }
    ChildProcess child_;
};

}  // namespace corre_test
