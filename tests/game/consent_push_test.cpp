// The start-up consent flow through every branch of the simulated consent module, and the push
// registration's log lines (the token never among them).
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GDPRScript.h"
#include "GameFixture.h"
#include "MenuManager.h"
#include "PushNotification.h"
#include "engine/Consent.h"
#include "engine/Push.h"
#include "engine/Settings.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

using platform::sim::ConsentAnswers;

// Captured log texts split by level: whatever is not an error, warnings included, goes to info.
struct Lines {
    std::vector<std::string> info, errors;
};

// Takes what the log has captured so far. Tests also call it and ignore the result, to drop
// earlier output before the part they check.
Lines lines(Game& g) {
    Lines out;
    for (const auto& l : g.eng.log().takeCaptured())
        (l.level == engine::LogLevel::Error ? out.errors : out.info).push_back(l.text);
    return out;
}

// The push component's lines among the info lines (the menu writes others in the same frames).
std::vector<std::string> pushLines(const Lines& l) {
    std::vector<std::string> out;
    for (const auto& line : l.info)
        if (line.starts_with(PushNotification::kTokenLine) ||
            line.starts_with(PushNotification::kMessageLine))
            out.push_back(line);
    return out;
}

// Runs the flow to its end: delivers, and lets the frame loop take what was delivered, until the
// module holds nothing more.
void settle(Game& g) {
    for (int i = 0; i < 10 && g.consent->thread().pending() > 0; ++i) {
        g.consent->thread().deliver();
        g.step(1);
    }
}

// The module's answers for one branch and what must follow from them: the number of form loads and
// shows, whether the script still holds a form at the end, and the exact error lines.
struct ConsentCase {
    const char* name;
    ConsentAnswers answers;
    int loads;
    int shows;
    bool formKept;
    std::vector<std::string> errors;
};

// Lets each case state its answers in one line, in the order in which the flow meets them: update,
// availability, load, status, show. The error text is optional.
ConsentAnswers answers(bool update, bool available, bool form, int status, bool show,
                       std::string error = "") {
    ConsentAnswers a;
    a.updateOk = update;
    a.available = available;
    a.formOk = form;
    a.status = status;
    a.showOk = show;
    a.error = std::move(error);
    return a;
}

class ConsentFlow : public ::testing::TestWithParam<ConsentCase> {};

TEST_P(ConsentFlow, FollowsTheModulesAnswers) {
    const ConsentCase& c = GetParam();
    Game g;
    g.consent->setAnswers(c.answers);
    // The first frame sends the update request, whose completion is held. Log lines up to here are
    // dropped, so the error list compared at the end comes from the settled flow alone.
    g.step(1);
    lines(g);
    settle(g);
    EXPECT_EQ(g.consent->updates(), 1);
    EXPECT_EQ(g.consent->formLoads(), c.loads);
    EXPECT_EQ(g.consent->formShows(), c.shows);
    EXPECT_EQ(g.only<GDPRScript>().consentForm() != nullptr, c.formKept);
    EXPECT_EQ(lines(g).errors, c.errors);
}

// The number in FormError follows the step that failed: 1 for the update, 2 for the load, 3 for
// showing. A status of 2 leads to showing the form, while 1 and 3 load it and leave it unshown.
// The formFails case passes no text and so expects the module's own message.
INSTANTIATE_TEST_SUITE_P(
    Branches, ConsentFlow,
    ::testing::Values(ConsentCase{"updateFails",
                                  answers(false, true, true, 2, true, "sin red"),
                                  0,
                                  0,
                                  false,
                                  {"FormError(1): sin red"}},
                      ConsentCase{"noFormAvailable", answers(true, false, true, 2, true), 0, 0, false, {}},
                      ConsentCase{"returningPlayer", answers(true, true, true, 3, true), 1, 0, true, {}},
                      ConsentCase{"notRequired", answers(true, true, true, 1, true), 1, 0, true, {}},
                      // shown, answered (status obtained), loaded once more and not shown again
                      ConsentCase{"required", answers(true, true, true, 2, true), 2, 1, true, {}},
                      ConsentCase{"formFails",
                                  answers(true, true, false, 2, true),
                                  1,
                                  0,
                                  false,
                                  {"FormError(2): The consent form could not be loaded"}},
                      ConsentCase{"showFails",
                                  answers(true, true, true, 2, false, "no se puede mostrar"),
                                  1,
                                  1,
                                  true,
                                  {"FormError(3): no se puede mostrar"}}),
    CaseName());

TEST(ConsentFlow, AsksForTheEuropeanAreaWithTheBuildsTestDevice) {
    Game g;
    g.step(1);
    const auto request = g.consent->lastRequest();
    // The fields below are read through this value, so the test must stop here if no request was
    // made.
    ASSERT_TRUE(request);
    EXPECT_EQ(request->debugSettings.geography, engine::consent::DebugGeography::EEA);
    EXPECT_EQ(request->debugSettings.testDeviceHashedIds,
              std::vector<std::string>{engine::Settings::ofBuild().consentTestDevice});
    EXPECT_FALSE(request->tagForUnderAgeOfConsent);
    // Completions wait for their delivery: nothing has happened beyond the request.
    EXPECT_EQ(g.consent->formLoads(), 0);
}

