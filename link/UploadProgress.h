#pragma once
// The share of an upload sent, from the observer's frame counts, for a front end that shows it: at most
// once per interval and only when the whole percent changed, but always the last frame.

#include <chrono>
#include <optional>

namespace zv {

class UploadProgress {
public:
    using Clock = std::chrono::steady_clock;

    explicit UploadProgress(Clock::duration interval) : interval_(interval) {}

    // The percent to show after `framesSent` of `totalFrames`, or nothing when it is not yet time.
    std::optional<int> Next(int framesSent, int totalFrames, Clock::time_point now = Clock::now());

private:
    Clock::duration interval_;
    std::optional<Clock::time_point> last_;
    int lastPercent_ = -1;
};

// Whole percent of `framesSent` in `totalFrames`, 0 to 100.
int PercentSent(int framesSent, int totalFrames);

}  // namespace zv
