// Where a render's samples go: a file or a pipe, or the caller's own function.
#pragma once

#include <cstddef>
#include <cstdint>

#include <rered/rered_render.h>

class SampleWriter {
public:
    virtual ~SampleWriter() = default;
    // Interleaved stereo of full scale 1.0; false when the samples cannot be taken.
    virtual bool Write(const float *interleaved, size_t frames) = 0;
};

// The samples handed to the caller's function, which may stop the render by returning non-zero.
class CallbackWriter final : public SampleWriter {
public:
    CallbackWriter(rered_samples_fn samples, void *user) : samples_(samples), user_(user) {}
    bool Write(const float *interleaved, size_t frames) override {
        stopped_ = samples_(user_, interleaved, static_cast<uint32_t>(frames)) != 0;
        return !stopped_;
    }
    bool Stopped() const { return stopped_; }

private:
    const rered_samples_fn samples_;
    void *const user_;
    bool stopped_ = false;
};
