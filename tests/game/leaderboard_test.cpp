// The leaderboard view: rows from the template in the order of the answer with their markers and
// "@" handles, the message shown and stored only when it changes, the loading indicator, answers
// with string rankings, missing members or broken numbers, and the pictures the rows download
// (the decoder's refusals leave the row without a picture).
#include <memory>
#include <string>
#include <vector>

#include "FakeWebClient.h"
#include "GameFixture.h"
#include "MenuManager.h"
#include "RankingLoad.h"
#include "ScoreAPI.h"
#include "SlotManager.h"
#include "engine/Desktop.h"
#include "engine/RuntimePictures.h"
#include "engine/Settings.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

// Decodes "PIC:<w>x<h>" into a picture of that size; anything else is not a picture.
class TextPictureDecoder : public engine::PictureDecoder {
  public:
    std::optional<engine::DecodedPicture> decode(std::span<const std::byte> bytes, int maxW, int maxH,
                                                 std::string& error) override {
        // The bytes carry no terminating zero, which sscanf needs, so they are copied into a
        // string first.
        std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        int w = 0, h = 0;
        // Both numbers must be read; empty input gives EOF and is refused as well. Text after the
        // second number is ignored.
        if (std::sscanf(text.c_str(), "PIC:%dx%d", &w, &h) != 2) {
            error = "not a picture";
            return std::nullopt;
        }
        // The limits come from the caller, and a picture exactly as large as they allow is
        // accepted.
        if (w > maxW || h > maxH) {
            error = "too large";
            return std::nullopt;
        }
        engine::DecodedPicture p;
        p.width = w;
        p.height = h;
        // Four bytes a pixel, all 255, make an opaque white picture; 64x48 takes 12288 bytes.
        p.rgba.assign(static_cast<std::size_t>(w * h * 4), 255);
        return p;
    }
};

struct Board {
    // This must stay declared before `g`: members are initialised in the order of declaration, and
    // the game is handed this pointer.
    std::shared_ptr<FakeWebClient> web = std::make_shared<FakeWebClient>();
    Game g{Game::kSeed, web};

    Board() {
        g.eng.setService<engine::PictureDecoder>(std::make_shared<TextPictureDecoder>());
        g.step(1);
        for (auto& r : web->pendingTo("check-version"))
            FakeWebClient::succeed(*r, "false");
        g.step(1);
        g.ads().deliver();
    }
    MenuManager& menu() { return g.only<MenuManager>(); }
    RankingLoad& view() { return g.only<RankingLoad>(); }
    void open() {
        menu().ToggleRanking();
        g.step(1);
    }
    void answer(const std::string& json) {
        auto pending = web->pendingTo("top-scores");
        ASSERT_EQ(pending.size(), 1u);
        FakeWebClient::succeed(*pending[0], json);
        g.step(1);
    }
    std::vector<SlotManager*> rows() {
        std::vector<SlotManager*> out;
        for (engine::SceneObject* child : view().content->children())
            if (!child->destroyPending())
                if (auto* s = child->getComponent<SlotManager>()) out.push_back(s);
        return out;
    }
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (const auto& l : g.eng.log().takeCaptured())
            if (l.level == engine::LogLevel::Error) out.push_back(l.text);
        return out;
    }
};

// The second entry gives ranking and score as strings and has an "@" in its name already, so both
// number forms and the unconditional prefix are exercised.
const char* kFour = R"({"leaderboard_msg":"¡Semana de récords!","top_scores":[
  {"ranking":1,"score":9000,"username":"ana","image_url":""},
  {"ranking":"2","score":"8000","username":"@beto","image_url":""},
  {"ranking":3,"score":7000,"username":"cris","image_url":""},
  {"ranking":4,"score":6000,"username":"dani","image_url":""}]})";

