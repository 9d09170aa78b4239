#include "RunLog.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/Deflate.h"

namespace runs {

namespace {

constexpr std::string_view kMagic = "CRUN";

class Writer {
  public:
    void byte(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            byte(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<std::uint8_t>(v));
    }
    void signedVarint(std::int64_t v) {
        varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    void fixed64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void real(double v) { fixed64(std::bit_cast<std::uint64_t>(v)); }
    void text(std::string_view s) {
        varint(s.size());
        out_.append(s);
    }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

// Every read checks what is left; a failure throws with the name of the field.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : in_(bytes) {}
    std::uint8_t byte(const char* what) {
        if (pos_ >= in_.size()) fail(what, "ends early");
        return static_cast<std::uint8_t>(in_[pos_++]);
    }
    std::uint64_t varint(const char* what) {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte(what);
            if (shift == 63 && b > 1) fail(what, "is too large");
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return v;
        }
        fail(what, "is too large");
    }
    std::uint64_t bounded(const char* what, std::uint64_t max) {
        const std::uint64_t v = varint(what);
        if (v > max) fail(what, "is out of range");
        return v;
    }
    std::int64_t signedVarint(const char* what) {
        const std::uint64_t v = varint(what);
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }
    std::uint64_t fixed64(const char* what) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<std::uint64_t>(byte(what)) << (8 * i);
        return v;
    }
    double real(const char* what, double min, double max) {
        const double v = std::bit_cast<double>(fixed64(what));
        if (!std::isfinite(v) || v < min || v > max) fail(what, "is out of range");
        return v;
    }
    std::string text(const char* what) {
        const std::size_t n = bounded(what, kMaxTextBytes);
        if (in_.size() - pos_ < n) fail(what, "ends early");
        std::string s(in_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    bool atEnd() const { return pos_ == in_.size(); }
    [[noreturn]] static void fail(const char* what, const char* how) {
        throw std::runtime_error(std::string(what) + " " + how);
    }

  private:
    std::string_view in_;
    std::size_t pos_ = 0;
};

// Game time and the carried time of a run: never negative, and far below what float game time can
// still count in frames (a year of seconds).
constexpr double kMaxCarriedSeconds = 3.2e7;
constexpr double kPhaseTolerance = 1e-6;
constexpr std::uint8_t kIntValue = 0;
constexpr std::uint8_t kTextValue = 1;
constexpr std::uint8_t kKeyBits = 6;  // engine::Key has six keys

}  // namespace

std::string encode(const RunLog& log) {
    Writer w;
    w.text(log.version);
    w.text(log.rulesHash);
    w.fixed64(log.seed);
    w.real(log.carry.time);
    w.real(log.carry.unscaledTime);
    w.real(log.carry.physicsAccumulator);
    w.real(log.carry.timeScale);
    w.varint(log.queuedDraws.size());
    for (double v : log.queuedDraws)
        w.real(v);
    w.varint(log.saved.size());
    for (const SavedValue& s : log.saved) {
        w.text(s.key);
        if (const auto* i = std::get_if<std::int32_t>(&s.value)) {
            w.byte(kIntValue);
            w.signedVarint(*i);
        } else {
            w.byte(kTextValue);
            w.text(std::get<std::string>(s.value));
        }
    }
    w.signedVarint(log.startedAt);

    // Frames: the change of frame time from the frame before (steady frame rates make long runs of
    // zeros), then one flags byte; keys and touch counts only when they are there or change.
    w.varint(log.frames.size());
    std::int64_t lastSteps = 0;
    std::uint8_t lastTouches = 0;
    for (const FrameRecord& f : log.frames) {
        const std::int64_t steps = f.micros / kFrameTimeStepMicros;
        w.signedVarint(steps - lastSteps);
        lastSteps = steps;
        const bool keys = f.keys != 0;
        const bool touches = f.touches != lastTouches;
        w.byte(static_cast<std::uint8_t>((f.buttons & kJump) | (keys ? 0x80 : 0) | (touches ? 0x40 : 0)));
        if (keys) w.byte(f.keys);
        if (touches) w.byte(f.touches);
        lastTouches = f.touches;
    }
    w.varint(log.events.size());
    std::uint32_t lastFrame = 0;
    for (const RunEvent& e : log.events) {
        w.varint(e.frame - lastFrame);
        lastFrame = e.frame;
        w.byte(static_cast<std::uint8_t>(e.kind));
        if (e.kind == EventKind::Click) w.text(e.button);
        if (e.kind == EventKind::Outside) w.byte(e.outside);
    }

    std::string out(kMagic);
    out.push_back(static_cast<char>(kFormat));
    out += engine::deflateBytes(w.take());
    return out;
}

std::optional<RunLog> decode(std::string_view bytes, std::size_t maxFrames, std::string& error) {
    if (bytes.size() < kMagic.size() + 1 || bytes.substr(0, kMagic.size()) != kMagic) {
        error = "not a run log";
        return std::nullopt;
    }
    if (static_cast<std::uint8_t>(bytes[kMagic.size()]) != kFormat) {
        error = "run log format " + std::to_string(static_cast<std::uint8_t>(bytes[kMagic.size()])) +
                " is not known";
        return std::nullopt;
    }
    const auto body = engine::inflateBytes(bytes.substr(kMagic.size() + 1), kMaxBodyBytes);
    if (!body) {
        error = "the compressed body is damaged or too large";
        return std::nullopt;
    }
    try {
        Reader r(*body);
        RunLog log;
        log.version = r.text("version");
        log.rulesHash = r.text("rules hash");
        log.seed = r.fixed64("seed");
        log.carry.time = r.real("game time", 0, kMaxCarriedSeconds);
        log.carry.unscaledTime = r.real("real time", 0, kMaxCarriedSeconds);
        // Logs recorded before the loop clamped its leftover may carry a phase a hair below 0; they
        // are read as they stand.
        log.carry.physicsAccumulator = r.real("physics phase", -kPhaseTolerance, 1);
        log.carry.timeScale = static_cast<float>(r.real("time scale", 0, 100));
        const std::size_t queued = r.bounded("queued draws", kMaxQueuedDraws);
        for (std::size_t i = 0; i < queued; ++i)
            log.queuedDraws.push_back(r.real("queued draw", -1e9, 1e9));
        const std::size_t saved = r.bounded("saved values", kMaxSavedValues);
        for (std::size_t i = 0; i < saved; ++i) {
            SavedValue s;
            s.key = r.text("saved key");
            const std::uint8_t type = r.byte("saved type");
            if (type == kIntValue) {
                const std::int64_t v = r.signedVarint("saved value");
                if (v < INT32_MIN || v > INT32_MAX) Reader::fail("saved value", "is out of range");
                s.value = static_cast<std::int32_t>(v);
            } else if (type == kTextValue) {
                s.value = r.text("saved value");
            } else {
                Reader::fail("saved type", "is not known");
            }
            log.saved.push_back(std::move(s));
        }
        log.startedAt = r.signedVarint("start time");

        const std::size_t frames = r.varint("frame count");
        // A frame takes at least two bytes, so a count beyond that is a lie and no reason to reserve.
        if (frames > body->size() / 2) Reader::fail("frame count", "is more than the log holds");
        if (frames > maxFrames) {
            error = "the log has " + std::to_string(frames) + " frames, more than the " +
                    std::to_string(maxFrames) + " its run can have";
            return std::nullopt;
        }
        log.frames.reserve(frames);
        std::int64_t steps = 0;
        std::uint8_t touches = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            const std::int64_t change = r.signedVarint("frame time");
            if (change < -static_cast<std::int64_t>(kMaxFrameMicros) || change > kMaxFrameMicros)
                Reader::fail("frame time", "is out of range");
            steps += change;
            const std::int64_t micros = steps * kFrameTimeStepMicros;
            if (micros < 0 || micros > kMaxFrameMicros) Reader::fail("frame time", "is out of range");
            const std::uint8_t flags = r.byte("frame input");
            if ((flags & ~(0x80 | 0x40 | kJump)) != 0) Reader::fail("frame input", "has unknown bits");
            FrameRecord f;
            f.micros = static_cast<std::uint32_t>(micros);
            f.buttons = flags & kJump;
            if (flags & 0x80) {
                f.keys = r.byte("keys");
                if (f.keys == 0 || f.keys >= (1u << kKeyBits)) Reader::fail("keys", "are out of range");
            }
            if (flags & 0x40) touches = r.byte("touches");
            f.touches = touches;
            log.frames.push_back(f);
        }
        const std::size_t events = r.bounded("event count", frames + 1024);
        std::uint64_t frame = 0;
        for (std::size_t i = 0; i < events; ++i) {
            frame += r.varint("event frame");
            if (frame > frames) Reader::fail("event frame", "is beyond the last frame");
            RunEvent e;
            e.frame = static_cast<std::uint32_t>(frame);
            const std::uint8_t kind = r.byte("event kind");
            if (kind < 1 || kind > 4) Reader::fail("event kind", "is not known");
            e.kind = static_cast<EventKind>(kind);
            if (e.kind == EventKind::Click) e.button = r.text("button");
            if (e.kind == EventKind::Outside) {
                e.outside = r.byte("outside event");
                if (frame == frames) Reader::fail("outside event", "is beyond the last frame");
            }
            log.events.push_back(std::move(e));
        }
        if (!r.atEnd()) Reader::fail("the body", "has bytes after its end");
        return log;
    } catch (const std::runtime_error& e) {
        error = std::string("damaged run log: ") + e.what();
        return std::nullopt;
    }
}

}  // namespace runs