// The completions stay held while the scene changes and are delivered afterwards. The counts must
// equal those of the "required" case above, two loads and one show, as if the menu were still
// there.
TEST(ConsentFlow, ACompletionAfterTheMenuIsGoneStillEndsTheFlow) {
    Game g;
    g.store().setString("InstaName", "@ana");
    g.consent->setAnswers(answers(true, true, true, 2, true));
    g.step(1);
    g.only<MenuManager>().StartGame();
    g.step(1);
    ASSERT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
    settle(g);
    EXPECT_EQ(g.consent->formShows(), 1);
    EXPECT_EQ(g.consent->formLoads(), 2);
    EXPECT_TRUE(lines(g).errors.empty());
}

// The debug geography of the game's request applies only on the device its test list names.
struct DeviceCase {
    const char* name;
    const char* device;  // "test": the build's test device; else this identifier
    const char* kept;    // the answer file before the launch, or nullptr for none
    int status;          // what the automation answers would say (ignored on the test device)
    int shows;           // forms shown
    int statusAtEnd;
};

class ConsentDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(ConsentDevice, TheDebugAreaAppliesOnlyToTheNamedDevice) {
    const DeviceCase& c = GetParam();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("corre-consent-" + std::to_string(::getpid()) + "-" + c.name);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / platform::sim::kConsentAnswerFile;
    std::filesystem::remove(file);
    if (c.kept) std::ofstream(file) << c.kept << '\n';

    Game g;
    g.consent->setDevice(std::string(c.device) == "test" ? g.eng.settings().consentTestDevice : c.device);
    g.consent->keepAnswerIn(file);
    g.consent->setAnswers(answers(true, true, true, c.status, true));
    g.step(1);
    settle(g);
    EXPECT_EQ(g.consent->formShows(), c.shows);
    EXPECT_EQ(static_cast<int>(g.consent->consentStatus()), c.statusAtEnd);
    // A form answered on this launch is kept in the module's file.
    if (c.shows > 0) {
        std::ifstream in(file);
        std::string word;
        in >> word;
        EXPECT_EQ(word, "accepted");
    } else if (!c.kept) {
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ConsentDevice,
    ::testing::Values(DeviceCase{"testDeviceFirstStart", "test", nullptr, 1, 1, 3},
                      DeviceCase{"testDeviceAnsweredBefore", "test", "accepted", 1, 0, 3},
                      DeviceCase{"testDeviceDeclinedBefore", "test", "declined", 1, 0, 3},
                      DeviceCase{"testDeviceUnreadableFile", "test", "???", 1, 1, 3},
                      DeviceCase{"otherDevice", "another-device", nullptr, 1, 0, 1},
                      DeviceCase{"noIdentifier", "", nullptr, 1, 0, 1},
                      DeviceCase{"otherDeviceRequired", "another-device", nullptr, 2, 1, 3}),
    CaseName());

TEST(ConsentDevice, TheAnswerOutlivesTheLaunchAndIsNotInTheSavedState) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corre-consent-restart-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / platform::sim::kConsentAnswerFile;
    {
        Game first;
        first.consent->setDevice(first.eng.settings().consentTestDevice);
        first.consent->setInteractive(true);
        first.consent->keepAnswerIn(file);
        first.step(1);
        settle(first);
        ASSERT_TRUE(first.consent->formShowing());
        // The player declines: an answer all the same.
        EXPECT_TRUE(first.consent->answerForm(false));
        settle(first);
        EXPECT_EQ(first.consent->consentStatus(), engine::consent::ConsentStatus::Obtained);
    }
    // The next launch starts from an empty saved state: the module finds the answer in its file.
    Game second;
    second.consent->setDevice(second.eng.settings().consentTestDevice);
    second.consent->setInteractive(true);
    second.consent->keepAnswerIn(file);
    EXPECT_EQ(second.consent->storedAnswer(), std::optional<bool>(false));
    second.step(1);
    settle(second);
    EXPECT_EQ(second.consent->formShows(), 0);
    EXPECT_FALSE(second.consent->formShowing());
    EXPECT_EQ(second.consent->consentStatus(), engine::consent::ConsentStatus::Obtained);
    std::filesystem::remove_all(dir);
}

TEST(PushMessages, TheTokenLineKeepsTheTokenOutAndMessagesNameTheirSender) {
    Game g;
    g.step(1);
    lines(g);
    std::string token;
    g.push->TokenReceived
        .subscribe(&token,
                   [&token](const void*, const engine::push::TokenReceivedEventArgs& t) { token = t.token; })
        .release();
    g.push->receive(std::string("corre-servidor"));
    g.push->receive(std::nullopt);
    g.push->thread().deliver();
    g.step(1);
    ASSERT_EQ(token.size(), 64u);
    const Lines l = lines(g);
    EXPECT_EQ(pushLines(l), (std::vector<std::string>{"Received Registration Token: (withheld)",
                                                      "Received a new message from: corre-servidor",
                                                      "Received a new message from: "}));
    for (const auto& line : l.info)
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    g.push->TokenReceived.unsubscribe(&token);
}

TEST(PushMessages, NothingIsHeardAfterTheMenuIsGone) {
    Game g;
    g.store().setString("InstaName", "@ana");
    g.step(1);
    g.push->thread().deliver();
    g.only<MenuManager>().StartGame();
    g.step(1);
    ASSERT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
    EXPECT_EQ(g.push->MessageReceived.subscriberCount(), 0u);
    lines(g);
    g.push->receive(std::string("x"));
    g.push->thread().deliver();
    g.step(1);
    EXPECT_TRUE(pushLines(lines(g)).empty());
}

}  // namespace
}  // namespace corre_test
