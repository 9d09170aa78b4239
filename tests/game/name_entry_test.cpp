// The player name entry: the handle pattern over names of every script and the tricky ones (a
// trailing line break, two dots, the length limits counted in characters), and the panel's flow
// from play without a name to a stored handle.
#include <string>

#include "GameFixture.h"
#include "MenuManager.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

// The entry is a std::string and not a character pointer, since some rows build theirs with
// repeat().
struct NameCase {
    const char* name;
    std::string entry;
    bool accepted;
};

// The count is in copies of s, not bytes. Thirty copies of "ñ" are 60 bytes of UTF-8 but 30
// characters, which is what the length cases need. A count of 0 or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

class HandlePattern : public ::testing::TestWithParam<NameCase> {};

// The entry goes through the field as the player would end it; an accepted one is stored as "@"
// and the name without its one leading "@".
TEST_P(HandlePattern, AcceptsOnlyValidNames) {
    // ToggleName() opens the panel, endEdit() runs the check, and NameReady() stores the result.
    // For "@player.one" the expected name is "player.one", stored as "@player.one"; the entry
    // "player.one" ends in the same handle.
    const NameCase& c = GetParam();
    Game g;
    g.step(1);
    MenuManager& m = g.only<MenuManager>();
    m.ToggleName();
    engine::InputField& field = *m.nameInputField;
    field.text = c.entry;
    field.endEdit();
    // The field is emptied whether or not the entry passes, so the outcome has to be read from the
    // button and the input object, which take opposite states.
    EXPECT_EQ(field.text, "");
    EXPECT_EQ(m.readyButton->interactable, c.accepted);
    EXPECT_EQ(m.objectIF->activeSelf(), !c.accepted);
    // Rejected rows end here, as there is nothing to confirm. It also keeps the empty entry away
    // from front() below, which requires at least one character.
    if (!c.accepted) return;
    m.NameReady();
    const std::string name = c.entry.front() == '@' ? c.entry.substr(1) : c.entry;
    EXPECT_EQ(g.store().getString("InstaName"), "@" + name);
    EXPECT_EQ(m.nameLabel->text, "@" + name);
}

// Three to thirty characters pass, and a leading "@" is not counted: thirtyWithAt has 31
// characters and is accepted. Some literals are split in two because a hex escape takes in all hex
// digits that follow, so "\xAB" directly before "ab" would be read as one number.
INSTANTIATE_TEST_SUITE_P(
    Names, HandlePattern,
    ::testing::Values(
        NameCase{"atDotted", "@player.one", true}, NameCase{"dotted", "player.one", true},
        NameCase{"two", "ab", false}, NameCase{"three", "abc", true},
        NameCase{"thirty", repeat("a", 30), true}, NameCase{"thirtyOne", repeat("a", 31), false},
        NameCase{"thirtyWithAt", "@" + repeat("b", 30), true}, NameCase{"twoDots", "a..b", false},
        NameCase{"twoDotsInside", "ab..cd", false}, NameCase{"leadingDot", ".abc", false},
        NameCase{"trailingDot", "abc.", false}, NameCase{"singleDots", "a.b.c", true},
        NameCase{"doubleAt", "@@abc", false}, NameCase{"underscore", "_ana_", true},
        NameCase{"space", "ana maria", false}, NameCase{"hyphen", "ana-maria", false},
        NameCase{"trailingLineBreak", "ana\n", false}, NameCase{"trailingCrLf", "ana\r\n", false},
        NameCase{"innerLineBreak", "an\na", false}, NameCase{"spanish", "Ñandú_07", true},
        NameCase{"cyrillic", "Владимир", true}, NameCase{"japanese", "東京タワー", true},
        NameCase{"arabic", "مرحبا", true}, NameCase{"devanagariMarks", "नमस्ते", true},
        NameCase{"combiningAccent", "Jose\xCC\x81", true},
        NameCase{"arabicIndicDigits", "\xD9\xA3\xD9\xA4\xD9\xA5", true},
        NameCase{"superscriptTwo", "x\xC2\xB2y", false},
        NameCase{"romanNumeral",
                 "\xE2\x85\xAB"
                 "ab",
                 false},
        NameCase{"emoji", "abc\xF0\x9F\x98\x80", false},
        NameCase{"notUtf8",
                 "ab\xFF"
                 "c",
                 false},
        NameCase{"thirtyWide", repeat("ñ", 30), true}, NameCase{"thirtyOneWide", repeat("東", 31), false},
        NameCase{"empty", "", false}, NameCase{"atOnly", "@", false}),
    CaseName());

