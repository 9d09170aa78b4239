// The text input field: typed text as the keyboard gives it (one line, a character limit counted in
// characters), Backspace over multi-byte characters, Enter ending the editing with the text, and
// the placeholder shown while the field is empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/UI.h"

namespace {

struct FieldScene {
    engine::Engine eng;
    engine::InputField* field = nullptr;
    engine::Text* shown = nullptr;
    engine::Text* hint = nullptr;
    std::vector<std::string> ended;

    FieldScene() {
        eng.log().setEcho(false);
        eng.registerScene(0, "field", [this](engine::Scene& scene) {
            auto& o = scene.create("field");
            field = &o.addComponent<engine::InputField>();
            shown = &scene.create("text", &o).addComponent<engine::Text>();
            hint = &scene.create("placeholder", &o).addComponent<engine::Text>();
            field->textComponent = shown;
            field->placeholder = hint;
        });
        eng.start(0);
        field->onEndEdit.subscribe(this, [this](const std::string& text) { ended.push_back(text); })
            .release();
        eng.frame(0.01);
    }
    void type(const std::string& text) {
        eng.input().typeText(text);
        eng.frame(0.01);
    }
    void press(engine::Key key) {
        eng.input().pressKey(key);
        eng.frame(0.01);
    }
};

TEST(InputField, TypedTextStaysOnOneLine) {
    struct Case {
        const char* typed;
        const char* kept;
    };
    // Line breaks, the tab, the delete character and the three-byte line separator U+2028 are
    // dropped, while other multi-byte characters stay. Each case has its own scene, so no text
    // carries over.
    for (const Case& c :
         {Case{"ana", "ana"}, Case{"a\nb", "ab"}, Case{"abc\r\n", "abc"}, Case{"\ta\x7f", "a"},
          Case{"x\xE2\x80\xA8y", "xy"}, Case{"ñandú", "ñandú"}, Case{"東京", "東京"}}) {
        FieldScene s;
        s.type(c.typed);
        EXPECT_EQ(s.field->text, c.kept) << c.typed;
        EXPECT_EQ(s.shown->text, c.kept) << c.typed;
    }
}

TEST(InputField, LimitCountsCharactersNotBytes) {
    FieldScene s;
    s.field->characterLimit = 3;
    // Three characters but six bytes in UTF-8: a limit counted in bytes would cut this short. The
    // field is then full, so the next character is refused.
    s.type("ñáé");
    s.type("ü");
    EXPECT_EQ(s.field->text, "ñáé");
}

TEST(InputField, BackspaceRemovesWholeCharacters) {
    FieldScene s;
    s.type("a東ñ");
    s.press(engine::Key::Backspace);
    EXPECT_EQ(s.field->text, "a東");
    s.press(engine::Key::Backspace);
    EXPECT_EQ(s.field->text, "a");
    s.press(engine::Key::Backspace);
    // One press more than there are characters: on an empty field Backspace changes nothing.
    s.press(engine::Key::Backspace);
    EXPECT_EQ(s.field->text, "");
}

TEST(InputField, EnterEndsEditingOnceWithTheText) {
    FieldScene s;
    // The placeholder is enabled exactly while the text is empty.
    EXPECT_TRUE(s.hint->enabled());
    s.type("@ana");
    EXPECT_FALSE(s.hint->enabled());
    s.press(engine::Key::Enter);
    ASSERT_EQ(s.ended, std::vector<std::string>{"@ana"});
    // Typed text lasts one frame: the next frame adds nothing.
    s.eng.frame(0.01);
    EXPECT_EQ(s.field->text, "@ana");
    EXPECT_EQ(s.ended.size(), 1u);
}

// Covers an inactive object first, then an active field that is not interactable. The frame run
// while inactive also uses up the typed text, so it cannot arrive after reactivation.
TEST(InputField, AFieldThatIsNotRunningTakesNothing) {
    FieldScene s;
    s.field->object().setActive(false);
    s.eng.input().typeText("abc");
    s.eng.input().pressKey(engine::Key::Enter);
    s.eng.frame(0.01);
    EXPECT_EQ(s.field->text, "");
    EXPECT_TRUE(s.ended.empty());
    s.field->object().setActive(true);
    s.field->interactable = false;
    s.type("abc");
    EXPECT_EQ(s.field->text, "");
}

}  // namespace
