/*
 * Turns frame counts into whole percentages; Next reports only a changed percent, and only once
 * the interval has passed unless the last frame has arrived.
 */
#include "link/UploadProgress.h"

#include <algorithm>

namespace zv {

int PercentSent(int framesSent, int totalFrames) {
    if (totalFrames <= 0) return 0;
    // Widened so the product cannot overflow int; 3 of 7 frames gives 300 / 7 = 42.
    return std::clamp(static_cast<int>(static_cast<long long>(framesSent) * 100 / totalFrames), 0, 100);
}

std::optional<int> UploadProgress::Next(int framesSent, int totalFrames, Clock::time_point now) {
    const int percent = PercentSent(framesSent, totalFrames);
    if (percent == lastPercent_) return std::nullopt;
    const bool last = framesSent >= totalFrames;
    if (!last && last_ && now - *last_ < interval_) return std::nullopt;
    last_ = now;
    lastPercent_ = percent;
    return percent;
}

}  // namespace zv
