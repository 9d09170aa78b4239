#pragma once
// Frame statistics of a window run, summarised at exit (--stats): the time from one frame to the
// next (paced by the display), the work of each frame (events, the engine's frame and drawing,
// without the wait for the display) and the CPU time spent drawing. A frame is over budget when its
// work takes longer than one display period: then it misses its turn.
#include <string>
#include <vector>

namespace platform::sdl {

class FrameStats {
  public:
    static constexpr double kBudgetMs = 16.7;  // one frame at 60 Hz

    void addFrame(double frameMs) { frames_.push_back(frameMs); }
    void addDraw(double drawMs) { draws_.push_back(drawMs); }
    void addWork(double workMs) { work_.push_back(workMs); }

    // The q-quantile (0..1) by the nearest-rank rule; 0 with no samples.
    static double percentile(std::vector<double> samples, double q);
    std::size_t framesOverBudget() const;
    // A readable block of a few lines.
    std::string report() const;
    std::size_t frameCount() const { return frames_.size(); }

  private:
    std::vector<double> frames_;
    std::vector<double> draws_;
    std::vector<double> work_;
};

}  // namespace platform::sdl
