// Stands in for a sound card: renders one period at a time on absolute clock deadlines and
// drops the audio, so playback, levels and latency run as they would on a device.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/audio_output.h"

namespace {

class SilentSink final : public AudioOutput {
public:
    SilentSink(int sampleRate, int bufferFrames)
        : sampleRate_(sampleRate), frames_(static_cast<size_t>(bufferFrames)),
          period_(std::chrono::nanoseconds(1'000'000'000LL * bufferFrames / sampleRate)),
          latencyMs_(static_cast<unsigned>((1000LL * bufferFrames + sampleRate - 1) / sampleRate)),
          buffer_(2 * frames_) {}

    ~SilentSink() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    int SampleRate() const override { return sampleRate_; }
    unsigned LatencyMs() const override { return latencyMs_; }

    bool Start(RenderCallback render, void *user) override {
        if (render == nullptr || thread_.joinable()) return false;
        thread_ = std::thread([this, render, user] { Run(render, user); });
        return true;
    }

private:
    void Run(RenderCallback render, void *user) {
        using Clock = std::chrono::steady_clock;
        // A sink that fell this far behind (a stalled machine) starts afresh instead of racing.
        constexpr int maxLatePeriods = 4;
        Clock::time_point deadline = Clock::now();
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            lock.unlock();
            render(user, buffer_.data(), frames_);
            lock.lock();
            deadline += period_;
            if (Clock::now() - deadline > maxLatePeriods * period_) deadline = Clock::now();
            wake_.wait_until(lock, deadline, [this] { return stopping_; });
        }
    }

    const int sampleRate_;
    const size_t frames_;
    const std::chrono::nanoseconds period_;
    const unsigned latencyMs_;
    std::vector<float> buffer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<AudioOutput> OpenSilentOutput(int sampleRate, int bufferFrames) {
    if (sampleRate <= 0 || bufferFrames <= 0) return nullptr;
    return std::make_unique<SilentSink>(sampleRate, bufferFrames);
}
