#pragma once
// The fonts that draw what the game's own font lacks (Chinese, Japanese and Korean names on the
// leaderboard, the name panel and the menu): for a codepoint, the installed font that fontconfig
// ranks best for a bold sans-serif text and that really holds the glyph. Answers are kept per
// codepoint, so fontconfig is asked once for each character the game meets.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform::sdl {

struct FontFace {
    std::string file;
    int index = 0;  // the face inside a collection (.ttc)
    bool operator==(const FontFace&) const = default;
};

class FontFallback {
  public:
    FontFallback();
    ~FontFallback();
    FontFallback(const FontFallback&) = delete;
    FontFallback& operator=(const FontFallback&) = delete;

    // An installed face that holds `codepoint`, or nothing when none does (or fontconfig is missing).
    std::optional<FontFace> faceFor(char32_t codepoint);

  private:
    std::optional<FontFace> lookUp(char32_t codepoint);
    bool start();  // fontconfig, on the first look-up
    bool joined_ = false, started_ = false;
    std::unordered_map<char32_t, std::optional<FontFace>> known_;
};

// The next codepoint of UTF-8 text from `at`, which it moves past; U+FFFD for a broken sequence.
char32_t nextCodepoint(const std::string& text, std::size_t& at);

}  // namespace platform::sdl
