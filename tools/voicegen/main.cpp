// corre-voicegen OUTDIR [--espeak PROGRAM]
// Speaks the game's Spanish voice lines with espeak-ng into OUTDIR/<list>_<n>.wav and lists them in
// OUTDIR/manifest.json. espeak-ng is started directly with an argument vector (no shell), so the texts
// reach it exactly as written here.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Line {
    const char* text;
    int pitch;  // espeak-ng -p, 0..99
    int speed;  // espeak-ng -s, words per minute
};

// The name serves both as file name prefix and as manifest key.
struct List {
    const char* name;
    std::vector<Line> lines;
};

// Cheerful lines are pitched up and quick; the complaint and defeat lines lower and slower.
const std::vector<List>& lists() {
    // A line's position decides its file number, so reordering lines changes which text a given
    // file speaks.
    static const std::vector<List> all = {
        {"inicio", {{"¡Vamos!", 70, 175}, {"¡A correr!", 62, 185}, {"¡Allá voy!", 75, 170}}},
        {"gritos", {{"¡Hop!", 80, 190}, {"¡Yuju!", 85, 180}, {"¡Arriba!", 72, 195}}},
        {"queja", {{"¡Ay!", 58, 150}, {"¡Uy!", 66, 160}, {"¡Auch!", 52, 150}}},
        {"recompensa", {{"¡Toma!", 70, 180}, {"¡Genial!", 78, 170}, {"¡Bien!", 82, 175}}},
        {"muerte", {{"¡Nooo!", 40, 110}, {"¡Me pilló!", 45, 140}}},
        {"revivir", {{"¡He vuelto!", 68, 170}, {"¡Otra vez!", 74, 180}}},
    };
    return all;
}

// Runs the program with the given arguments and waits; returns an error text, empty on success.
std::string run(const std::vector<std::string>& args) {
    // The pointers borrow from args, which outlives the call. The cast only satisfies the char*
    // parameter type, and the null entry marks the end of the vector.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up in PATH unless its name contains a slash, and returns the error number
    // directly instead of through errno. The child inherits this process's output streams and
    // environment.
    const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc == ENOENT) return "'" + args[0] + "' was not found; install the Debian package espeak-ng";
    if (rc != 0) return "cannot start '" + args[0] + "': " + std::strerror(rc);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal may interrupt the wait while the child still runs, so EINTR means wait again.
        if (errno != EINTR) return std::string("waitpid failed: ") + std::strerror(errno);
    }
    // Status 127 is how a child can report that the program could not be executed after the spawn
    // itself succeeded.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "'" + args[0] + "' could not be run; install the Debian package espeak-ng";
    // Also covers a child killed by a signal, which has no exit status to read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "'" + args[0] + "' failed";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::string espeak = "espeak-ng";
    for (int i = 1; i < argc; ++i) {
        // A trailing --espeak without a value fails this test and the next one, and so ends in the
        // usage error, as does a second directory.
        if (std::strcmp(argv[i], "--espeak") == 0 && i + 1 < argc) {
            espeak = argv[++i];
        } else if (dir.empty() && argv[i][0] != '-') {
            dir = argv[i];
        } else {
            std::fprintf(stderr, "usage: corre-voicegen OUTDIR [--espeak PROGRAM]\n");
            return 2;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: corre-voicegen OUTDIR [--espeak PROGRAM]\n");
        return 2;
    }
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing; a directory that
    // already exists is no error.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "corre-voicegen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }

    // The ordered type keeps insertion order, so the manifest follows lists() instead of sorting
    // its keys.
    nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
    int written = 0;
    for (const List& list : lists()) {
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        int n = 0;
        for (const Line& line : list.lines) {
            // Counting restarts for each list and begins at 1, giving inicio_1.wav, inicio_2.wav
            // and so on.
            const std::string file = std::string(list.name) + "_" + std::to_string(++n) + ".wav";
            const std::string err =
                run({espeak, "-v", "es", "-p", std::to_string(line.pitch), "-s", std::to_string(line.speed),
                     "-a", "160", "-w", dir + "/" + file, line.text});
            // The first failure ends the run before the manifest is written; WAV files already
            // made stay in place.
            if (!err.empty()) {
                std::fprintf(stderr, "corre-voicegen: %s\n", err.c_str());
                return 1;
            }
            // The file name is stored without the directory, so the entries stay valid if the
            // folder moves.
            entries.push_back({{"file", file}, {"text", line.text}});
            ++written;
        }
        manifest[list.name] = entries;
    }
    const std::string path = dir + "/manifest.json";
    std::ofstream out(path, std::ios::trunc);
    out << nlohmann::ordered_json{{"voices", manifest}}.dump(2) << '\n';
    // Closing before the check flushes the stream, so late write errors are caught as well as a
    // failed open.
    out.close();
    if (!out) {
        std::fprintf(stderr, "corre-voicegen: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("corre-voicegen: wrote %d voice lines to %s\n", written, dir.c_str());
    return 0;
}
