// Installing the build under a prefix and running the installed programs: they must find the
// settings and assets installed with them, wherever the prefix is, and not the build's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "engine/Settings.h"

namespace {

namespace fs = std::filesystem;
using corre_test::ChildProcess;
using Json = nlohmann::json;

// Holds what a finished child left behind. The exit code starts at -1, so an Outcome that run()
// has not filled cannot pass for success.
struct Outcome {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

// Runs a program to its end, args[0] being the program. Its input is closed at once, so a child
// that reads it meets end of file instead of waiting. Both outputs are read before wait(), because
// a child blocked on a full pipe would never exit.
Outcome run(const std::vector<std::string>& args) {
    ChildProcess child(args, true);
    child.closeInput();
    Outcome result;
    while (auto line = child.readLine())
        result.lines.push_back(*line);
    result.errors = child.readErrors();
    result.exitCode = child.wait();
    return result;
}

// Gives the whole file byte for byte. A file that cannot be opened gives an empty string and no
// error, so a caller that must tell missing from empty checks for the file itself.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One HTTP/1.1 request to 127.0.0.1:port, closing; the whole answer (empty when it failed).
std::string httpGet(std::uint16_t port, const std::string& path) {
    // Close-on-exec keeps this descriptor out of programs started while the request is open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go out in network byte order: port 8080 is 0x1F90 and is stored as the
    // bytes 1F 90.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a peer that has already closed into an error result; otherwise
        // SIGPIPE would end the test program. A partial send counts as failure and leaves the
        // answer empty.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            // Reads until the peer closes (0) or an error (-1). The request's "Connection: close"
            // is what brings the 0; on a connection kept open this loop would go on waiting. An
            // error midway still returns the bytes received so far.
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// Installs one component of the build under a fresh prefix, once for the whole test program.
class InstalledTest : public ::testing::Test {
  protected:
    // The folder name joins component and process id, such as corre_install_corre_4321, so test
    // programs running side by side do not share one. A leftover folder of that name is removed
    // first, or stale files could satisfy the checks.
    static fs::path install(const std::string& component) {
        const fs::path prefix = fs::path(::testing::TempDir()) /
                                ("corre_install_" + component + "_" + std::to_string(::getpid()));
        fs::remove_all(prefix);
        // --prefix replaces the configured prefix for this install alone, and --component leaves
        // out the rules of other components, which the service test relies on.
        const Outcome r = run({CORRE_CMAKE, "--install", CORRE_BUILD_DIR, "--prefix", prefix.string(),
                               "--component", component});
        // An ASSERT cannot be used in a function that returns a value, so after a failed install
        // the prefix is still returned and the calling test goes on to its own checks.
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return prefix;
    }

    // Runs once, after the suite's last test. Both containers are emptied as well as the folders
    // removed, so that a repeated run in the same process installs again instead of being handed a
    // deleted folder.
    static void TearDownTestSuite() {
        for (const auto& [component, prefix] : installed_)
            fs::remove_all(prefix);
        for (const fs::path& p : made_)
            fs::remove_all(p);
        installed_.clear();
        made_.clear();
    }

    // Installs on the first request for a component and returns the same folder after that. Tests
    // in one process therefore share it, and a change made inside it is seen by whichever test
    // asks next.
    static fs::path prefixOf(const std::string& component) {
        auto it = installed_.find(component);
        if (it == installed_.end()) it = installed_.emplace(component, install(component)).first;
        return it->second;
    }

    // Rewrites one member of an installed settings file.
    static void setSetting(const fs::path& file, const std::string& key, const Json& value) {
        // The key must already be there, since assigning to an absent one would quietly add a
        // member. The ASSERT returns from this helper only; the calling test carries on. Text that
        // is not JSON makes parse throw.
        Json settings = Json::parse(slurp(file));
        ASSERT_TRUE(settings.contains(key));
        settings[key] = value;
        // The temporary stream is closed at the end of this statement, so the new text is in the
        // file before the caller starts a program that reads it.
        std::ofstream(file, std::ios::trunc) << settings.dump(2) << "\n";
    }

    // Prefix by component name. It is static because GoogleTest builds a new fixture object for
    // each test.
    static inline std::map<std::string, fs::path> installed_;
    static inline std::vector<fs::path> made_;  // other folders to remove
};

TEST_F(InstalledTest, GameInstallsItsProgramDataAndDesktopFiles) {
    const fs::path prefix = prefixOf("corre");
    const auto settings = engine::Settings::ofBuild();
    std::string id;  // the desktop id, from the one desktop file installed
    for (const auto& entry : fs::directory_iterator(prefix / "share/applications"))
        id = entry.path().stem().string();
    ASSERT_FALSE(id.empty());
    for (const char* file : {"games/corre", "share/games/corre/settings.json", "share/man/man6/corre.6.gz",
                             "share/doc/corre/copyright", "share/doc/corre/changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/metainfo" / (id + ".metainfo.xml")));
    EXPECT_EQ(slurp(prefix / "share/games/corre/settings.json"), slurp(CORRE_SOURCE_SETTINGS));
    const std::string metainfo = slurp(prefix / "share/metainfo" / (id + ".metainfo.xml"));
    EXPECT_NE(metainfo.find("<release version=\"" + settings.appVersion + "\""), std::string::npos);
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"),
              std::string::npos);
    // The menu entry starts the game by the full path it is configured to be installed at, and is
    // the handler of the game's corre:// links, which it passes on as the game's one argument.
    const std::string desktop = slurp(prefix / "share/applications" / (id + ".desktop"));
    EXPECT_NE(desktop.find("\nExec=" CORRE_INSTALL_PREFIX "/games/corre %u\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nMimeType=x-scheme-handler/corre;\n"), std::string::npos) << desktop;
#ifdef CORRE_HAS_ASSETS
    for (const char* file : {"share/games/corre/pictures/manifest.json",
                             "share/games/corre/voices/manifest.json", "share/games/corre/music/track_1.wav"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string s = std::to_string(size);
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor" / (s + "x" + s) / "apps/corre.png"))
            << s;
    }
#endif
}

TEST_F(InstalledTest, InstalledGameReadsTheInstalledSettingsAndRunsHeadless) {
    const fs::path prefix = prefixOf("corre");
    const std::string game = (prefix / "games/corre").string();
    const auto settings = engine::Settings::ofBuild();

    const Outcome version = run({game, "--version"});
    ASSERT_EQ(version.exitCode, 0) << version.errors;
    ASSERT_EQ(version.lines.size(), 1u);
    EXPECT_EQ(version.lines[0], "corre " + settings.appVersion);

    // A changed installed file shows that the installed copy is read, not the build's.
    const std::string changed = settings.storeUrl + "instalado";
    // Appending to the build's value gives one that is sure to differ from it.
    setSetting(prefix / "share/games/corre/settings.json", "storeUrl", changed);
    const Outcome printed = run({game, "--print-settings"});
    ASSERT_EQ(printed.exitCode, 0) << printed.errors;
    ASSERT_EQ(printed.lines.size(), 1u);
    EXPECT_EQ(Json::parse(printed.lines[0]).at("storeUrl"), changed);

    const Outcome frames = run({game, "--headless", "--frames", "60", "--memory-store", "--seed", "7"});
    EXPECT_EQ(frames.exitCode, 0) << frames.errors;

    // A broken installed file is reported by its installed path.
    std::ofstream(prefix / "share/games/corre/settings.json", std::ios::trunc) << "{";
    // A lone "{" is an unfinished object, so parsing must fail. The path looked for includes the
    // prefix, so a message naming the build's file would not match.
    const Outcome broken = run({game, "--print-settings"});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_NE(broken.errors.find((prefix / "share/games/corre/settings.json").string()), std::string::npos)
        << broken.errors;
}

TEST_F(InstalledTest, MovedInstallationStillFindsItsOwnFiles) {
    const fs::path prefix = prefixOf("corre");
    const fs::path moved = prefix.string() + "_moved";
    fs::remove_all(moved);
    // A copy and not a rename: the first installation stays in place, so a program that still
    // looked there would find a file and print the unchanged handle.
    fs::copy(prefix, moved, fs::copy_options::recursive);
    // Recorded before any check that could leave the test early, so the folder is removed in
    // either case.
    made_.push_back(moved);
    setSetting(moved / "share/games/corre/settings.json", "demoHandle", "@movido");
    const Outcome printed = run({(moved / "games/corre").string(), "--print-settings"});
    ASSERT_EQ(printed.exitCode, 0) << printed.errors;
    ASSERT_EQ(printed.lines.size(), 1u);
    EXPECT_EQ(Json::parse(printed.lines[0]).at("demoHandle"), "@movido");
}

#ifdef CORRE_HAS_SCORES
TEST_F(InstalledTest, ServiceInstallsItsProgramUnitAndManPage) {
    const fs::path prefix = prefixOf("corre-scores");
    for (const char* file :
         {"sbin/corre-scores", "share/corre-scores/settings.json", "share/man/man8/corre-scores.8.gz",
          "lib/systemd/system/corre-scores.service", "etc/default/corre-scores",
          "share/doc/corre-scores/copyright", "share/doc/corre-scores/changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    // The game's files belong to the other package.
    EXPECT_FALSE(fs::exists(prefix / "games/corre"));
    EXPECT_FALSE(fs::exists(prefix / "share/games/corre"));
    const std::string unit = slurp(prefix / "lib/systemd/system/corre-scores.service");
    // The newlines on both sides make each search match a whole line, so a commented-out or longer
    // setting does not count.
    for (const char* line :
         {"\nUser=corre-scores\n", "\nStateDirectory=corre-scores\n", "\nProtectSystem=strict\n",
          "\nNoNewPrivileges=yes\n", "\nEnvironmentFile=-/etc/default/corre-scores\n",
          "\nEnvironment=CORRE_SCORES_STORE=sqlite:/var/lib/corre-scores/scores.sqlite\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;
    // The path is checked by its two ends, as the prefix between them depends on the
    // configuration. The newline after the name means that no arguments follow it.
    EXPECT_NE(unit.find("\nExecStart=/"), std::string::npos);
    EXPECT_NE(unit.find("/sbin/corre-scores\n"), std::string::npos);
}

TEST_F(InstalledTest, InstalledServiceReadsTheInstalledSettingsAndAnswers) {
    const fs::path prefix = prefixOf("corre-scores");
    const std::string service = (prefix / "sbin/corre-scores").string();
    const auto settings = engine::Settings::ofBuild();

    const Outcome version = run({service, "--version"});
    ASSERT_EQ(version.exitCode, 0) << version.errors;
    ASSERT_EQ(version.lines.size(), 1u);
    EXPECT_EQ(version.lines[0], "corre-scores " + settings.appVersion);

    // The store named by the installed settings is the one opened.
    const fs::path store = prefix / "from-installed-settings.sqlite";
    // No --store is passed below, so the path can only come from this file. It lies inside the
    // prefix and goes away with it.
    setSetting(prefix / "share/corre-scores/settings.json", "scoresStore", "sqlite:" + store.string());
    // Port 0 lets the system pick a free port, which the service then has to print. run() would
    // not do here, since it returns only after the child has ended.
    ChildProcess child({service, "--listen", "127.0.0.1:0"}, true);
    // Its lines up to the one that says where it listens.
    const std::string kListening = "listening on 127.0.0.1:";
    std::string listening, port;
    while (auto line = child.readLine()) {
        const auto at = line->find(kListening);
        if (at == std::string::npos) continue;
        listening = *line;
        for (std::size_t i = at + kListening.size();
             i < line->size() && std::isdigit(static_cast<unsigned char>((*line)[i])); ++i)
            port += (*line)[i];
        break;
    }
    // Empty when the output ended without such a line; std::stoi below would throw on it.
    ASSERT_FALSE(port.empty()) << child.readErrors();
    EXPECT_NE(listening.find(store.string()), std::string::npos) << listening;
    EXPECT_TRUE(fs::exists(store));
    const std::string health = httpGet(static_cast<std::uint16_t>(std::stoi(port)), "/healthz");
    // rfind from position 0 matches only at the very start. An empty answer, from a failed
    // request, does not match.
    EXPECT_EQ(health.rfind("HTTP/1.1 200", 0), 0u) << health;
    ::kill(child.pid(), SIGTERM);
    // The service must answer SIGTERM by ending itself with code 0.
    EXPECT_EQ(child.wait(), 0);
}
#endif

#ifdef CORRE_HAS_ASSETS
TEST_F(InstalledTest, InstalledWindowDrawsWithTheInstalledPictures) {
    const fs::path prefix = prefixOf("corre");
    const fs::path moved = prefix.string() + "_window";
    fs::remove_all(moved);
    // The manifest is deleted further down, so the test works on a copy and leaves the shared
    // prefix whole.
    fs::copy(prefix, moved, fs::copy_options::recursive);
    made_.push_back(moved);
    const fs::path shot = moved / "shot.png";
    // Under AddressSanitizer the window program with sound loses a few kilobytes inside libraries
    // that SDL loads and unloads again (the build's own program does the same); that is not what
    // this test is about, so the leak check is off for this child.
    const std::vector<std::string> window = {"/usr/bin/env",
                                             "SDL_VIDEODRIVER=offscreen",
                                             "SDL_AUDIODRIVER=dummy",
                                             "ASAN_OPTIONS=detect_leaks=0",
                                             (moved / "games/corre").string(),
                                             "--memory-store",
                                             "--seed",
                                             "3",
                                             "--screenshot",
                                             shot.string()};
    // Going through env sets these variables for the game alone, not for the test program.
    const Outcome drawn = run(window);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.errors;
    EXPECT_TRUE(fs::is_regular_file(shot));
    // The message must be absent here for its appearance in the second run to prove anything.
    EXPECT_EQ(drawn.errors.find("pictures: cannot read"), std::string::npos) << drawn.errors;

    // Without its manifest the installed picture folder is still the one read, and says so.
    fs::remove(moved / "share/games/corre/pictures/manifest.json");
    const Outcome missing = run(window);
    EXPECT_NE(missing.errors.find("pictures: cannot read " +
                                  (moved / "share/games/corre/pictures/manifest.json").string()),
              std::string::npos)
        << missing.errors;
}
#endif

}  // namespace
