// corre-musicgen OUTDIR
// Synthesises the game's music tracks into OUTDIR/track_<n>.wav (16-bit stereo PCM, 44100 Hz).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "Songs.h"

int main(int argc, char** argv) {
    // A leading dash is refused, so an option such as --help prints the usage instead of becoming
    // a directory name.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: corre-musicgen OUTDIR\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        std::filesystem::create_directories(dir);
        // Paths are printed only after renderSongs returns, so a failed track means none are
        // listed.
        for (const std::string& path : musicgen::renderSongs(dir))
            std::printf("corre-musicgen: wrote %s\n", path.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corre-musicgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
