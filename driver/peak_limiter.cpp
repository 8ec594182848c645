#include "driver/peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace {

// The gain falls to what a peak needs over this time ahead of it: slower than a cycle of all
// but the lowest bass notes, so the ramp adds little distortion, and little latency live.
constexpr double lookAheadSeconds = 0.005;
// Time constant of the gain's return: longer than a 20 Hz cycle so the gain does not follow
// the waveform, short enough to recover between beats.
constexpr double releaseSeconds = 0.1;
// A gain this close to 1 is 1, a step 80 dB below the sound: the exponential return would
// otherwise never arrive.
constexpr double unityDistance = 1e-4;
// The gain aims a hair below the threshold so that rounding gain x sample never lands above it.
constexpr float target = PeakLimiter::threshold * (1.0f - 1e-6f);

size_t Wrap(size_t index, size_t size) { return index >= size ? index - size : index; }

} // namespace

PeakLimiter::PeakLimiter(int sampleRate)
    : lookAhead_(std::max<size_t>(static_cast<size_t>(std::lround(sampleRate * lookAheadSeconds)), 1)),
      window_(lookAhead_ + 1),
      releaseCoefficient_(1.0 - std::exp(-1.0 / (std::max(sampleRate, 1) * releaseSeconds))),
      delayed_(2 * lookAhead_), queue_(window_), minima_(window_) {
    Reset();
}

void PeakLimiter::Reset() {
    frame_ = 0;
    delayAt_ = 0;
    std::fill(delayed_.begin(), delayed_.end(), 0.0f);
    queueHead_ = 0;
    queueSize_ = 0;
    minimaAt_ = 0;
    std::fill(minima_.begin(), minima_.end(), 1.0f);
    minimaSum_ = static_cast<double>(window_);
    minimaBelowOne_ = 0;
    gain_ = 1.0;
}

float PeakLimiter::NextGain(float required) {
    // The smallest gain any frame of the window needs...
    if (queueSize_ > 0 && queue_[queueHead_].frame + window_ <= frame_) {
        queueHead_ = Wrap(queueHead_ + 1, window_);
        --queueSize_;
    }
    while (queueSize_ > 0 && queue_[Wrap(queueHead_ + queueSize_ - 1, window_)].gain >= required) --queueSize_;
    queue_[Wrap(queueHead_ + queueSize_, window_)] = {frame_, required};
    ++queueSize_;
    const float minimum = queue_[queueHead_].gain;
    ++frame_;

    // ...averaged over the window. Each minimum averaged covers the frame that leaves the delay
    // now, so the mean never exceeds the gain that frame needs.
    float &oldest = minima_[minimaAt_];
    minimaAt_ = Wrap(minimaAt_ + 1, window_);
    minimaBelowOne_ -= oldest < 1.0f ? 1 : 0;
    minimaSum_ -= oldest;
    oldest = minimum;
    minimaBelowOne_ += minimum < 1.0f ? 1 : 0;
    minimaSum_ += minimum;
    double ramp = 1.0;
    if (minimaBelowOne_ == 0) {
        minimaSum_ = static_cast<double>(window_); // drops the rounding that louder frames left
    } else {
        ramp = minimaSum_ / static_cast<double>(window_);
    }

    // In double: a float gain this close to 1 would stall, its steps below half a unit.
    double released = gain_ + (1.0 - gain_) * releaseCoefficient_;
    if (1.0 - released < unityDistance) released = 1.0;
    gain_ = std::min(ramp, released);
    return static_cast<float>(gain_);
}

void PeakLimiter::Process(float *interleaved, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        float *sample = interleaved + 2 * i;
        const float peak = std::max(std::fabs(sample[0]), std::fabs(sample[1]));
        const float gain = NextGain(peak > threshold ? target / peak : 1.0f);
        float *delayed = delayed_.data() + 2 * delayAt_;
        delayAt_ = Wrap(delayAt_ + 1, lookAhead_);
        const float left = delayed[0];
        const float right = delayed[1];
        delayed[0] = sample[0];
        delayed[1] = sample[1];
        sample[0] = left * gain;
        sample[1] = right * gain;
    }
}
