// corre-artgen OUTDIR [--contact-sheet]
// Draws every picture of the game into OUTDIR as PNG files and writes OUTDIR/manifest.json.
// corre-artgen --icons OUTDIR
// Draws the program's icon at the sizes a desktop asks for, as OUTDIR/corre_<size>.png.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "Art.h"

// Exit status is 0 on success, 2 when the command line is rejected before anything is created, and
// 1 when an exception stops the drawing.
int main(int argc, char** argv) {
    std::string dir;
    bool sheet = false;
    bool icons = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--contact-sheet") == 0) {
            sheet = true;
        } else if (std::strcmp(argv[i], "--icons") == 0) {
            // The flag takes no value of its own, so OUTDIR may stand before or after it.
            icons = true;
        } else if (dir.empty() && argv[i][0] != '-') {
            // Only the first argument without a leading dash becomes the directory; a second one,
            // like an unknown option, ends in the error branch.
            dir = argv[i];
        } else {
            std::fprintf(stderr, "corre-artgen: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr,
                     "usage: corre-artgen OUTDIR [--contact-sheet]\n       corre-artgen --icons OUTDIR\n");
        return 2;
    }
    try {
        // Creates missing parent directories too and accepts an existing directory; a failure
        // throws and reaches the handler below.
        std::filesystem::create_directories(dir);
        artgen::Output out(dir, sheet);
        if (icons) {
            // Icon mode returns from this branch, so it writes no manifest and --contact-sheet
            // brings no writeContactSheet call.
            artgen::drawIcons(out, {16, 22, 24, 32, 48, 64, 128, 256, 512});
            std::printf("corre-artgen: wrote %zu icons to %s\n", out.count(), dir.c_str());
            return 0;
        }
        artgen::drawCharacters(out);
        artgen::drawClown(out);
        artgen::drawObstacles(out);
        artgen::drawBalloons(out);
        artgen::drawBackdrops(out);
        artgen::drawIndicators(out);
        artgen::drawBaby(out);
        artgen::drawInterface(out);
        artgen::drawMenu(out);
        out.writeManifest();
        if (sheet) out.writeContactSheet();
        std::printf("corre-artgen: wrote %zu pictures to %s\n", out.count(), dir.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corre-artgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
