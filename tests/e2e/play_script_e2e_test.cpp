// scripts/play starts the score service beside the game; it stops it on every way out: the game's
// own end, Ctrl-C (SIGINT to the whole foreground group), a hang-up of the terminal (HUP to the
// group), and INT, TERM or HUP sent to the script alone (kill PID), which end the game as well. The
// script's game and service are real processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../platform/LoopbackHttpServer.h"
#include "../server/ScoresTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The script in a process group of its own, as a shell starts a foreground job, with pipes for its
// standard input and output.
class Script {
  public:
    Script(const std::vector<std::string>& args, const std::string& build) {
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::setenv("CORRE_PLAY_BUILD", build.c_str(), 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);  // whichever of the two runs first
        ::close(in[0]);
        ::close(out[1]);
        input_ = ::fdopen(in[1], "w");
        output_ = ::fdopen(out[0], "r");
    }
    ~Script() {
        if (input_) std::fclose(input_);
        if (!status_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::fclose(output_);
    }
    pid_t pid() const { return pid_; }
    bool writeLine(const std::string& line) {
        return std::fputs((line + "\n").c_str(), input_) >= 0 && std::fflush(input_) == 0;
    }
    // The next line of its output that is an answer of the game (the script's own lines come first).
    std::optional<json> readAnswer() {
        std::string line;
        for (;;) {
            line.clear();
            int c;
            while ((c = std::fgetc(output_)) != EOF && c != '\n')
                line += static_cast<char>(c);
            if (c == EOF) return std::nullopt;
            if (!line.empty() && line[0] == '{') return json::parse(line);
        }
    }
    // Waits up to `limit` for the script to end; its wait status.
    std::optional<int> waitFor(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!status_ && Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
    std::optional<int> status_;
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The processes whose command line holds every one of `words` (as whole arguments).
std::vector<pid_t> processesWith(const std::vector<std::string>& words) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = readFile(entry.path() / "cmdline");
        std::vector<std::string> args;
        std::size_t start = 0;
        for (std::size_t i = 0; i < cmdline.size(); ++i)
            if (cmdline[i] == '\0') {
                args.push_back(cmdline.substr(start, i - start));
                start = i + 1;
            }
        bool all = !args.empty();
        for (const std::string& w : words)
            all = all && std::find(args.begin(), args.end(), w) != args.end();
        // A process that has ended but not been reaped yet is gone for this test.
        const std::string stat = readFile(entry.path() / "stat");
        const auto close = stat.rfind(')');
        const bool zombie = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        if (all && !zombie) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

bool serviceAnswers(int port) {
    scores_test::Connection c(static_cast<std::uint16_t>(port));
    if (!c.connected()) return false;
    c.send(scores_test::get("/healthz", false));
    const auto r = c.readResponse();
    return r && r->status == 200;
}

struct Case {
    const char* name;
    int signal;    // 0: the game is asked to quit, and the script exits with 0
    bool toGroup;  // the signal goes to the script's whole process group, as a terminal sends it
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class PlayScript : public ::testing::TestWithParam<Case> {};

TEST_P(PlayScript, StopsTheServiceItStarted) {
    const Case& c = GetParam();
    scores_test::TempDir dir;
    const int port = corre_test::LoopbackHttpServer::freePort();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    json settings = json::parse(readFile(CORRE_SETTINGS_FILE));
    settings["scoreServiceUrl"] = "http://" + listen + "/";
    const fs::path settingsFile = dir.path() / "settings.json";
    std::ofstream(settingsFile) << settings.dump();
    const fs::path data = dir.path() / "data";

    Script play({"/bin/bash", CORRE_PLAY_SCRIPT, "--headless", "--automation", "--data-dir", data.string(),
                 "--settings", settingsFile.string()},
                CORRE_BUILD_DIR);
    // The game answers once the script has started the service and then the game.
    ASSERT_TRUE(play.writeLine(R"({"op":"step","frames":1})"));
    const auto answer = play.readAnswer();
    ASSERT_TRUE(answer) << "the game did not answer";
    ASSERT_EQ((*answer)["ok"], true) << answer->dump();
    ASSERT_TRUE(serviceAnswers(port)) << "the script did not start the service";
    const auto services = processesWith({"--listen", listen});
    ASSERT_EQ(services.size(), 1u);

    if (c.signal) {
        ASSERT_EQ(::kill(c.toGroup ? -play.pid() : play.pid(), c.signal), 0);
    } else {
        ASSERT_TRUE(play.writeLine(R"({"op":"quit"})"));
    }
    const auto status = play.waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the script did not end";
    if (c.signal) {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << "wait status " << *status;
    } else {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    }
    EXPECT_TRUE(processesWith({"--listen", listen}).empty()) << "the service was left running";
    EXPECT_FALSE(serviceAnswers(port));
    EXPECT_TRUE(processesWith({"--data-dir", data.string()}).empty()) << "the game was left running";
    for (pid_t left : processesWith({"--listen", listen}))
        ::kill(left, SIGKILL);
    for (pid_t left : processesWith({"--data-dir", data.string()}))
        ::kill(left, SIGKILL);
}

const Case kCases[] = {
    {"GameQuits", 0, false},           {"CtrlC", SIGINT, true},
    {"IntToTheScript", SIGINT, false}, {"TermToTheScript", SIGTERM, false},
    {"HangUp", SIGHUP, true},          {"HupToTheScript", SIGHUP, false},
};

INSTANTIATE_TEST_SUITE_P(EveryWayOut, PlayScript, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
