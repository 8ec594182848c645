/*
 * Resamples stereo from a callback to another rate with libsamplerate. Create ties the library's
 * state to the converter object, and Read asks that state for frames at the target rate. Whenever
 * the library runs out of input it calls Pull, which renders one fixed chunk, so the source runs
 * inside Read on the reading thread.
 */
#include "driver/rate_converter.h"

#include <samplerate.h>

#include <algorithm>

namespace {
constexpr int stereo = 2;
constexpr size_t chunkFrames = 512;
} // namespace

std::unique_ptr<RateConverter> RateConverter::Create(int fromRate, int toRate, Source source, void *user) {
    if (fromRate <= 0 || toRate <= 0 || source == nullptr) return nullptr;
    std::unique_ptr<RateConverter> converter(new RateConverter(static_cast<double>(toRate) / fromRate, source, user));
    int error = 0;
    // The library keeps this raw pointer for each later Pull, so the converter must stay at one
    // address.
    converter->state_ = src_callback_new(Pull, SRC_SINC_MEDIUM_QUALITY, stereo, &error, converter.get());
    if (converter->state_ == nullptr || src_is_valid_ratio(converter->ratio_) == 0) return nullptr;
    return converter;
}

RateConverter::RateConverter(double ratio, Source source, void *user)
    : ratio_(ratio), source_(source), user_(user), chunk_(stereo * chunkFrames) {}

RateConverter::~RateConverter() {
    if (state_ != nullptr) src_delete(static_cast<SRC_STATE *>(state_));
}

long RateConverter::Pull(void *self, float **data) {
    auto *converter = static_cast<RateConverter *>(self);
    converter->source_(converter->user_, converter->chunk_.data(), chunkFrames);
    *data = converter->chunk_.data();
    return static_cast<long>(chunkFrames);
}

void RateConverter::Read(float *interleaved, size_t frames) {
    while (frames > 0) {
        const long asked = static_cast<long>(std::min<size_t>(frames, 1 << 20));
        const long got = src_callback_read(static_cast<SRC_STATE *>(state_), ratio_, asked, interleaved);
        // Without this exit a call that yields nothing would loop forever.
        if (got <= 0) {
            std::fill(interleaved, interleaved + stereo * frames, 0.0f);
            return;
        }
        interleaved += stereo * static_cast<size_t>(got);
        frames -= static_cast<size_t>(got);
    }
}
