// Interleaved stereo made at one rate and delivered at another: the synthesizer stops at a
// rate below the highest one the driver offers.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class RateConverter {
public:
    // Renders the next frames of interleaved stereo at the source rate.
    using Source = void (*)(void *user, float *interleaved, size_t frames);

    // Nothing when the conversion cannot be set up.
    static std::unique_ptr<RateConverter> Create(int fromRate, int toRate, Source source, void *user);
    ~RateConverter();
    RateConverter(const RateConverter &) = delete;
    RateConverter &operator=(const RateConverter &) = delete;

    // Exactly frames at the target rate; silence where the conversion fails.
    void Read(float *interleaved, size_t frames);

private:
    RateConverter(double ratio, Source source, void *user);
    static long Pull(void *self, float **data);

    double ratio_;
    Source source_;
    void *user_;
    void *state_ = nullptr; // the converter library's state
    std::vector<float> chunk_;
};
