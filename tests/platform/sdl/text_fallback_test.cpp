// Characters the game's font lacks (Chinese, Japanese, Korean): the fallback face that fontconfig
// finds holds them, and the text painter draws them in glyphs instead of the boxes of a missing
// character, on one line with the game's own letters. Skipped where no installed font has them.
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>

#include "SdlTestSupport.h"
#include "platform/sdl/FontFallback.h"
#include "platform/sdl/TextPainter.h"

namespace {

using namespace sdl_test;
using platform::sdl::FontFallback;
using platform::sdl::TextPainter;

// Whether any installed font holds the codepoint, asked of fontconfig's plain font list.
bool installedFontHas(char32_t codepoint) {
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, codepoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcObjectSet* fields = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
    const bool any = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcCharSetDestroy(set);
    FcPatternDestroy(pattern);
    FcFini();
    return any;
}

struct Script {
    const char* name;
    char32_t codepoint;
    const char* text;   // a handle in that script
    const char* other;  // another handle of the same length in that script
};

const Script kScripts[] = {
    {"han", U'東', "東京", "大阪"},
    {"kana", U'タ', "タワー", "ミナト"},
    {"hangul", U'한', "한국", "서울"},
};

class Fallback : public testing::TestWithParam<Script> {
  public:
    static void SetUpTestSuite() {
        startVideo();
        TTF_Init();
    }
    static void TearDownTestSuite() { TTF_Quit(); }
};

TEST_P(Fallback, FindsAFaceThatHoldsTheCharacter) {
    const Script& s = GetParam();
    if (!installedFontHas(s.codepoint))
        GTEST_SKIP() << "no installed font holds U+" << std::hex << static_cast<std::uint32_t>(s.codepoint);
    FontFallback fallback;
    const auto face = fallback.faceFor(s.codepoint);
    ASSERT_TRUE(face);
    TTF_Font* font = TTF_OpenFontIndex(face->file.c_str(), 24, face->index);
    ASSERT_NE(font, nullptr) << face->file << " #" << face->index;
    EXPECT_TRUE(TTF_GlyphIsProvided32(font, s.codepoint)) << face->file;
    TTF_CloseFont(font);
    // Asked again, the same face, from what it already knows.
    EXPECT_EQ(fallback.faceFor(s.codepoint), face);
}

// The pixels of a text drawn by the painter, light on black.
Pixels drawn(OffscreenWindow& w, TextPainter& texts, const std::string& text, int& width) {
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    const auto* t = texts.get(text, 40, {255, 255, 255, 255}, false);
    width = t ? t->width : 0;
    if (t) {
        SDL_Rect at{0, 0, t->width, t->height};
        SDL_RenderCopy(w.renderer, t->texture, nullptr, &at);
    }
    return Pixels(w.renderer);
}

int differingPixels(const Pixels& a, const Pixels& b, int width, int height) {
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            n += !near(a.at(x, y), b.at(x, y), 16);
    return n;
}

TEST_P(Fallback, DrawsGlyphsNotBoxesBesideTheGamesOwnLetters) {
    const Script& s = GetParam();
    if (!installedFontHas(s.codepoint))
        GTEST_SKIP() << "no installed font holds U+" << std::hex << static_cast<std::uint32_t>(s.codepoint);
    OffscreenWindow w(640, 120);
    engine::Log log;
    log.setEcho(false);
    TextPainter texts(w.renderer, CORRE_TEST_FONT, log);
    ASSERT_TRUE(texts.ready());
    EXPECT_EQ(texts.faceOf(U'a'), 0);
    EXPECT_EQ(texts.faceOf(U'é'), 0);
    EXPECT_NE(texts.faceOf(s.codepoint), 0);

    // Two different names of the same length: a missing character draws the same box for both.
    int width = 0, otherWidth = 0;
    const Pixels one = drawn(w, texts, std::string("@") + s.text, width);
    const Pixels two = drawn(w, texts, std::string("@") + s.other, otherWidth);
    ASSERT_GT(width, 0);
    EXPECT_GT(differingPixels(one, two, std::min(width, otherWidth), 60), 100);

    // The "@" in the game's font and the name after it, on one line: the mixed text is as wide as
    // its parts side by side and no higher than a line of the taller font.
    int atWidth = 0, atHeight = 0, nameWidth = 0, nameHeight = 0, mixedWidth = 0, mixedHeight = 0;
    ASSERT_TRUE(texts.measure("@", 40, atWidth, atHeight));
    ASSERT_TRUE(texts.measure(s.text, 40, nameWidth, nameHeight));
    ASSERT_TRUE(texts.measure(std::string("@") + s.text, 40, mixedWidth, mixedHeight));
    EXPECT_EQ(mixedWidth, atWidth + nameWidth);
    EXPECT_LE(mixedHeight, std::max(atHeight, nameHeight) + 2);
    EXPECT_EQ(width, mixedWidth);
    // Two lines are twice as high as one.
    int twoLinesWidth = 0, twoLinesHeight = 0;
    ASSERT_TRUE(texts.measure(std::string(s.text) + "\n" + s.other, 40, twoLinesWidth, twoLinesHeight));
    EXPECT_NEAR(twoLinesHeight, 2 * nameHeight, 2);
}

INSTANTIATE_TEST_SUITE_P(Scripts, Fallback, testing::ValuesIn(kScripts), CaseName());

TEST(FallbackText, BrokenUtf8IsReadAsReplacementCharactersWithoutReadingPastTheEnd) {
    struct Case {
        std::string text;
        std::u32string codepoints;
    } cases[] = {
        {"a\xC3\xA9", U"aé"},
        {"\xE6\x9D\xB1", U"東"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xE6\x9D", U"\uFFFD"},  // cut short at the end
        {"\xE6"
         "a",
         U"\uFFFDa"},  // a lead byte without its continuation
        {"\xFF"
         "b",
         U"\uFFFDb"},  // no lead byte at all
    };
    for (const Case& c : cases) {
        std::u32string read;
        for (std::size_t at = 0; at < c.text.size();)
            read += platform::sdl::nextCodepoint(c.text, at);
        EXPECT_EQ(read, c.codepoints) << c.text;
    }
}

}  // namespace
