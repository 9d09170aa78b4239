// How an installed program finds its data folder from its own location.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/InstallPaths.h"
#include "engine/Settings.h"

namespace {

namespace fs = std::filesystem;

class InstallPathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) / ("corre_install_paths_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path make(const fs::path& relative, bool directory) {
        const fs::path p = root_ / relative;
        if (directory) {
            fs::create_directories(p);
        } else {
            fs::create_directories(p.parent_path());
            std::ofstream(p) << "x";
        }
        return p;
    }

    fs::path root_;
};

TEST_F(InstallPathsTest, ProgramsFindTheirOwnFolderUnderShare) {
    const fs::path game = make("usr/games/corre", false);
    const fs::path service = make("usr/sbin/corre-scores", false);
    const fs::path tool = make("usr/local/bin/corre", false);
    make("usr/share/games/corre", true);
    make("usr/share/corre-scores", true);
    make("usr/local/share/corre", true);
    // A decoy where a game's data would be if games were treated like bin.
    make("usr/share/corre", true);
    EXPECT_EQ(engine::installedDataDir(game, "../share"), root_ / "usr/share/games/corre");
    EXPECT_EQ(engine::installedDataDir(service, "../share"), root_ / "usr/share/corre-scores");
    EXPECT_EQ(engine::installedDataDir(tool, "../share"), root_ / "usr/local/share/corre");
}

TEST_F(InstallPathsTest, NoDataFolderMeansNotInstalled) {
    // A program in a build tree, with nothing named after it beside a share folder.
    const fs::path built = make("build/dev/apps/corre/corre", false);
    make("build/dev/share/other", true);
    EXPECT_FALSE(engine::installedDataDir(built, "../share"));
    // A file where the folder would be is not a data folder either.
    const fs::path game = make("opt/bin/corre", false);
    make("opt/share/corre", false);
    EXPECT_FALSE(engine::installedDataDir(game, "../share"));
    EXPECT_FALSE(engine::installedDataDir(root_ / "usr/bin/", "../share"));
}

TEST_F(InstallPathsTest, TheRunningTestIsNotAnInstalledProgram) {
    const auto self = engine::runningProgram();
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->is_absolute());
    EXPECT_TRUE(fs::equivalent(*self, "/proc/self/exe"));
    // Run from the build tree, the build's own files are used.
    EXPECT_FALSE(engine::installedDataDir());
    EXPECT_EQ(engine::installedOr("settings.json", "/build/settings.json"), "/build/settings.json");
    EXPECT_EQ(engine::installedDirOr("pictures", "/build/assets"), "/build/assets");
    EXPECT_TRUE(fs::exists(engine::Settings::defaultFile()));
}

}  // namespace
