#include <chrono>
#include <thread>

#include "platform/audio/audio_sink.h"

namespace {

// Paced by absolute deadlines from the last Begin, so errors never add up.
class SilentSink final : public AudioSink {
public:
    explicit SilentSink(int sampleRate) : rate_(sampleRate) {}
    void Begin() override {
        start_ = std::chrono::steady_clock::now();
        written_ = 0;
    }
    bool Write(const float *, int64_t frames) override {
        written_ += frames;
        // Whole seconds apart, so that a long play never overflows.
        const auto due = std::chrono::seconds(written_ / rate_) +
                         std::chrono::nanoseconds(written_ % rate_ * 1'000'000'000 / rate_);
        std::this_thread::sleep_until(start_ + due);
        return true;
    }
    void Drain() override {}
    void Halt() override {}
    std::string Name() const override { return "silent"; }

private:
    int64_t rate_;
    std::chrono::steady_clock::time_point start_{};
    int64_t written_ = 0;
};

} // namespace

std::unique_ptr<AudioSink> OpenSilentSink(int sampleRate) { return std::make_unique<SilentSink>(sampleRate); }