TEST(Leaderboard, FirstOpeningShowsLoadingThenTheRowsInOrder) {
    Board b;
    b.open();
    EXPECT_TRUE(b.view().loading->activeSelf());
    EXPECT_TRUE(b.rows().empty());
    b.answer(kFour);
    EXPECT_FALSE(b.view().loading->activeSelf());
    const auto rows = b.rows();
    ASSERT_EQ(rows.size(), 4u);
    // The "@" is put in front without looking at the name, so "@beto" becomes "@@beto".
    const char* users[] = {"@ana", "@@beto", "@cris", "@dani"};
    const char* scores[] = {"9000", "8000", "7000", "6000"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i]->rank->text, std::to_string(i + 1));
        EXPECT_EQ(rows[i]->user->text, users[i]);
        EXPECT_EQ(rows[i]->score->text, scores[i]);
        // Each marker belongs to one ranking; the fourth row must show none of the three.
        EXPECT_EQ(rows[i]->gold->activeSelf(), i == 0) << i;
        EXPECT_EQ(rows[i]->silver->activeSelf(), i == 1) << i;
        EXPECT_EQ(rows[i]->bronze->activeSelf(), i == 2) << i;
        EXPECT_FALSE(rows[i]->profilePicture->object().activeSelf());
    }
    // One below the other.
    EXPECT_LT(rows[0]->rank->rect.y, rows[1]->rank->rect.y);
    EXPECT_EQ(b.view().text->text, "¡Semana de récords!");
    EXPECT_EQ(b.g.store().getString("RankingText"), "¡Semana de récords!");
    // No download for an empty address: every request went to the score service.
    const std::string service = engine::Settings::ofBuild().scoreServiceUrl;
    // rfind with position 0 can match only at the start, so a result of 0 means the address begins
    // with that of the service.
    for (const auto& r : b.web->requests)
        EXPECT_EQ(r->url().rfind(service, 0), 0u) << r->url();
}

TEST(Leaderboard, ReopeningShowsTheOldRowsAtOnceAndReplacesThem) {
    Board b;
    b.open();
    b.answer(kFour);
    b.menu().ToggleRanking();
    b.open();
    // The indicator is for an empty view only; here the four rows of the last answer are still
    // there while the new request runs.
    EXPECT_FALSE(b.view().loading->activeSelf());
    EXPECT_EQ(b.rows().size(), 4u);
    b.answer(
        R"({"leaderboard_msg":"otro","top_scores":[{"ranking":0,"score":5,"username":"eva","image_url":""}]})");
    const auto rows = b.rows();
    ASSERT_EQ(rows.size(), 1u);
    // The marker follows the ranking in the entry and not the place in the list: this row comes
    // first, but its ranking of 0 earns none.
    EXPECT_FALSE(rows[0]->gold->activeSelf() || rows[0]->silver->activeSelf() ||
                 rows[0]->bronze->activeSelf());
    EXPECT_EQ(b.g.store().getString("RankingText"), "otro");
    // An empty list removes the rows; the indicator goes.
    b.menu().ToggleRanking();
    b.open();
    b.answer(R"({"leaderboard_msg":"otro","top_scores":[]})");
    EXPECT_TRUE(b.rows().empty());
    EXPECT_FALSE(b.view().loading->activeSelf());
}

TEST(Leaderboard, TheStoredMessageShowsFirstAndIsNotRewrittenWhenTheSame) {
    Board b;
    b.g.store().setString("RankingText", "guardado");
    b.open();
    EXPECT_EQ(b.view().text->text, "guardado");
    b.answer(R"({"top_scores":[]})");
    // An absent message reads as the text null, shown and stored.
    EXPECT_EQ(b.view().text->text, "null");
    EXPECT_EQ(b.g.store().getString("RankingText"), "null");
}

// The variants are a fraction, a word, a missing ranking, a score beyond the 32-bit range and an
// array as score. Each stops the reading of the answer at the second entry.
TEST(Leaderboard, AnEntryThatIsNotWholeEndsTheAnswerThere) {
    for (const char* bad : {R"("ranking":2.5,"score":1)", R"("ranking":"dos","score":1)", R"("score":1)",
                            R"("ranking":2,"score":99999999999)", R"("ranking":2,"score":[1])"}) {
        Board b;
        b.open();
        b.errors();
        b.answer(
            std::string(
                R"({"leaderboard_msg":"m","top_scores":[{"ranking":1,"score":10,"username":"a","image_url":""},{)") +
            bad +
            R"(,"username":"b","image_url":""},{"ranking":3,"score":1,"username":"c","image_url":""}]})");
        const auto rows = b.rows();
        // The row is created before its entry is read, so the broken second entry leaves a row
        // behind, while the intact third one never gets any.
        ASSERT_EQ(rows.size(), 2u) << bad;
        EXPECT_EQ(rows[0]->user->text, "@a") << bad;
        EXPECT_EQ(rows[1]->user->text, "") << bad;  // as the template made it
        // The indicator is switched off only after the whole list has been read, so it stays on
        // here.
        EXPECT_TRUE(b.view().loading->activeSelf()) << bad;
        EXPECT_EQ(b.errors().size(), 1u) << bad;
    }
}

