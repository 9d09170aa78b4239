// The two music tracks, written as scale-degree melodies over chord progressions and arranged into
// intro, verse and chorus sections with bass, accompaniment and drums.
#include "Songs.h"

#include <sstream>
#include <stdexcept>

#include "Synth.h"

namespace musicgen {
namespace {

constexpr int kRest = -100;

struct Step {
    int degree;  // scale degree from the tonic (7 = an octave up), or kRest
    int length;  // in sixteenth notes
};

// Parses "2:2 4:2 7:4 | r:4 ..." into steps; '|' marks bar lines and each bar must hold 16 sixteenths.
std::vector<Step> melody(const std::string& text) {
    std::vector<Step> steps;
    std::istringstream in(text);
    std::string token;
    int bar = 0;
    auto closeBar = [&]() {
        if (bar != 16) throw std::logic_error("a melody bar does not add up to 16 sixteenths: " + text);
        bar = 0;
    };
    while (in >> token) {
        if (token == "|") {
            closeBar();
            continue;
        }
        const auto colon = token.find(':');
        const std::string deg = token.substr(0, colon);
        const int len = std::stoi(token.substr(colon + 1));
        steps.push_back({deg == "r" ? kRest : std::stoi(deg), len});
        bar += len;
    }
    closeBar();
    return steps;
}

// Semitones above the tonic for a degree of the major scale (any octave).
int semitones(int degree) {
    static const int major[7] = {0, 2, 4, 5, 7, 9, 11};
    const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    return octave * 12 + major[degree - octave * 7];
}

struct Section {
    std::vector<int> chords;  // root degree of the chord in each bar
    std::vector<Step> tune;   // empty for sections without melody
    bool fill = true;         // drum fill at the end of the section
};

enum class Style { Driving, Bouncy };

struct Song {
    std::string file;
    double bpm;
    int tonic;  // MIDI note of the melody's tonic
    Style style;
    std::vector<Section> form;
};

class Arranger {
  public:
    Arranger(const Song& song, double seconds) : song_(song), band_(seconds), lead_(seconds) {
        sixteenth_ = 60.0 / song.bpm / 4.0;
    }

    Mix arrange() {
        double t = 0.0;
        for (const Section& s : song_.form) {
            double bar = t;
            for (std::size_t b = 0; b < s.chords.size(); ++b) {
                const bool last = b + 1 == s.chords.size();
                accompany(bar, s.chords[b]);
                drums(bar, last && s.fill);
                bar += 16 * sixteenth_;
            }
            double at = t;
            for (const Step& st : s.tune) {
                if (st.degree != kRest) {
                    const double len = st.length * sixteenth_;
                    const Voice v = song_.style == Style::Driving ? Voice::Lead : Voice::SoftLead;
                    lead_.add({at, len * 0.9, static_cast<double>(song_.tonic + semitones(st.degree)), 0.66,
                               0.1, v});
                }
                at += st.length * sixteenth_;
            }
            t = bar;
        }
        lead_.echo(3 * sixteenth_, 0.35, 0.3);
        band_.merge(lead_, 1.0);
        return band_;
    }

  private:
    double at(double bar, double sixteenths) const { return bar + sixteenths * sixteenth_; }

    void accompany(double bar, int root) {
        const int bass = song_.tonic - 36, mid = song_.tonic - 12;
        if (song_.style == Style::Driving) {
            // eighth-note bass: root, root, octave, root, fifth, root, octave, fifth
            const int pattern[8] = {0, 0, 7, 0, 4, 0, 7, 4};
            for (int i = 0; i < 8; ++i)
                band_.add({at(bar, i * 2), sixteenth_ * 1.7,
                           static_cast<double>(bass + semitones(root + pattern[i])), i % 2 ? 0.42 : 0.52, 0.0,
                           Voice::Bass});
            // sixteenth-note arpeggio through the chord
            const int arp[4] = {0, 2, 4, 7};
            for (int i = 0; i < 16; ++i)
                band_.add({at(bar, i), sixteenth_ * 0.8,
                           static_cast<double>(mid + semitones(root + arp[(i % 8 < 4) ? i % 4 : 3 - i % 4])),
                           i % 4 == 0 ? 0.24 : 0.17, -0.45, Voice::Arp});
        } else {
            // bouncy bass in sixteenths: (position, degree above the root, length)
            const int pattern[8][3] = {{0, 0, 3}, {3, 0, 1},  {4, 4, 2},  {6, 7, 2},
                                       {8, 0, 3}, {11, 0, 1}, {12, 4, 2}, {14, 2, 2}};
            for (const auto& p : pattern)
                band_.add({at(bar, p[0]), sixteenth_ * (p[2] - 0.3),
                           static_cast<double>(bass + 12 + semitones(root + p[1])), 0.5, 0.0, Voice::Bass});
            // chord stabs on the off-beats
            for (int pos : {2, 6, 10, 14})
                for (int tone : {0, 2, 4})
                    band_.add({at(bar, pos), sixteenth_ * 1.4,
                               static_cast<double>(mid + semitones(root + tone)), 0.3,
                               tone == 2 ? 0.4 : -0.35, Voice::Pad});
        }
    }

