// Local notifications: kept in the saved state until they are due, posted once when due (while the
// game runs or at the next start), a log line without a service, and a saved list that cannot be
// read is dropped instead of failing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/DateTime.h"
#include "engine/Desktop.h"
#include "engine/Engine.h"
#include "engine/Notifications.h"
#include "engine/Store.h"

namespace {

class FakeService : public engine::NotificationService {
  public:
    bool up = true;
    bool refuse = false;
    std::vector<std::string> posted;
    bool available() override { return up; }
    bool post(const engine::NotificationContent& c, std::string& error) override {
        if (refuse) {
            error = "refused";
            return false;
        }
        posted.push_back(c.title);
        return true;
    }
};

engine::NotificationContent content(std::string title) {
    engine::NotificationContent c;
    c.title = std::move(title);
    c.text = "texto";
    c.iconColor = {0, 0.6f, 1, 1};
    return c;
}

// An engine with its log captured, an empty scene 0 to start, and the clock set to 10:00:00 before
// anything is scheduled, so due times can be worked out by hand.
struct Quiet {
    engine::Engine eng;
    Quiet() {
        eng.log().setEcho(false);
        eng.log().setCapture(true);
        eng.registerScene(0, "empty", [](engine::Scene&) {});
        eng.clock().set(engine::DateTime::fromFields(2026, 3, 1, 10, 0, 0));
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& l : eng.log().takeCaptured())
            out.push_back(l.text);
        return out;
    }
};

TEST(LocalNotifications, ShownOnceWhenDueWhileRunning) {
    Quiet q;
    FakeService service;
    q.eng.service<engine::LocalNotifications>().setService(&service);
    q.eng.start(0);
    const std::string id = q.eng.service<engine::LocalNotifications>().schedule(content("caja"), 15 * 60);
    EXPECT_EQ(id.size(), 16u);
    q.eng.frame(0.01);
    EXPECT_TRUE(service.posted.empty());
    q.eng.clock().advanceMinutes(14.9);
    q.eng.frame(0.01);
    EXPECT_TRUE(service.posted.empty());
    q.eng.clock().advanceMinutes(0.2);
    q.eng.frame(0.01);
    q.eng.frame(0.01);
    EXPECT_EQ(service.posted, std::vector<std::string>{"caja"});
    const auto& entries = q.eng.service<engine::LocalNotifications>().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].settled);
    EXPECT_TRUE(entries[0].shown);
    EXPECT_EQ(entries[0].due.format(), "2026-03-01T10:15:00");
}

TEST(LocalNotifications, DueWhileClosedShowsAtTheNextStart) {
    std::string saved;
    {
        Quiet q;
        q.eng.start(0);
        q.eng.service<engine::LocalNotifications>().schedule(content("caja"), 60);
        q.eng.service<engine::LocalNotifications>().schedule(content("otra"), 3600);
        saved = q.eng.store().getString("LocalNotifications");
    }
    Quiet q;
    FakeService service;
    q.eng.service<engine::LocalNotifications>().setService(&service);
    q.eng.store().setString("LocalNotifications", saved);
    q.eng.clock().advanceMinutes(5);
    q.eng.start(0);
    EXPECT_EQ(service.posted, std::vector<std::string>{"caja"});
    EXPECT_FALSE(q.eng.service<engine::LocalNotifications>().entries()[1].settled);
    // The bookkeeping is written back: the shown one is not posted again by a later start.
    EXPECT_NE(q.eng.store().getString("LocalNotifications"), saved);
}

TEST(LocalNotifications, WithoutAServiceALogLineAndNothingElse) {
    struct Case {
        const char* name;
        bool haveService;
        bool up;
        bool refuse;
        const char* line;
    };
    for (const Case& c : {Case{"headless", false, false, false, "no notification service in this run"},
                          Case{"none running", true, false, false, "no notification service is running"},
                          Case{"refused", true, true, true, "refused"}}) {
        Quiet q;
        FakeService service;
        service.up = c.up;
        service.refuse = c.refuse;
        if (c.haveService) q.eng.service<engine::LocalNotifications>().setService(&service);
        q.eng.start(0);
        q.eng.service<engine::LocalNotifications>().schedule(content("caja"), 0);
        q.lines();
        q.eng.frame(0.01);
        q.eng.frame(0.01);
        const auto lines = q.lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << c.name << ": " << lines[0];
        EXPECT_TRUE(service.posted.empty()) << c.name;
        EXPECT_TRUE(q.eng.service<engine::LocalNotifications>().entries()[0].settled) << c.name;
        EXPECT_FALSE(q.eng.service<engine::LocalNotifications>().entries()[0].shown) << c.name;
    }
}

TEST(LocalNotifications, AClockSetBackDelaysButNeverRepeats) {
    Quiet q;
    FakeService service;
    q.eng.service<engine::LocalNotifications>().setService(&service);
    q.eng.start(0);
    q.eng.service<engine::LocalNotifications>().schedule(content("caja"), 600);
    q.eng.clock().advanceMinutes(-60);
    q.eng.frame(0.01);
    EXPECT_TRUE(service.posted.empty());
    q.eng.clock().advanceMinutes(80);
    q.eng.frame(0.01);
    q.eng.clock().advanceMinutes(-80);
    q.eng.frame(0.01);
    q.eng.clock().advanceMinutes(80);
    q.eng.frame(0.01);
    EXPECT_EQ(service.posted.size(), 1u);
}

TEST(LocalNotifications, AnUnreadableListIsDroppedAndTheListStaysShort) {
    for (const char* bad : {"not json", "[{\"id\":1}]", "{}", "[1,2]"}) {
        Quiet q;
        q.eng.store().setString("LocalNotifications", bad);
        q.eng.start(0);
        EXPECT_TRUE(q.eng.service<engine::LocalNotifications>().entries().empty()) << bad;
        q.eng.service<engine::LocalNotifications>().schedule(content("caja"), 60);
        EXPECT_EQ(q.eng.service<engine::LocalNotifications>().entries().size(), 1u) << bad;
    }
    Quiet q;
    q.eng.start(0);
    for (std::size_t i = 0; i < engine::LocalNotifications::kKept + 5; ++i)
        q.eng.service<engine::LocalNotifications>().schedule(content("n" + std::to_string(i)), 0);
    const auto& entries = q.eng.service<engine::LocalNotifications>().entries();
    ASSERT_EQ(entries.size(), engine::LocalNotifications::kKept);
    // All were pending: the oldest went first.
    EXPECT_EQ(entries.front().content.title, "n5");
}

}  // namespace