TEST(Leaderboard, RowsBelowThePanelsRoomStayHiddenAlsoWhenTheirEntryIsBroken) {
    Board b;
    b.open();
    std::string entries;
    for (int i = 1; i <= 6; ++i)
        entries += R"({"ranking":)" + std::to_string(i) + R"(,"score":1,"username":"u","image_url":""},)";
    // Every generated entry ends in a comma, so the broken seventh can follow directly. Its
    // ranking of 7.5 stops the reading after its row has been made.
    b.answer(R"({"leaderboard_msg":"m","top_scores":[)" + entries + R"({"ranking":7.5,"score":1}]})");
    const auto rows = b.rows();
    ASSERT_EQ(rows.size(), 7u);
    const int room = b.view().visibleRows;
    // A row has to be hidden when it is made and not after its entry is read, or the broken last
    // one would stay visible below the panel.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(rows[static_cast<std::size_t>(i)]->object().activeSelf(), i < room) << i;
}

TEST(Leaderboard, MalformedAnswersNeverCrash) {
    for (const char* answer : {R"({"top_scores":5})", R"({"top_scores":[1,"x",null]})", R"([])", R"("x")",
                               R"({"top_scores":{"a":1}})", "{", ""}) {
        Board b;
        b.open();
        b.answer(answer);
        // A single row is allowed, because one may have been made before its entry turned out to
        // be unreadable, as with the list that begins with 1.
        EXPECT_TRUE(b.rows().size() <= 1u) << answer;
    }
}

