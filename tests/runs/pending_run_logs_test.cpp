// The run-log outbox in the data folder: logs survive a new start (a new outbox on the same
// folder), one per run, the oldest dropped beyond the bound, and files that are not its own are
// neither sent nor removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/RunLogOutbox.h"
#include "platform/runs/PendingRunLogFiles.h"

namespace {

namespace fs = std::filesystem;

// Repeating one character 64 times gives an id of the right length, so the character alone decides
// whether it is accepted: 'a' is, 'A' is not.
engine::PendingRunLog logOf(char id, const std::string& start, std::string bytes) {
    return {std::string(64, id), start, "2026-12-24T11:00:00", std::move(bytes)};
}

class PendingRunLogs : public testing::Test {
  protected:
    // The process id keeps test processes running side by side out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("corre-pending-" + std::to_string(::getpid()));
    engine::Log log;
    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(PendingRunLogs, LogsOutliveTheOutboxAndTheOldestGoesBeyondTheBound) {
    {
        platform::PendingRunLogFiles outbox(dir, 2, log);
        // The length is given because the text starts with a zero byte, at which a plain literal
        // would end; the outbox must keep such bytes unchanged.
        EXPECT_TRUE(outbox.keep(logOf('a', "2026-12-24T10:00:00", std::string("\0\1old", 5))));
        EXPECT_TRUE(outbox.keep(logOf('b', "2026-12-24T10:10:00", "second")));
        EXPECT_TRUE(outbox.keep(logOf('b', "2026-12-24T10:10:00", "second again")));  // same run: replaced
        // Three keeps but two runs: the replacement did not count towards the bound of 2, or 'a'
        // would have been dropped.
        EXPECT_EQ(outbox.all().size(), 2u);
    }
    platform::PendingRunLogFiles again(dir, 2, log);
    auto held = again.all();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].bytes, std::string("\0\1old", 5));
    EXPECT_EQ(held[0].gameId, std::string(64, 'a'));
    EXPECT_EQ(held[0].startedAt, "2026-12-24T10:00:00");
    EXPECT_EQ(held[0].endedAt, "2026-12-24T11:00:00");
    EXPECT_EQ(held[1].bytes, "second again");
    // A third run passes the bound, so 'a', with the earliest start, goes.
    EXPECT_TRUE(again.keep(logOf('c', "2026-12-24T10:20:00", "third")));
    held = again.all();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].bytes, "second again");
    again.remove(held[0]);
    ASSERT_EQ(again.all().size(), 1u);
    EXPECT_EQ(again.all()[0].bytes, "third");
}

TEST_F(PendingRunLogs, RunsNotOfTheWiresFormAndForeignFilesAreRefusedOrLeftAlone) {
    platform::PendingRunLogFiles outbox(dir, 5, log);
    EXPECT_FALSE(outbox.keep(logOf('A', "2026-12-24T10:00:00", "x")));  // not lowercase hexadecimal
    EXPECT_FALSE(outbox.keep(logOf('a', "../../etc/passwd", "x")));
    // Exactly 64 characters long, so a check of the length alone would let it through.
    EXPECT_FALSE(
        outbox.keep({"../" + std::string(61, 'a'), "2026-12-24T10:00:00", "2026-12-24T11:00:00", "x"}));
    EXPECT_TRUE(outbox.all().empty());
    fs::create_directories(dir);
    std::ofstream(dir / "notes.txt") << "mine";
    // The right extension and time stamps, but `short` is no 64-character id.
    std::ofstream(dir / "20261224T100000_20261224T110000_short.crun") << "x";
    EXPECT_TRUE(outbox.all().empty());
    EXPECT_TRUE(outbox.keep(logOf('f', "2026-12-24T10:00:00", "ok")));
    EXPECT_EQ(outbox.all().size(), 1u);
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
}

}  // namespace
