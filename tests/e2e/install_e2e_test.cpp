// Installing the build under a prefix and running the installed programs: they must find the
// settings and assets installed with them, wherever the prefix is, and not the build's.
#include <gtest/gtest.h>
#include <unistd.h>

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

struct Outcome {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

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

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Installs one component of the build under a fresh prefix, once for the whole test program.
class InstalledTest : public ::testing::Test {
  protected:
    static fs::path install(const std::string& component) {
        const fs::path prefix = fs::path(::testing::TempDir()) /
                                ("corre_install_" + component + "_" + std::to_string(::getpid()));
        fs::remove_all(prefix);
        const Outcome r = run({CORRE_CMAKE, "--install", CORRE_BUILD_DIR, "--prefix", prefix.string(),
                               "--component", component});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return prefix;
    }

    static void TearDownTestSuite() {
        for (const auto& [component, prefix] : installed_)
            fs::remove_all(prefix);
        for (const fs::path& p : made_)
            fs::remove_all(p);
        installed_.clear();
        made_.clear();
    }

    static fs::path prefixOf(const std::string& component) {
        auto it = installed_.find(component);
        if (it == installed_.end()) it = installed_.emplace(component, install(component)).first;
        return it->second;
    }

    // Rewrites one member of an installed settings file.
    static void setSetting(const fs::path& file, const std::string& key, const Json& value) {
        Json settings = Json::parse(slurp(file));
        ASSERT_TRUE(settings.contains(key));
        settings[key] = value;
        std::ofstream(file, std::ios::trunc) << settings.dump(2) << "\n";
    }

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
    for (const char* file : {"bin/corre", "share/corre/settings.json", "share/man/man6/corre.6.gz",
                             "share/doc/corre/copyright", "share/doc/corre/changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/metainfo" / (id + ".metainfo.xml")));
    EXPECT_EQ(slurp(prefix / "share/corre/settings.json"), slurp(CORRE_SOURCE_SETTINGS));
    const std::string metainfo = slurp(prefix / "share/metainfo" / (id + ".metainfo.xml"));
    EXPECT_NE(metainfo.find("<release version=\"" + settings.appVersion + "\""), std::string::npos);
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(slurp(prefix / "share/applications" / (id + ".desktop")).find("\nExec=corre\n"),
              std::string::npos);
#ifdef CORRE_HAS_ASSETS
    for (const char* file : {"share/corre/pictures/manifest.json", "share/corre/voices/manifest.json",
                             "share/corre/music/track_1.wav"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    for (int size : {16, 32, 48, 64, 128, 256, 512}) {
        const std::string s = std::to_string(size);
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor" / (s + "x" + s) / "apps/corre.png"))
            << s;
    }
#endif
}

TEST_F(InstalledTest, InstalledGameReadsTheInstalledSettingsAndRunsHeadless) {
    const fs::path prefix = prefixOf("corre");
    const std::string game = (prefix / "bin/corre").string();
    const auto settings = engine::Settings::ofBuild();

    const Outcome version = run({game, "--version"});
    ASSERT_EQ(version.exitCode, 0) << version.errors;
    ASSERT_EQ(version.lines.size(), 1u);
    EXPECT_EQ(version.lines[0], "corre " + settings.appVersion);

    // A changed installed file shows that the installed copy is read, not the build's.
    const std::string changed = settings.storeUrl + "instalado";
    setSetting(prefix / "share/corre/settings.json", "storeUrl", changed);
    const Outcome printed = run({game, "--print-settings"});
    ASSERT_EQ(printed.exitCode, 0) << printed.errors;
    ASSERT_EQ(printed.lines.size(), 1u);
    EXPECT_EQ(Json::parse(printed.lines[0]).at("storeUrl"), changed);

    const Outcome frames = run({game, "--headless", "--frames", "60", "--memory-store", "--seed", "7"});
    EXPECT_EQ(frames.exitCode, 0) << frames.errors;

    // A broken installed file is reported by its installed path.
    std::ofstream(prefix / "share/corre/settings.json", std::ios::trunc) << "{";
    const Outcome broken = run({game, "--print-settings"});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_NE(broken.errors.find((prefix / "share/corre/settings.json").string()), std::string::npos)
        << broken.errors;
}

TEST_F(InstalledTest, MovedInstallationStillFindsItsOwnFiles) {
    const fs::path prefix = prefixOf("corre");
    const fs::path moved = prefix.string() + "_moved";
    fs::remove_all(moved);
    fs::copy(prefix, moved, fs::copy_options::recursive);
    made_.push_back(moved);
    setSetting(moved / "share/corre/settings.json", "demoHandle", "@movido");
    const Outcome printed = run({(moved / "bin/corre").string(), "--print-settings"});
    ASSERT_EQ(printed.exitCode, 0) << printed.errors;
    ASSERT_EQ(printed.lines.size(), 1u);
    EXPECT_EQ(Json::parse(printed.lines[0]).at("demoHandle"), "@movido");
}

#ifdef CORRE_HAS_ASSETS
TEST_F(InstalledTest, InstalledWindowDrawsWithTheInstalledPictures) {
    const fs::path prefix = prefixOf("corre");
    const fs::path moved = prefix.string() + "_window";
    fs::remove_all(moved);
    fs::copy(prefix, moved, fs::copy_options::recursive);
    made_.push_back(moved);
    const fs::path shot = moved / "shot.png";
    const std::vector<std::string> window = {"/usr/bin/env",
                                             "SDL_VIDEODRIVER=offscreen",
                                             "SDL_AUDIODRIVER=dummy",
                                             (moved / "bin/corre").string(),
                                             "--memory-store",
                                             "--seed",
                                             "3",
                                             "--screenshot",
                                             shot.string()};
    const Outcome drawn = run(window);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.errors;
    EXPECT_TRUE(fs::is_regular_file(shot));
    EXPECT_EQ(drawn.errors.find("pictures: cannot read"), std::string::npos) << drawn.errors;

    // Without its manifest the installed picture folder is still the one read, and says so.
    fs::remove(moved / "share/corre/pictures/manifest.json");
    const Outcome missing = run(window);
    EXPECT_NE(missing.errors.find("pictures: cannot read " +
                                  (moved / "share/corre/pictures/manifest.json").string()),
              std::string::npos)
        << missing.errors;
}
#endif

}  // namespace