TEST(Leaderboard, PicturesAreDownloadedAndUntrustedOnesLeftOut) {
    struct Case {
        const char* name;
        std::string answer;  // empty: the download fails
        bool shown;
        const char* line;
    };
    for (const Case& c :
         {Case{"good", "PIC:64x48", true, "Image downloaded correctly"},
          Case{"huge", "PIC:5000x5000", false, "too large"},
          Case{"notAPicture", "<html>hola</html>", false, "not a picture"},
          Case{"overOneMebibyte", "PIC:8x8" + std::string(1 << 20, ' '), false, "larger than"},
          Case{"failed", "", false, "Error getting image: "}}) {
        Board b;
        b.open();
        b.answer(
            R"({"leaderboard_msg":"m","top_scores":[{"ranking":1,"score":10,"username":"a","image_url":"http://127.0.0.1:9/a.png"}]})");
        auto downloads = b.web->pendingTo("a.png");
        ASSERT_EQ(downloads.size(), 1u) << c.name;
        b.g.eng.log().takeCaptured();
        if (c.answer.empty()) {
            FakeWebClient::refuse(*downloads[0]);
        } else {
            FakeWebClient::succeed(*downloads[0], c.answer);
        }
        b.g.step(1);
        SlotManager& row = *b.rows().at(0);
        EXPECT_EQ(row.profilePicture->object().activeSelf(), c.shown) << c.name;
        bool logged = false;
        for (const auto& l : b.g.eng.log().takeCaptured())
            logged = logged || l.text.find(c.line) != std::string::npos;
        EXPECT_TRUE(logged) << c.name;
        EXPECT_EQ(row.user->text, "@a") << c.name;
        if (c.shown) {
            const auto picture = b.g.eng.service<engine::RuntimePictures>().find(row.profilePicture->picture);
            ASSERT_TRUE(picture) << c.name;
            EXPECT_EQ(picture->width, 64);
        }
    }
}

TEST(Leaderboard, ARowReplacedBeforeItsPictureArrivesShowsNothingAndFreesItsPicture) {
    Board b;
    b.open();
    const std::string one =
        R"({"leaderboard_msg":"m","top_scores":[{"ranking":1,"score":10,"username":"a","image_url":"http://127.0.0.1:9/a.png"}]})";
    b.answer(one);
    b.menu().ToggleRanking();
    b.open();
    b.answer(one);
    // The first row's download was released with it.
    for (auto& d : b.web->pendingTo("a.png"))
        FakeWebClient::succeed(*d, "PIC:4x4");
    b.g.step(1);
    EXPECT_EQ(b.g.eng.service<engine::RuntimePictures>().size(), 1u);
    b.menu().ToggleRanking();
    b.open();
    b.answer(R"({"leaderboard_msg":"m","top_scores":[]})");
    b.g.step(1);
    EXPECT_EQ(b.g.eng.service<engine::RuntimePictures>().size(), 0u);
}

TEST(Leaderboard, AnAnswerWhileThePanelIsHiddenFetchesItsPicturesWhenItOpens) {
    Board b;
    b.open();
    b.menu().ToggleRanking();  // closed before the answer comes
    b.g.step(1);
    b.answer(
        R"({"leaderboard_msg":"m","top_scores":[{"ranking":1,"score":10,"username":"a","image_url":"http://127.0.0.1:9/a.png"}]})");
    ASSERT_EQ(b.rows().size(), 1u);
    // The row exists already, but under a hidden panel it must not start its download.
    EXPECT_TRUE(b.web->pendingTo("a.png").empty());
    // Opening also asks for the scores again. That request is left unanswered, so the row fetching
    // its picture is the one made while the panel was closed.
    b.open();
    auto downloads = b.web->pendingTo("a.png");
    ASSERT_EQ(downloads.size(), 1u);
    FakeWebClient::succeed(*downloads[0], "PIC:8x8");
    b.g.step(1);
    EXPECT_TRUE(b.rows().at(0)->profilePicture->object().activeSelf());
}

// An answer far longer than our service sends: every row is built and filled, the first ones are
// shown and laid out; the others stay hidden, unplaced and without a download until scrolling
// shows them.
TEST(Leaderboard, ALongAnswerBuildsEveryRowAndShowsTheFirstOnes) {
    Board b;
    b.open();
    constexpr int kRows = 2500;
    std::string entries;
    for (int i = 1; i <= kRows; ++i)
        entries += (i > 1 ? "," : "") + std::string(R"({"ranking":)") + std::to_string(i) + R"(,"score":)" +
                   std::to_string(100000 - i) + R"(,"username":"u)" + std::to_string(i) +
                   R"(","image_url":"http://127.0.0.1:9/p)" + std::to_string(i) + R"(.png"})";
    b.answer(R"({"leaderboard_msg":"largo","top_scores":[)" + entries + "]}");
    const auto rows = b.rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(rows.back()->user->text, "@u2500");
    EXPECT_EQ(rows.back()->score->text, std::to_string(100000 - kRows));
    EXPECT_FALSE(b.view().loading->activeSelf());

    const int room = b.view().visibleRows;
    const float top = rows[0]->rank->rect.y, step = b.view().rowHeight;
    // How many of the rows first..last (ranks) have asked for their picture.
    const auto downloadsOf = [&](int first, int last) {
        int n = 0;
        for (int i = first; i <= last; ++i)
            n += b.web->countTo("/p" + std::to_string(i) + ".png") > 0;
        return n;
    };
    for (int i = 0; i < kRows; ++i) {
        const SlotManager& row = *rows[static_cast<std::size_t>(i)];
        ASSERT_EQ(row.object().activeSelf(), i < room) << i;
        // Shown rows one below the other; hidden ones left where the template puts them.
        ASSERT_FLOAT_EQ(row.rank->rect.y, i < room ? top + step * static_cast<float>(i) : top) << i;
    }
    EXPECT_EQ(downloadsOf(1, room), room);
    EXPECT_EQ(downloadsOf(room + 1, kRows), 0);

    // Scrolling down shows the next rows in the same places, and only now do they fetch their
    // pictures; rows never shown fetch nothing.
    struct Scroll {
        const char* what;
        int delta;
        int first;
    } scrolls[] = {{"down", room, room},
                   {"down again", room, 2 * room},
                   {"up", -room, room},
                   {"far up", -10 * room, 0},
                   {"past the end", 10 * kRows, kRows - room}};
    for (const Scroll& sc : scrolls) {
        b.view().ScrollRows(sc.delta);
        b.g.step(1);
        EXPECT_EQ(b.view().firstRow(), sc.first) << sc.what;
        for (int i = 0; i < kRows; ++i) {
            const bool shown = i >= sc.first && i < sc.first + room;
            ASSERT_EQ(rows[static_cast<std::size_t>(i)]->object().activeSelf(), shown) << sc.what << " " << i;
            if (shown) {
                ASSERT_FLOAT_EQ(rows[static_cast<std::size_t>(i)]->rank->rect.y,
                                top + step * static_cast<float>(i - sc.first))
                    << sc.what << " " << i;
            }
        }
    }
    EXPECT_EQ(downloadsOf(1, 3 * room), 3 * room);
    EXPECT_EQ(downloadsOf(3 * room + 1, kRows - room), 0);
    EXPECT_EQ(downloadsOf(kRows - room + 1, kRows), room);

    // The scroll controls of the panel move by a panel's worth; a new answer starts at the top.
    ASSERT_TRUE(b.g.object("rankingPanel/scrollUp").getComponent<engine::Button>()->click());
    EXPECT_EQ(b.view().firstRow(), kRows - 2 * room);
    ASSERT_TRUE(b.g.object("rankingPanel/scrollDown").getComponent<engine::Button>()->click());
    EXPECT_EQ(b.view().firstRow(), kRows - room);
    b.view().onEnable();
    b.answer(kFour);
    EXPECT_EQ(b.view().firstRow(), 0);
    EXPECT_EQ(b.rows().size(), 4u);
}

