// A small offline synthesiser: notes and drum hits are rendered one by one into a stereo buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace musicgen {

constexpr int kRate = 44100;

enum class Voice {
    Lead,      // pulse wave with vibrato
    SoftLead,  // rounder triangle-and-pulse blend
    Bass,      // triangle with a little pulse for bite
    Arp,       // thin pulse, filtered
    Pad,       // detuned saws, filtered
    Kick,
    Snare,
    HiHat,
    OpenHat,
};

struct Note {
    double start;     // seconds
    double length;    // seconds the key is held (drums ignore it)
    double midi;      // pitch (drums ignore it)
    double velocity;  // 0..1
    double pan;       // -1 left .. 1 right
    Voice voice;
};

class Mix {
  public:
    explicit Mix(double seconds);

    void add(const Note& n);
    // A feedback echo on everything mixed so far (used on the lead bus before it is merged).
    void echo(double delaySeconds, double feedback, double wet);
    void merge(const Mix& other, double gain);

    // Scales the mix so its loudest sample sits at `peak` of full scale, then fades both ends.
    void finish(double peak, double fadeIn, double fadeOut);
    // 16-bit PCM stereo WAV; throws std::runtime_error on failure.
    void writeWav(const std::string& path) const;

    std::size_t frames() const { return left_.size(); }

  private:
    void render(const Note& n);

    std::vector<float> left_, right_;
    std::uint32_t noise_ = 0x12345678u;
};

double midiToHz(double midi);

}  // namespace musicgen
