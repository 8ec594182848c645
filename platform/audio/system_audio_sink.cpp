// The push sink on the system's audio device: the playback thread fills a ring that the device
// pulls from, mapped to the device's channels and converted to its rate.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_sink.h"
#include "platform/audio/device_output.h"

namespace {

using namespace std::chrono_literals;

// One writer, one reader, each index moved only by its owner.
struct Ring {
    explicit Ring(size_t size) : samples(size) {}
    std::vector<float> samples;
    std::atomic<uint64_t> written{0}; // samples ever put in; moved by the writer only
    std::atomic<uint64_t> read{0};    // samples ever taken; moved by the device only
};

class SystemAudioSink final : public AudioSink {
public:
    SystemAudioSink(int inRate, int inChannels, std::unique_ptr<DeviceOutput> device)
        : inChannels_(inChannels), outChannels_(device->Channels()),
          step_(static_cast<double>(inRate) / device->SampleRate()), resample_(inRate != device->SampleRate()),
          ring_(static_cast<size_t>(std::max(device->SampleRate() / 10, 64) * outChannels_)),
          previous_(static_cast<size_t>(outChannels_), 0.0f), device_(std::move(device)) {}

    void Begin() override {
        if (!running_ && !broken_) {
            ring_.written.store(0, std::memory_order_relaxed);
            ring_.read.store(0, std::memory_order_relaxed);
            running_ = device_->Start(PullFrames, this);
            broken_ = !running_;
        }
        phase_ = 0.0;
        std::fill(previous_.begin(), previous_.end(), 0.0f);
    }

    bool Write(const float *samples, int64_t frames) override {
        if (!running_) return false;
        MapChannels(samples, frames);
        const std::vector<float> &out = resample_ ? Resample(frames) : mapped_;
        if (Push(out.data(), out.size())) return true;
        broken_ = true;
        running_ = false;
        return false;
    }

    void Drain() override {
        if (!running_) return;
        // A device that stops pulling ends the wait after a while.
        WaitUntil([this] {
            return ring_.read.load(std::memory_order_acquire) == ring_.written.load(std::memory_order_relaxed);
        });
        device_->Stop(true);
        running_ = false;
    }

    void Halt() override {
        if (running_) device_->Stop(false);
        running_ = false;
    }

    std::string Name() const override { return device_->Name(); }

private:
    // On the device's thread.
    static void PullFrames(void *self, float *out, size_t frames) {
        auto *sink = static_cast<SystemAudioSink *>(self);
        Ring &ring = sink->ring_;
        const size_t wanted = frames * static_cast<size_t>(sink->outChannels_);
        const uint64_t read = ring.read.load(std::memory_order_relaxed);
        const auto ready = static_cast<size_t>(ring.written.load(std::memory_order_acquire) - read);
        const size_t taken = std::min(wanted, ready);
        for (size_t i = 0; i < taken; ++i) out[i] = ring.samples[(read + i) % ring.samples.size()];
        std::fill(out + taken, out + wanted, 0.0f);
        ring.read.store(read + taken, std::memory_order_release);
    }

    bool Push(const float *samples, size_t count) {
        size_t done = 0;
        while (done < count) {
            const uint64_t written = ring_.written.load(std::memory_order_relaxed);
            size_t room = 0;
            const bool moving = WaitUntil([&] {
                room = ring_.samples.size() - static_cast<size_t>(written - ring_.read.load(std::memory_order_acquire));
                return room > 0;
            });
            if (!moving) return false;
            const size_t now = std::min(room, count - done);
            for (size_t i = 0; i < now; ++i) ring_.samples[(written + i) % ring_.samples.size()] = samples[done + i];
            ring_.written.store(written + now, std::memory_order_release);
            done += now;
        }
        return true;
    }

    // Polls until ready() holds; false when the device has not pulled anything for a second.
    template <typename Ready> bool WaitUntil(Ready ready) {
        uint64_t lastRead = ring_.read.load(std::memory_order_acquire);
        auto lastMove = std::chrono::steady_clock::now();
        while (!ready()) {
            std::this_thread::sleep_for(2ms);
            const uint64_t read = ring_.read.load(std::memory_order_acquire);
            const auto now = std::chrono::steady_clock::now();
            if (read != lastRead) {
                lastRead = read;
                lastMove = now;
            } else if (now - lastMove > 1s) {
                return false;
            }
        }
        return true;
    }

    // Mono stays mono, everything else keeps its first two channels.
    void MapChannels(const float *samples, int64_t frames) {
        mapped_.resize(static_cast<size_t>(frames * outChannels_));
        for (int64_t frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < outChannels_; ++channel) {
                mapped_[static_cast<size_t>(frame * outChannels_ + channel)] = samples[frame * inChannels_ + channel];
            }
        }
    }

    // Linear interpolation; phase_ is the next output's place in this chunk's frames, where -1
    // is the last frame of the chunk before.
    const std::vector<float> &Resample(int64_t frames) {
        resampled_.clear();
        while (phase_ < static_cast<double>(frames - 1)) {
            const double whole = std::floor(phase_);
            const auto index = static_cast<int64_t>(whole);
            const auto fraction = static_cast<float>(phase_ - whole);
            for (int channel = 0; channel < outChannels_; ++channel) {
                const float a = index < 0 ? previous_[static_cast<size_t>(channel)]
                                          : mapped_[static_cast<size_t>(index * outChannels_ + channel)];
                const float b = mapped_[static_cast<size_t>((index + 1) * outChannels_ + channel)];
                resampled_.push_back(a + (b - a) * fraction);
            }
            phase_ += step_;
        }
        phase_ -= static_cast<double>(frames);
        if (frames > 0) std::copy_n(mapped_.end() - outChannels_, outChannels_, previous_.begin());
        return resampled_;
    }

    const int inChannels_;
    const int outChannels_;
    const double step_;
    const bool resample_;
    bool running_ = false;
    bool broken_ = false; // the device stopped pulling, or did not start
    Ring ring_;
    double phase_ = 0.0;
    std::vector<float> previous_;
    std::vector<float> mapped_;
    std::vector<float> resampled_;
    std::unique_ptr<DeviceOutput> device_; // last: goes first, so the device never pulls from a ring that is gone
};

} // namespace

std::unique_ptr<AudioSink> OpenSystemAudioSink(int sampleRate, int channels) {
    std::unique_ptr<DeviceOutput> device = OpenDeviceOutput({sampleRate, channels, 0, false});
    if (device == nullptr) return nullptr;
    return std::make_unique<SystemAudioSink>(sampleRate, channels, std::move(device));
}