// What the window's watch screen was handed.
struct RecordingViewer : engine::RunViewer {
    std::vector<std::string> runs, problems;
    void watchRun(std::string bytes) override { runs.push_back(std::move(bytes)); }
    void showWatchProblem(const std::string& message) override { problems.push_back(message); }
    void watchLastRun() override { ++lastRunAsks; }
    int lastRunAsks = 0;
};

// Rows whose run's log the service keeps, recorded by this game's version, show "Ver"; pressing it
// fetches the log from the configured score service (never from another host the answer names) and
// hands it to the watch screen, or tells the screen why it could not.
TEST(LeaderboardWatch, RowsOfThisVersionsKeptRunsOfferToWatchThem) {
    Board b;
    RecordingViewer viewer;
    b.g.eng.setService<engine::RunViewer>(engine::unowned<engine::RunViewer>(viewer));
    const std::string version = b.g.eng.settings().appVersion;
    const std::string base = b.g.eng.settings().scoreServiceUrl;
    const std::string key = std::string(64, 'd') + "-20261224T100000-20261224T100500";
    b.open();
    const std::string row = R"({"ranking":%R,"score":10,"username":"u","image_url":"")";
    auto entry = [&](int rank, const std::string& extra) {
        std::string e = row;
        e.replace(e.find("%R"), 2, std::to_string(rank));
        return e + extra + "}";
    };
    struct Case {
        std::string extra;
        bool watchable;
    };
    auto member = [](const std::string& url, const std::string& v) {
        return ",\"run_url\":\"" + url + "\",\"run_version\":\"" + v + "\"";
    };
    const Case cases[] = {
        {member("http://elsewhere.example:9/runs/" + key, version), true},
        {member(base + "runs/" + key, "0.0.1"), false},
        {member(base + "top-scores", version), false},
        {"", false},
    };
    std::string answer = R"({"leaderboard_msg":"m","top_scores":[)";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        answer += (i ? "," : "") + entry(static_cast<int>(i) + 1, cases[i].extra);
    answer += "]}";
    b.answer(answer);
    const auto rows = b.rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->watchButton->activeSelf(), cases[i].watchable) << i;

    auto press = [&](SlotManager& slot) {
        slot.watchButton->getComponent<engine::Button>()->click();
        b.g.step(1);
        auto pending = b.web->pendingTo("/runs/" + key);
        EXPECT_EQ(pending.size(), 1u);
        if (pending.size() == 1) {
            EXPECT_EQ(pending[0]->url(), base + "runs/" + key);
        }
        return pending;
    };
    auto fetched = press(*rows[0]);
    ASSERT_EQ(fetched.size(), 1u);
    FakeWebClient::succeed(*fetched[0], std::string("CRUN\x01\x00bytes", 11));
    b.g.step(1);
    ASSERT_EQ(viewer.runs.size(), 1u);
    EXPECT_EQ(viewer.runs[0], std::string("CRUN\x01\x00bytes", 11));

    const struct {
        const char* name;
        void (*answer)(engine::WebTransfer&);
        const char* message;
    } failures[] = {
        {"gone", [](engine::WebTransfer& t) { FakeWebClient::answerStatus(t, 404); },
         "Esa partida ya no está en el servicio"},
        {"no network", [](engine::WebTransfer& t) { FakeWebClient::refuse(t); },
         "No se pudo descargar la partida"},
    };
    for (const auto& f : failures) {
        viewer.problems.clear();
        auto pending = press(*rows[0]);
        ASSERT_EQ(pending.size(), 1u) << f.name;
        f.answer(*pending[0]);
        b.g.step(1);
        EXPECT_EQ(viewer.problems, std::vector<std::string>{f.message}) << f.name;
        EXPECT_EQ(viewer.runs.size(), 1u) << f.name;
    }
    // The menu's own offer: its last run, from the logs the game keeps.
    engine::Button* own = nullptr;
    for (engine::Button* button : b.g.eng.findAll<engine::Button>())
        if (button->object().name() == "ownRunButton") own = button;
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->click());
    EXPECT_EQ(viewer.lastRunAsks, 1);
    b.g.eng.setService<engine::RunViewer>(nullptr);
}

}  // namespace
}  // namespace corre_test
