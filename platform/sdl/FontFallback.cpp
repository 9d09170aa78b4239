#include "platform/sdl/FontFallback.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace platform::sdl {

namespace {
// fontconfig's state is the process's: started by the first fallback that needs it, finished when
// the last one goes, so that nothing of it outlives the fonts that use it.
std::mutex gUsersMutex;
int gUsers = 0;
}  // namespace

FontFallback::FontFallback() = default;

FontFallback::~FontFallback() {
    if (!joined_) return;
    std::lock_guard lock(gUsersMutex);
    if (--gUsers == 0) FcFini();
}

bool FontFallback::start() {
    if (!joined_) {
        std::lock_guard lock(gUsersMutex);
        joined_ = true;
        ++gUsers;
        started_ = FcInit() == FcTrue;
    }
    return started_;
}

std::optional<FontFace> FontFallback::faceFor(char32_t codepoint) {
    if (auto it = known_.find(codepoint); it != known_.end()) return it->second;
    auto face = lookUp(codepoint);
    known_.emplace(codepoint, face);
    return face;
}

std::optional<FontFace> FontFallback::lookUp(char32_t codepoint) {
    if (!start()) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    if (!pattern || !wanted) {
        if (pattern) FcPatternDestroy(pattern);
        if (wanted) FcCharSetDestroy(wanted);
        return std::nullopt;
    }
    FcCharSetAddChar(wanted, codepoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // Like the game's own font: bold, sans-serif, scalable.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    std::optional<FontFace> found;
    FcResult result = FcResultNoMatch;
    // Sorted best first; the first face whose character set really holds the codepoint wins (the
    // best match by family alone may well lack it).
    if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < sorted->nfont && !found; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, codepoint))
                continue;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            int index = 0;
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            found = FontFace{reinterpret_cast<const char*>(file), index};
        }
        FcFontSetDestroy(sorted);
    }
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return found;
}

char32_t nextCodepoint(const std::string& text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++at;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const std::size_t i = at + static_cast<std::size_t>(k);
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) {
            // Cut short or broken: what was read so far stands for one character.
            at = i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return cp;
}

}  // namespace platform::sdl