    void drums(double bar, bool fill) {
        const bool bouncy = song_.style == Style::Bouncy;
        const double swing = bouncy ? sixteenth_ * 0.33 : 0.0;
        for (int pos : bouncy ? std::vector<int>{0, 6, 8} : std::vector<int>{0, 8, 10})
            band_.add({at(bar, pos), 0, 0, pos == 0 || pos == 8 ? 0.8 : 0.55, 0.0, Voice::Kick});
        band_.add({at(bar, 4), 0, 0, 0.5, 0.05, Voice::Snare});
        band_.add({at(bar, 12), 0, 0, 0.5, 0.05, Voice::Snare});
        for (int i = 0; i < 8; ++i) {
            if (bouncy && i == 7) {
                band_.add({at(bar, 14) + swing, 0, 0, 0.14, 0.35, Voice::OpenHat});
                continue;
            }
            band_.add(
                {at(bar, i * 2) + (i % 2 ? swing : 0.0), 0, 0, i % 2 ? 0.12 : 0.18, 0.35, Voice::HiHat});
        }
        if (fill)
            for (int pos : {13, 14, 15})
                band_.add({at(bar, pos), 0, 0, 0.3 + 0.06 * (pos - 13), -0.1, Voice::Snare});
    }

    const Song& song_;
    Mix band_;
    Mix lead_;
    double sixteenth_;
};

double lengthOf(const Song& song) {
    std::size_t bars = 0;
    for (const Section& s : song.form)
        bars += s.chords.size();
    return static_cast<double>(bars) * 4.0 * 60.0 / song.bpm;
}

Song trackOne() {
    // C major, 150 BPM: a bright chase with a driving bass and a running arpeggio.
    const std::vector<int> verse = {0, 4, 5, 3};   // C G Am F
    const std::vector<int> chorus = {3, 4, 2, 5};  // F G Em Am
    const std::vector<int> turn = {1, 4, 0, 0};    // Dm G C C
    const auto a = melody(
        "2:2 4:2 7:4 6:2 7:2 4:4 | 6:2 4:2 1:4 4:2 6:2 8:4 | 7:2 5:2 2:4 5:2 7:2 9:4 | 8:3 7:1 5:4 3:4 r:4");
    const auto a2 = melody(
        "2:2 4:2 7:4 6:2 7:2 4:4 | 6:2 4:2 1:4 4:2 6:2 8:4 | 7:2 5:2 2:4 5:2 7:2 9:4 | 8:2 7:2 5:2 3:2 4:8");
    const auto b =
        melody("5:4 5:2 7:2 8:4 7:4 | 6:4 6:2 8:2 9:4 8:4 | 9:2 8:2 7:2 6:2 7:4 4:4 | 5:6 4:2 2:4 r:4");
    const auto b2 = melody("3:2 5:2 8:4 7:2 5:2 3:4 | 4:2 6:2 8:4 9:2 8:2 6:4 | 7:8 4:4 2:4 | 7:4 r:12");
    Song s{"track_1.wav", 150.0, 72, Style::Driving, {}};
    s.form = {{verse, {}, true}, {verse, a, false}, {verse, a2, true},  {chorus, b, false}, {turn, b2, true},
              {verse, a, false}, {verse, a2, true}, {chorus, b, false}, {turn, b2, true},   {verse, a, true}};
    return s;
}

Song trackTwo() {
    // F major, 120 BPM with a swing: a sunny, bouncy tune over off-beat chords.
    const std::vector<int> verse = {0, 5, 1, 4};   // F Dm Gm C
    const std::vector<int> chorus = {3, 0, 4, 5};  // Bb F C Dm
    const std::vector<int> turn = {3, 4, 0, 0};    // Bb C F F
    const auto a = melody(
        "0:3 2:1 4:2 7:2 6:2 4:2 2:4 | 5:3 4:1 5:2 7:2 5:4 2:4 | 3:3 4:1 3:2 1:2 3:2 5:2 8:4 | 7:4 6:2 4:2 "
        "1:4 r:4");
    const auto a2 = melody(
        "0:3 2:1 4:2 7:2 6:2 4:2 2:4 | 5:3 4:1 5:2 7:2 5:4 2:4 | 3:3 4:1 3:2 1:2 3:2 5:2 8:4 | 6:2 7:2 8:2 "
        "9:2 11:8");
    const auto b =
        melody("10:4 9:2 8:2 7:4 5:4 | 7:3 9:1 7:2 4:2 2:4 4:4 | 8:3 7:1 6:2 4:2 6:4 8:4 | 9:6 7:2 5:8");
    const auto b2 =
        melody("3:2 5:2 7:2 10:2 9:4 7:4 | 4:2 6:2 8:2 11:2 10:4 8:4 | 7:6 9:2 7:4 4:4 | 7:4 r:12");
    Song s{"track_2.wav", 120.0, 65, Style::Bouncy, {}};
    s.form = {{{0, 0}, {}, true}, {verse, a, false}, {verse, a2, true},  {chorus, b, false}, {turn, b2, true},
              {verse, a, false},  {verse, a2, true}, {chorus, b, false}, {turn, b2, true}};
    return s;
}

}  // namespace

std::vector<std::string> renderSongs(const std::string& dir) {
    std::vector<std::string> written;
    for (const Song& song : {trackOne(), trackTwo()}) {
        const double seconds = lengthOf(song);
        Arranger arranger(song, seconds);
        Mix mix = arranger.arrange();
        // peak a little under full scale; fade in briefly and out over the last bar or so for the loop
        mix.finish(0.8, 0.02, 2.0);
        const std::string path = dir + "/" + song.file;
        mix.writeWav(path);
        written.push_back(path);
    }
    return written;
}

}  // namespace musicgen