TEST(NameEntry, PlayWithoutANameOpensTheEntryWithNoWayOut) {
    Game g(Game::kSeed, nullptr, Game::Installation::Fresh);
    g.step(1);
    MenuManager& m = g.only<MenuManager>();
    EXPECT_EQ(m.nameLabel->text, "Introduce tu @");
    EXPECT_EQ(m.inputFieldText->text, "Introduce tu @");
    // With no name stored, play opens the entry panel instead of the game. The close button is
    // hidden, which leaves a valid name as the way on.
    m.StartGame();
    EXPECT_TRUE(m.nameGO->activeSelf());
    EXPECT_TRUE(m.bgImage->activeSelf());
    EXPECT_TRUE(m.objectIF->activeSelf());
    EXPECT_FALSE(m.closeButton->activeSelf());
    EXPECT_FALSE(m.readyButton->interactable);
    // Several frames pass to show that the press was not merely postponed: the scene stays the
    // same.
    g.step(5);
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kStartScene);

    // Typed as the keyboard gives it, ended with Enter.
    g.eng.input().typeText("@ana.b");
    // Typed text and Enter are queued as input and take effect in the next frame, so the checks
    // come after the step.
    g.eng.input().pressKey(engine::Key::Enter);
    g.step(1);
    EXPECT_EQ(m.namePanelLabel->text, "@ana.b");
    EXPECT_TRUE(m.readyButton->interactable);
    EXPECT_FALSE(m.objectIF->activeSelf());
    // Editing again disables confirming.
    m.ToggleField();
    EXPECT_FALSE(m.readyButton->interactable);
    // Typed without the "@" this time. The stored handle is the same as for the first entry,
    // because the sign is added when it is missing.
    g.eng.input().typeText("ana.b");
    g.eng.input().pressKey(engine::Key::Enter);
    g.step(1);
    // Goes through the button rather than calling NameReady(), so its connection to the handler is
    // tested too.
    m.readyButton->click();
    EXPECT_EQ(g.store().getString("InstaName"), "@ana.b");
    EXPECT_FALSE(m.nameGO->activeSelf());
    EXPECT_FALSE(m.bgImage->activeSelf());
    // The close button is available again now that a name exists.
    EXPECT_TRUE(m.closeButton->activeSelf());
    // Confirming does not start the game; play does.
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kStartScene);
    m.StartGame();
    g.step(1);
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
    EXPECT_EQ(g.world().playersName, "@ana.b");
}

TEST(NameEntry, ARejectedEntryLeavesTheFieldOpenAndEmpty) {
    Game g;
    g.step(1);
    MenuManager& m = g.only<MenuManager>();
    m.ToggleName();
    g.eng.input().typeText("a..b");
    g.eng.input().pressKey(engine::Key::Enter);
    g.step(1);
    EXPECT_EQ(m.nameInputField->text, "");
    EXPECT_TRUE(m.objectIF->activeSelf());
    EXPECT_FALSE(m.readyButton->interactable);
    EXPECT_EQ(m.namePanelLabel->text, "");
    // A rejected entry must leave no trace in the store; even an empty value under this key would
    // make has() true.
    EXPECT_FALSE(g.store().has("InstaName"));
}

TEST(NameEntry, TheStoredHandleShowsAndReopensOnThePanel) {
    Game g;
    // Stored before the first step, since the menu reads the handle in its first frame.
    g.store().setString("InstaName", "@vieja");
    g.step(1);
    MenuManager& m = g.only<MenuManager>();
    EXPECT_EQ(m.nameLabel->text, "@vieja");
    EXPECT_EQ(m.inputFieldText->text, "@vieja");
    m.ToggleName();
    EXPECT_EQ(m.namePanelLabel->text, "@vieja");
    EXPECT_TRUE(m.closeButton->activeSelf());
    // Setting the text and ending the edit directly takes the keyboard out of the test and needs
    // no frame: the entry is checked inside endEdit().
    m.nameInputField->text = "nueva";
    m.nameInputField->endEdit();
    m.NameReady();
    EXPECT_EQ(g.store().getString("InstaName"), "@nueva");
    EXPECT_EQ(m.nameLabel->text, "@nueva");
    // The panel shows the handle read at the menu's first frame again.
    m.ToggleName();
    EXPECT_EQ(m.namePanelLabel->text, "@vieja");
}

}  // namespace
}  // namespace corre_test
