// Stands in for a sound card: takes audio at the pace of the clock and drops it, pushed by a
// writer or pulled a period at a time on a thread of its own, so that playback, levels and
// latency run as they would on a device.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/audio/audio_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

class SilentSink final : public AudioSink, public AudioOutput {
public:
    // A sink further behind the clock than maxLate (a stalled machine) starts afresh instead of
    // racing to catch up; without one it always catches up.
    SilentSink(int sampleRate, int periodFrames, std::optional<Clock::duration> maxLate)
        : rate_(sampleRate), periodFrames_(periodFrames), maxLate_(maxLate),
          buffer_(2 * static_cast<size_t>(periodFrames)) {}

    ~SilentSink() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Pushed: every frame written is due at its time from the last Begin.
    void Begin() override {
        start_ = Clock::now();
        written_ = 0;
    }
    bool Write(const float *, int64_t frames) override {
        written_ += frames;
        // Whole seconds apart, so that a long play never overflows.
        Clock::time_point due = start_ + std::chrono::seconds(written_ / rate_) +
                                std::chrono::nanoseconds(written_ % rate_ * 1'000'000'000 / rate_);
        if (maxLate_ && Clock::now() - due > *maxLate_) {
            Begin();
            due = start_;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_until(lock, due, [this] { return stopping_; });
        return true;
    }
    void Drain() override {}
    void Halt() override {}
    std::string Name() const override { return "silent"; }

    // Pulled: a period rendered, then its time waited out.
    int SampleRate() const override { return static_cast<int>(rate_); }
    unsigned LatencyMs() const override {
        return static_cast<unsigned>((1000 * static_cast<int64_t>(periodFrames_) + rate_ - 1) / rate_);
    }
    bool Start(RenderCallback render, void *user) override {
        if (render == nullptr || thread_.joinable()) return false;
        thread_ = std::thread([this, render, user] {
            Begin();
            while (!Stopping()) {
                render(user, buffer_.data(), static_cast<size_t>(periodFrames_));
                Write(buffer_.data(), periodFrames_);
            }
        });
        return true;
    }
    bool Silent() const override { return true; }
    bool Lost() override { return false; }

private:
    bool Stopping() {
        std::lock_guard<std::mutex> guard(mutex_);
        return stopping_;
    }

    const int64_t rate_;
    const int periodFrames_;
    const std::optional<Clock::duration> maxLate_;
    std::vector<float> buffer_;    // a stereo period, for the pulled flow
    Clock::time_point start_{};    // of the writer alone
    int64_t written_ = 0;          // of the writer alone
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<AudioSink> OpenSilentSink(int sampleRate) {
    return std::make_unique<SilentSink>(sampleRate, 0, std::nullopt);
}

std::unique_ptr<AudioOutput> OpenSilentOutput(int sampleRate, int bufferFrames) {
    if (sampleRate <= 0 || bufferFrames <= 0) return nullptr;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * bufferFrames / sampleRate);
    return std::make_unique<SilentSink>(sampleRate, bufferFrames, 4 * period);
}
