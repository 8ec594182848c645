// A look-ahead peak limiter for the synthesizer's stereo mix: no sample leaves above its
// threshold, and audio that never comes near the threshold passes bit for bit. The output lags
// the input by DelayFrames(); its state depends on nothing but the samples, so a render repeats
// exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PeakLimiter {
public:
    // -0.3 dBFS: far enough below full scale that a 16-bit sample never reaches 32767 and a
    // lossy encoder's small overshoot does not clip either.
    static constexpr float threshold = 0.9660509f;

    explicit PeakLimiter(int sampleRate);

    // Limits frames of interleaved stereo in place; frame n of the output is input frame
    // n - DelayFrames(), the first DelayFrames() frames after a Reset being silence.
    void Process(float *interleaved, size_t frames);
    size_t DelayFrames() const { return lookAhead_; }
    // Forgets the audio taken so far, as when just made.
    void Reset();

private:
    struct Entry {
        uint64_t frame;
        float gain;
    };

    float NextGain(float required);

    size_t lookAhead_;
    size_t window_; // look-ahead plus the frame itself
    double releaseCoefficient_;
    uint64_t frame_ = 0;
    // The last lookAhead_ input frames, as a ring.
    std::vector<float> delayed_;
    size_t delayAt_ = 0;
    // Sliding minimum of the gains each frame needs: a monotonic queue over window_ frames.
    std::vector<Entry> queue_;
    size_t queueHead_ = 0;
    size_t queueSize_ = 0;
    // The last window_ minima, whose mean ramps the gain down over the look-ahead.
    std::vector<float> minima_;
    size_t minimaAt_ = 0;
    double minimaSum_ = 0.0;
    size_t minimaBelowOne_ = 0;
    double gain_ = 1.0;
};
