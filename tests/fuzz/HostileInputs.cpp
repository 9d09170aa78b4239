// Writes the large hostile inputs of every fuzz target into OUTDIR/<target>/: 100,000-deep
// nesting, strings and files of MEGABYTES (10 unless given). They are made when the tests or the
// fuzzing run, rather than kept in the repository; the small hostile seeds (invalid UTF-8, huge
// numbers, NaN and Infinity spellings) are in corpus/<target>.
//
//   fuzz_hostile_inputs OUTDIR [MEGABYTES]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDepth = 100000;
// Not constant because main replaces it with the size asked for, which must happen before the
// first call of bigText().
std::size_t kBig = 10 * 1024 * 1024;

// The whole length is reserved first, so the 100,000 appends never move the text. Zero times gives
// an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Arrays, then objects, nested kDepth deep around `inner`.
std::string deepArrays(std::string_view inner = "") {
    // With a depth of 2 and nothing inside this would be [[]]: balanced, so only the depth is
    // unusual about it.
    return repeat("[", kDepth) + std::string(inner) + repeat("]", kDepth);
}
// The innermost value is 1, since a key needs one: a depth of 2 would give {"a":{"a":1}}.
std::string deepObjects() {
    return repeat("{\"a\":", kDepth) + "1" + repeat("}", kDepth);
}
// The text is built once, at the first call, and keeps the size kBig had then.
const std::string& bigText() {
    static const std::string text(kBig, 'a');
    return text;
}

// An existing file is replaced, and binary mode keeps line ends and zero bytes as they are. A file
// that could not be opened also gives false, as writing to a failed stream does nothing.
bool write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    // Text without a leading number reads as 0, which the range check below turns into the usage
    // message.
    const long megabytes = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 10;
    if (argc < 2 || argc > 3 || megabytes < 1 || megabytes > 1024) {
        std::fprintf(stderr, "usage: fuzz_hostile_inputs OUTDIR [MEGABYTES]\n");
        return 2;
    }
    // The cast comes first so that the product is computed as std::size_t. At least 1 MiB is
    // certain here, so kBig - 16 below cannot wrap round.
    kBig = static_cast<std::size_t>(megabytes) * 1024 * 1024;
    const fs::path root = argv[1];
    const std::string recordHead = "{\"corre_record\":2,\"seed\":1}\n";
    // A PNG's signature and the start of its header chunk claiming 1024 x 1024 pixels, the most a
    // leaderboard row takes; the bytes after it are no picture.
    const std::string pngHead = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x04\0\0\0\x04\0", 24);
    // Each pair is a path under OUTDIR and the file's full contents. All are built before the
    // first is written, and twelve are about kBig long, so the default size needs some 120 MiB at
    // once. Pieces with zero bytes inside are given an explicit length, because a plain literal
    // would end at the first zero. In many_chunks each chunk carries a single "[", so the joined
    // body is 100,000 brackets that never close. The picture at_the_byte_limit is exactly
    // 1,048,576 bytes, its 24-byte head included.
    const std::string inputs[][2] = {
        {"automation_line/deep_arrays",
         "{\"op\":\"call\",\"component\":\"StartScreen\",\"method\":\"Play\",\"args\":" + deepArrays() +
             "}\n{\"op\":\"step\"}\n"},
        {"automation_line/deep_objects", deepObjects() + "\n{\"op\":\"step\"}\n"},
        {"automation_line/big_string",
         "{\"op\":\"set\",\"component\":\"WorldManager\",\"field\":\"playersName\","
         "\"value\":\"" +
             bigText() + "\"}\n{\"op\":\"step\"}\n"},
        {"automation_line/big_key", "{\"" + bigText() + "\":1}\n"},
        {"recording/deep_arrays", recordHead + "{\"frame\":0,\"command\":{\"op\":\"call\",\"args\":" +
                                      deepArrays() + "}}\n{\"end\":{\"commands\":1}}\n"},
        {"recording/deep_start", "{\"corre_record\":2,\"seed\":1,\"store\":" + deepObjects() + "}\n"},
        {"recording/big_string", recordHead + "{\"frame\":0,\"command\":{\"op\":\"load\",\"scene\":\"" +
                                     bigText() + "\"}}\n{\"end\":{\"commands\":1}}\n"},
        {"settings/deep_arrays", "{\"gameIdSeparator\":" + deepArrays() + "}"},
        {"settings/deep_objects", deepObjects()},
        {"settings/big_string", "{\"gameIdSeparator\":\"" + bigText() + "\"}"},
        {"score_answer/deep_arrays", "{\"top_scores\":" + deepArrays() + "}"},
        {"score_answer/deep_objects", deepObjects()},
        {"score_answer/big_string", "{\"top_scores\":[{\"username\":\"" + bigText() + "\"}]}"},
        {"score_request/big_target", "GET /top-scores?around=" + bigText() + " HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"score_request/big_header", "GET / HTTP/1.1\r\nHost: x\r\nX-Relleno: " + bigText() + "\r\n\r\n"},
        {"score_request/big_body", "POST /new-score HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                       std::to_string(kBig) + "\r\n\r\n" + bigText()},
        {"score_request/many_chunks",
         "POST /new-score HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             repeat("1\r\n[\r\n", kDepth) + "0\r\n\r\n"},
        {"score_request/many_requests", repeat("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 5000)},
        {"saved_state/big_file", std::string("SQLite format 3\0", 16) + std::string(kBig - 16, '\0')},
        {"leaderboard_picture/big_file", pngHead + bigText()},
        {"leaderboard_picture/at_the_byte_limit", pngHead + std::string((1u << 20) - pngHead.size(), '\0')},
        {"run_log/big_body", "CRUN\x01" + bigText()},
        {"saved_state/big_garbage", repeat(std::string_view("\x0d\x00\x00\x00\xff\x10\x00", 7), kBig / 7)},
    };
    for (const auto& [name, bytes] : inputs) {
        const fs::path file = root / name;
        std::error_code ec;
        // The error code is not looked at: a folder that already exists is no error, and one that
        // could not be made shows up as a failed write just below.
        fs::create_directories(file.parent_path(), ec);
        // The first failure ends the run with 1, while wrong arguments give 2; files already
        // written stay.
        if (!write(file, bytes)) {
            std::fprintf(stderr, "%s: cannot write\n", file.c_str());
            return 1;
        }
    }
    std::printf("%zu hostile inputs in %s\n", std::size(inputs), root.c_str());
    return 0;
}
