// Per-channel levels measured from the rendered audio: the peak of each MIDI channel's own
// stereo pair over the last 10 ms, held with a short release, on a scale of 0 to 127.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class LevelMeter {
public:
    static constexpr int channels = 16;

    explicit LevelMeter(int sampleRate);

    // Takes the next frames of the 16 channel pairs: left of channel n in buffers[2n], right
    // in buffers[2n + 1]. One thread measures; any thread may read.
    void Measure(const float *const *buffers, size_t frames);
    // 16 channel levels, then a left and a right level per channel.
    void Read(uint8_t *channelLevels, uint8_t *leftRight) const;

private:
    static constexpr int windowSlices = 10; // slices of 1 ms

    void CloseSlice();

    size_t sliceFrames_;
    size_t framesInSlice_ = 0;
    int sliceIndex_ = 0;
    // Peak of the slice being filled, then the last slices, per channel and side.
    std::array<std::array<float, 2>, channels> slicePeak_{};
    std::array<std::array<std::array<float, windowSlices>, 2>, channels> window_{};
    std::array<std::array<float, 2>, channels> held_{};
    std::array<std::atomic<uint8_t>, channels> level_{};
    std::array<std::atomic<uint8_t>, channels * 2> leftRight_{};
};
