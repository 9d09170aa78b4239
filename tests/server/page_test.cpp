// The leaderboard page in a real browser: Debian's Chromium, headless, loads it from the running
// service; the text it shows is checked, the pictures are fetched and a phone-sized screenshot is
// taken (kept in the build folder for a look).
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ScoresTestSupport.h"
#include "ServiceProcess.h"

namespace fs = std::filesystem;
using scores_test::Connection;
using scores_test::get;
using scores_test::post;
using testing::HasSubstr;

namespace {

const char* const kChromium = "/usr/bin/chromium";

// Runs a program from an argument vector (no shell) and returns its standard output; the program
// is killed if it has not finished within the limit.
std::string runProgram(std::vector<std::string> args, int& exitCode, std::chrono::seconds limit) {
    // O_CLOEXEC keeps both pipe ends out of the started program. The copy that dup2 puts on its
    // standard output does not inherit the flag, so that one survives execv.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The pointers refer to the strings in args, which is taken by value and not changed again, so
    // they stay good until execv. Building the vector before fork leaves the child nothing to
    // allocate.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    // One deadline covers the whole reading loop. A program that keeps printing gets no fresh
    // limit with each chunk.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the remaining time is
        // worked out again and the deadline decides.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[65536];
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        // Zero means end of file: no process holds the write end any more. This works because the
        // parent closed its own copy after the fork.
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal is reported as 128 plus its number, so a run killed at the limit gives 128 + 9 =
    // 137. A program that could not be started gives 127, from the child's _exit.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return text;
}

// The profile lies inside the given directory, so two runs with the same TempDir share a browser
// cache and runs with different ones do not.
std::vector<std::string> chromium(const scores_test::TempDir& profile, std::vector<std::string> extra) {
    std::vector<std::string> args = {kChromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--user-data-dir=" + (profile.path() / "profile").string(),
                                     "--virtual-time-budget=5000"};
    // Chromium refuses to run as root with its sandbox.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(PageTest, ChromiumShowsTheLeaderboardWithItsPictures) {
    ASSERT_EQ(::access(kChromium, X_OK), 0) << "Debian's chromium is missing (scripts/setup installs it)";
    scores_test::TempDir dir;
    scores_test::ServiceProcess service({"--store", "sqlite:" + (dir.path() / "s.sqlite").string(),
                                         "--message", "¡Bienvenidos a la tabla!", "--board", "all"});
    const std::vector<std::pair<int, std::string>> runs = {
        {15230, "@ana"}, {12040, "@Ñandú_veloz"}, {5000, "@<b>x</b>"}, {4100, "@corredor.nocturno"}};
    for (const auto& [score, name] : runs) {
        Connection c(service.port());
        ASSERT_TRUE(c.send(post("/new-score", scores_test::body(score, name))));
        auto r = c.readResponse();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/";

    int code = 0;
    const std::string dom = runProgram(chromium(dir, {"--dump-dom", url}), code, std::chrono::seconds(90));
    ASSERT_EQ(code, 0) << dom;
    EXPECT_THAT(dom, HasSubstr("<title>Mejores puntuaciones</title>"));
    EXPECT_THAT(dom, HasSubstr("¡Bienvenidos a la tabla!"));
    // The rows in order, the name with markup shown as text, not as markup.
    std::vector<std::string> seen;
    auto between = [&dom](std::size_t& at, const std::string& open, const std::string& close) {
        at = dom.find(open, at);
        if (at == std::string::npos) return std::string();
        at += open.size();
        const auto end = dom.find(close, at);
        std::string text = dom.substr(at, end - at);
        at = end;
        return text;
    };
    for (std::size_t at = 0;;) {
        const std::string rank = between(at, "<span class=\"pos\">", ".</span>");
        if (at == std::string::npos) break;
        const std::string name = between(at, "<span class=\"name\">", "</span>");
        const std::string score = between(at, "<span class=\"score\">", " puntos");
        if (at == std::string::npos) break;
        seen.push_back(rank + " " + name + " " + score);
    }
    EXPECT_THAT(seen, testing::ElementsAre("1 @ana 15230", "2 @Ñandú_veloz 12040",
                                           "3 @&lt;b&gt;x&lt;/b&gt; 5000", "4 @corredor.nocturno 4100"));
    EXPECT_THAT(dom, testing::Not(HasSubstr("<b>x</b>")));

    const std::string shot = (fs::path(CORRE_SCORES_PAGE_SHOT_DIR) / "scores-page.png").string();
    std::filesystem::remove(shot);
    scores_test::TempDir freshProfile;  // not the first load's cache: the pictures are fetched again
    runProgram(chromium(freshProfile, {"--window-size=412,900", "--screenshot=" + shot, url}), code,
               std::chrono::seconds(90));
    ASSERT_EQ(code, 0);
    std::ifstream in(shot, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](std::size_t i) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[i + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[i + 2])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[i + 3]));
    };
    EXPECT_EQ(be32(16), 412u);  // the phone-sized window
    EXPECT_EQ(be32(20), 900u);

    // Both loads fetched every row's picture, and each was served.
    Connection c(service.port());
    ASSERT_TRUE(c.send(get("/metrics")));
    auto metrics = c.readResponse();
    ASSERT_TRUE(metrics);
    EXPECT_THAT(metrics->body, HasSubstr("corre_scores_requests_total{endpoint=\"avatars\",status=\"200\"} " +
                                         std::to_string(2 * runs.size()) + "\n"));
    EXPECT_THAT(metrics->body, testing::Not(HasSubstr("endpoint=\"avatars\",status=\"4")));
}

}  // namespace
