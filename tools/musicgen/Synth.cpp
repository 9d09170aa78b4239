/*
 * Turns notes into samples and samples into a WAV file. Drums run in their own loops with
 * exponential decays, while pitched voices share one loop that advances a phase counted in cycles,
 * derives a waveform from it and scales that by an envelope. Notes add to what the two float
 * channels already hold, so levels may pass 1.0 until finish() scales them. Echo and merge
 * therefore belong before finish(), and writeWav() after it, because writing clips whatever lies
 * outside full scale.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace musicgen {
namespace {

constexpr double kTau = 6.283185307179586;

// Band-limited step correction; removes most of the aliasing of naive pulse and saw waves.
double polyBlep(double t, double dt) {
    // t is the phase in 0..1 and dt its step per sample. Just after the wrap the correction climbs
    // from -1 to 0, and just before it from 0 to 1, so a jump from -1 to 1 passes through 0.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double pulse(double phase, double dt, double duty) {
    double v = phase < duty ? 1.0 : -1.0;
    v += polyBlep(phase, dt);
    // Shifts the phase so that the falling edge lands on 0, where polyBlep expects a step: with
    // duty 0.25, phase 0.25 becomes 1.0 and wraps to 0.
    double shifted = phase + 1.0 - duty;
    shifted -= std::floor(shifted);
    v -= polyBlep(shifted, dt);
    // remove the DC offset of uneven duty cycles, which would otherwise thump as notes start and stop
    return v - (2.0 * duty - 1.0);
}

double saw(double phase, double dt) {
    // The saw drops at the wrap where the pulse rises, hence the subtraction.
    return 2.0 * phase - 1.0 - polyBlep(phase, dt);
}

double triangle(double phase) {
    // Runs from -1 at phase 0 to 1 at 0.5 and back; without a jump it needs no step correction.
    return 1.0 - 4.0 * std::fabs(phase - 0.5);
}

struct Adsr {
    double attack, decay, sustain, release;

    // Level t seconds after the note starts, for a key held for `held` seconds. With attack 0.006,
    // decay 0.1 and sustain 0.65, t = 0.056 gives 1 - 0.35 * 0.5 = 0.825. A zero attack, decay or
    // release is never divided by, because its comparison settles the case first.
    double at(double t, double held) const {
        auto level = [&](double x) {
            if (x < attack) return x / attack;
            if (x < attack + decay) return 1.0 - (1.0 - sustain) * (x - attack) / decay;
            return sustain;
        };
        if (t < held) return level(t);
        const double r = t - held;
        // The release starts from the level reached at key-up, so a note let go during attack or
        // decay does not jump to the sustain level.
        return r >= release ? 0.0 : level(held) * (1.0 - r / release);
    }
};

}  // namespace

double midiToHz(double midi) {
    // Note 69 is 440 Hz and 12 steps double it, so 81 gives 880; fractional notes work too.
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// Both channels get the same length, which the loops rely on when they index right_ by the size of
// left_.
Mix::Mix(double seconds)
    : left_(static_cast<std::size_t>(seconds * kRate), 0.0f),
      right_(static_cast<std::size_t>(seconds * kRate), 0.0f) {}

void Mix::add(const Note& n) {
    render(n);
}

void Mix::render(const Note& n) {
    // Equal-power panning: the squares of the gains sum to 1, so the centre gives about 0.707 per
    // side. A pan outside -1..1 would take the root of a negative number.
    const double gl = std::sqrt(0.5 * (1.0 - n.pan)), gr = std::sqrt(0.5 * (1.0 + n.pan));
    // A negative start is moved to frame 0, so the note plays late but whole.
    const auto first = static_cast<std::size_t>(std::max(0.0, n.start) * kRate);
    auto emit = [&](std::size_t i, double v) {
        // Frames only rise within a note, so the first one past the end lets the caller stop its
        // loop.
        if (i >= left_.size()) return false;
        left_[i] += static_cast<float>(v * gl);
        right_[i] += static_cast<float>(v * gr);
        return true;
    };
    auto nextNoise = [this]() {
        // A xorshift step, which never reaches 0 from a non-zero state. The state carries over
        // from hit to hit, so the noise of a drum depends on the hits rendered before it, and the
        // same sequence of notes gives the same samples.
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        return static_cast<double>(noise_) / 2147483648.0 - 1.0;
    };

    switch (n.voice) {
        case Voice::Kick: {
            const std::size_t len = static_cast<std::size_t>(0.32 * kRate);
            double phase = 0.0;
            for (std::size_t k = 0; k < len; ++k) {
                const double t = static_cast<double>(k) / kRate;
                // a fast downward sweep gives the punch, the slower one the body
                const double f = 46.0 + 120.0 * std::exp(-t * 25.0) + 400.0 * std::exp(-t * 150.0);
                // The frequency falls from 566 towards 46 Hz, so phase is summed step by step;
                // multiplying the current frequency by t would give the wrong pitch. The factor
                // min(1, t * 2000) below ramps the first half millisecond.
                phase += f / kRate;
                const double v =
                    std::sin(kTau * phase) * std::exp(-t * 9.0) * std::min(1.0, t * 2000.0) * n.velocity;
                if (!emit(first + k, v)) break;
            }
            return;
        }
        case Voice::Snare: {
            const std::size_t len = static_cast<std::size_t>(0.22 * kRate);
            double lp = 0.0, phase = 0.0;
            for (std::size_t k = 0; k < len; ++k) {
                const double t = static_cast<double>(k) / kRate;
                const double white = nextNoise();
                lp += 0.35 * (white - lp);
                const double bright = white - lp;  // high-passed noise
                phase += 190.0 / kRate;
                const double v = (0.55 * bright * std::exp(-t * 18.0) +
                                  0.45 * std::sin(kTau * phase) * std::exp(-t * 30.0)) *
                                 n.velocity;
                if (!emit(first + k, v)) break;
            }
            return;
        }
        case Voice::HiHat:
        case Voice::OpenHat: {
            // Open and closed hats differ only in length and decay rate. The faster low-pass here
            // leaves a higher band of noise than the snare keeps.
            const bool open = n.voice == Voice::OpenHat;
            const std::size_t len = static_cast<std::size_t>((open ? 0.25 : 0.06) * kRate);
            double lp = 0.0;
            for (std::size_t k = 0; k < len; ++k) {
                const double t = static_cast<double>(k) / kRate;
                const double white = nextNoise();
                lp += 0.6 * (white - lp);
                const double v = (white - lp) * std::exp(-t * (open ? 14.0 : 70.0)) * n.velocity;
                if (!emit(first + k, v)) break;
            }
            return;
        }
        default:
            break;
    }

    Adsr env{0.005, 0.08, 0.7, 0.06};
    switch (n.voice) {
        case Voice::Lead:
            env = {0.006, 0.10, 0.65, 0.08};
            break;
        case Voice::SoftLead:
            env = {0.012, 0.15, 0.6, 0.12};
            break;
        case Voice::Bass:
            env = {0.004, 0.12, 0.55, 0.05};
            break;
        case Voice::Arp:
            env = {0.002, 0.07, 0.25, 0.04};
            break;
        case Voice::Pad:
            env = {0.01, 0.12, 0.45, 0.08};
            break;
        default:
            break;
    }
    const double hz = midiToHz(n.midi);
    // Cycles per sample, about 0.00998 for 440 Hz; the oscillators also use it as the width of
    // their step correction.
    const double dt = hz / kRate;
    // The loop runs past key-up by the release time so that the envelope can fade out.
    const std::size_t len = static_cast<std::size_t>((n.length + env.release) * kRate);
    // The second phase starts off zero so that the two pad saws do not begin in step.
    double phase = 0.0, phase2 = 0.37, lp = 0.0;
    for (std::size_t k = 0; k < len; ++k) {
        const double t = static_cast<double>(k) / kRate;
        const double e = env.at(t, n.length);
        double v = 0.0;
        switch (n.voice) {
            case Voice::Lead: {
                // Vibrato of 0.4 percent, about 7 cents, that grows to full depth over the first
                // third of a second.
                const double vib = 1.0 + 0.004 * std::sin(kTau * 5.5 * t) * std::min(1.0, t * 3.0);
                phase += dt * vib;
                phase -= std::floor(phase);
                v = 0.5 * pulse(phase, dt, 0.25 + 0.1 * std::exp(-t * 6.0));
                lp += 0.35 * (v - lp);
                v = lp;
                break;
            }
            case Voice::SoftLead:
                phase += dt * (1.0 + 0.003 * std::sin(kTau * 5.0 * t) * std::min(1.0, t * 2.0));
                phase -= std::floor(phase);
                v = 0.6 * triangle(phase) + 0.25 * pulse(phase, dt, 0.5);
                lp += 0.3 * (v - lp);
                v = lp;
                break;
            case Voice::Bass:
                phase += dt;
                phase -= std::floor(phase);
                v = 0.85 * triangle(phase) + 0.2 * pulse(phase, dt, 0.5) * std::exp(-t * 12.0);
                break;
            case Voice::Arp:
                phase += dt;
                phase -= std::floor(phase);
                v = 0.4 * pulse(phase, dt, 0.125);
                lp += 0.25 * (v - lp);
                v = lp;
                break;
            case Voice::Pad:
                // The saws sit 0.3 percent above and below the note: at 440 Hz they run at 441.32
                // and 438.68 Hz and beat about 2.6 times a second.
                phase += dt * 1.003;
                phase2 += dt * 0.997;
                phase -= std::floor(phase);
                phase2 -= std::floor(phase2);
                v = 0.3 * (saw(phase, dt) + saw(phase2, dt));
                lp += 0.08 * (v - lp);
                v = lp;
                break;
            default:
                break;
        }
        // The envelope comes after the filter, so the filter's memory cannot outlast the release.
        if (!emit(first + k, v * e * n.velocity)) break;
    }
}

void Mix::echo(double delaySeconds, double feedback, double wet) {
    const auto d = static_cast<std::size_t>(delaySeconds * kRate);
    // The repeats build up in copies, leaving the members dry for the blend below.
    std::vector<float> l = left_, r = right_;
    // ping-pong: each repeat swaps sides, which keeps the echo out of the way of the dry lead
    for (std::size_t i = d; i < l.size(); ++i) {
        // Reads delayed samples that already hold earlier repeats, which is what feeds the echo
        // back. With feedback 0.4, a left impulse of 1 gives 0.4 on the right after d frames and
        // 0.16 on the left after 2d.
        l[i] += static_cast<float>(feedback) * r[i - d];
        r[i] += static_cast<float>(feedback) * l[i - d];
    }
    for (std::size_t i = 0; i < left_.size(); ++i) {
        // l holds dry plus echo, so the difference is the echo alone: wet scales the repeats and
        // the dry signal stays at full level.
        left_[i] += static_cast<float>(wet) * (l[i] - left_[i]);
        right_[i] += static_cast<float>(wet) * (r[i] - right_[i]);
    }
}

void Mix::merge(const Mix& other, double gain) {
    // Only the frames both mixes share are added; a longer tail in `other` is dropped.
    const std::size_t n = std::min(left_.size(), other.left_.size());
    for (std::size_t i = 0; i < n; ++i) {
        left_[i] += static_cast<float>(gain) * other.left_[i];
        right_[i] += static_cast<float>(gain) * other.right_[i];
    }
}

void Mix::finish(double peak, double fadeIn, double fadeOut) {
    float loudest = 0.0f;
    for (std::size_t i = 0; i < left_.size(); ++i)
        loudest = std::max({loudest, std::fabs(left_[i]), std::fabs(right_[i])});
    // One gain for both channels keeps the stereo balance; a silent mix keeps gain 1 instead of
    // dividing by zero.
    const double gain = loudest > 0.0f ? peak / loudest : 1.0;
    const auto in = static_cast<std::size_t>(fadeIn * kRate), out = static_cast<std::size_t>(fadeOut * kRate);
    const std::size_t n = left_.size();
    for (std::size_t i = 0; i < n; ++i) {
        double g = gain;
        if (i < in) g *= static_cast<double>(i) / static_cast<double>(in);
        // Written as a sum because n - out would wrap round when the fade is longer than the mix.
        if (i + out > n) {
            const double x = static_cast<double>(n - i) / static_cast<double>(out);  // 1 -> 0
            // A raised cosine: x = 1 gives 1, 0.5 gives 0.5, and values near 0 approach silence.
            g *= 0.5 - 0.5 * std::cos(x * kTau * 0.5);
        }
        left_[i] = static_cast<float>(left_[i] * g);
        right_[i] = static_cast<float>(right_[i] * g);
    }
}

void Mix::writeWav(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot open " + path);
    // Each frame takes 4 bytes, two 16-bit samples, so one second is 176400 bytes.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(left_.size() * 4);
    auto u32 = [f](std::uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [f](std::uint16_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes minus 8 is 36.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);  // PCM
    u16(2);  // stereo
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    std::vector<std::int16_t> pcm(left_.size() * 2);
    auto quant = [](float v) {
        const long s = std::lround(static_cast<double>(v) * 32767.0);
        // Limits are symmetric, so 1.0 maps to 32767 and -1.0 to -32767; louder samples clip
        // instead of wrapping.
        return static_cast<std::int16_t>(std::clamp(s, -32767L, 32767L));
    };
    for (std::size_t i = 0; i < left_.size(); ++i) {
        pcm[i * 2] = quant(left_[i]);
        pcm[i * 2 + 1] = quant(right_[i]);
    }
    // WAV samples are little-endian, as is every machine this runs on.
    const std::size_t wrote = std::fwrite(pcm.data(), sizeof(std::int16_t), pcm.size(), f);
    // Closing flushes buffered data, so a full disk may show up only here; it also runs before the
    // throw so the handle is released.
    const bool closed = std::fclose(f) == 0;
    if (wrote != pcm.size() || !closed) throw std::runtime_error("cannot write " + path);
}

}  // namespace musicgen
