// The system's audio output through PortAudio.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_sink.h"

namespace {

void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}
void QuietJack(const char *) {}

// The library never prints: the audio libraries' own messages (a missing server, an absent
// sound card) are silenced before they are first used.
void SilenceAudioLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(QuietAlsa);
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
    });
}

// A running audio server is what the user listens to; else the default device.
PaDeviceIndex ChooseOutputDevice() {
    const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    if (jack >= 0) {
        const PaHostApiInfo *info = Pa_GetHostApiInfo(jack);
        if (info != nullptr && info->defaultOutputDevice != paNoDevice) return info->defaultOutputDevice;
    }
    return Pa_GetDefaultOutputDevice();
}

// The device pulls samples from a ring that the playback thread fills: one writer, one
// reader, each index moved only by its owner. A full ring makes Write wait, which paces the
// playback thread at the device's speed with at most the ring's length queued ahead.
class SystemAudioSink final : public AudioSink {
public:
    SystemAudioSink(int inRate, int outRate, int inChannels, int outChannels, std::string name)
        : inChannels_(inChannels), outChannels_(outChannels), step_(static_cast<double>(inRate) / outRate),
          resample_(inRate != outRate), name_(std::move(name)),
          ring_(static_cast<size_t>(std::max(outRate / 10, 64) * outChannels)),
          previous_(static_cast<size_t>(outChannels), 0.0f) {}

    ~SystemAudioSink() override {
        if (stream_ != nullptr) Pa_CloseStream(stream_);
        Pa_Terminate();
    }

    PaError OpenStream(const PaStreamParameters &output, double rate) {
        return Pa_OpenStream(&stream_, nullptr, &output, rate, paFramesPerBufferUnspecified, paClipOff, &Pull, this);
    }

    void Begin() override {
        if (!running_) {
            written_.store(0, std::memory_order_relaxed);
            read_.store(0, std::memory_order_relaxed);
            running_ = Pa_StartStream(stream_) == paNoError;
        }
        phase_ = 0.0;
        std::fill(previous_.begin(), previous_.end(), 0.0f);
    }

    bool Write(const float *samples, int64_t frames) override {
        if (!running_) return false;
        MapChannels(samples, frames);
        const std::vector<float> &out = resample_ ? Resample(frames) : mapped_;
        return Push(out.data(), out.size());
    }

    void Drain() override {
        if (!running_) return;
        // The device stops pulling when it goes away; waiting for it ends after a while.
        WaitUntil([this] { return read_.load(std::memory_order_acquire) == written_.load(std::memory_order_relaxed); });
        Pa_StopStream(stream_);
        running_ = false;
    }

    void Halt() override {
        if (running_) Pa_AbortStream(stream_);
        running_ = false;
    }

    std::string Name() const override { return name_; }

private:
    static int Pull(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                    PaStreamCallbackFlags, void *self) {
        static_cast<SystemAudioSink *>(self)->Fill(static_cast<float *>(output), frames);
        return paContinue;
    }

    void Fill(float *out, unsigned long frames) {
        const size_t wanted = frames * static_cast<size_t>(outChannels_);
        const uint64_t read = read_.load(std::memory_order_relaxed);
        const auto ready = static_cast<size_t>(written_.load(std::memory_order_acquire) - read);
        const size_t taken = std::min(wanted, ready);
        for (size_t i = 0; i < taken; ++i) out[i] = ring_[(read + i) % ring_.size()];
        std::fill(out + taken, out + wanted, 0.0f);
        read_.store(read + taken, std::memory_order_release);
    }

    bool Push(const float *samples, size_t count) {
        size_t done = 0;
        while (done < count) {
            const uint64_t written = written_.load(std::memory_order_relaxed);
            size_t room = 0;
            const bool moving = WaitUntil([&] {
                room = ring_.size() - static_cast<size_t>(written - read_.load(std::memory_order_acquire));
                return room > 0;
            });
            if (!moving) return false;
            const size_t now = std::min(room, count - done);
            for (size_t i = 0; i < now; ++i) ring_[(written + i) % ring_.size()] = samples[done + i];
            written_.store(written + now, std::memory_order_release);
            done += now;
        }
        return true;
    }

    // Polls until ready() holds; false when the device has not pulled anything for a second.
    template <typename Ready> bool WaitUntil(Ready ready) {
        uint64_t lastRead = read_.load(std::memory_order_acquire);
        auto lastMove = std::chrono::steady_clock::now();
        while (!ready()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const uint64_t read = read_.load(std::memory_order_acquire);
            const auto now = std::chrono::steady_clock::now();
            if (read != lastRead) {
                lastRead = read;
                lastMove = now;
            } else if (now - lastMove > std::chrono::seconds(1)) {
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

    PaStream *stream_ = nullptr;
    const int inChannels_;
    const int outChannels_;
    const double step_;
    const bool resample_;
    const std::string name_;
    bool running_ = false;
    double phase_ = 0.0;
    std::vector<float> ring_;
    std::atomic<uint64_t> written_{0}; // samples ever put into the ring; moved by Write only
    std::atomic<uint64_t> read_{0};    // samples ever taken; moved by the device only
    std::vector<float> previous_;
    std::vector<float> mapped_;
    std::vector<float> resampled_;
};

} // namespace

std::unique_ptr<AudioSink> OpenSystemAudioSink(int sampleRate, int channels) {
    if (sampleRate <= 0 || channels <= 0) return nullptr;
    SilenceAudioLibraries();
    if (Pa_Initialize() != paNoError) return nullptr;
    const PaDeviceIndex device = ChooseOutputDevice();
    const PaDeviceInfo *info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxOutputChannels < 1) {
        Pa_Terminate();
        return nullptr;
    }
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = std::min({channels, info->maxOutputChannels, 2});
    output.sampleFormat = paFloat32;
    output.suggestedLatency = info->defaultHighOutputLatency;
    double rate = sampleRate;
    if (Pa_IsFormatSupported(nullptr, &output, rate) != paFormatIsSupported) rate = info->defaultSampleRate;
    if (rate < 1.0) {
        Pa_Terminate();
        return nullptr;
    }
    const PaHostApiInfo *api = Pa_GetHostApiInfo(info->hostApi);
    std::string name = std::string(api != nullptr ? api->name : "audio") + ": " + info->name;
    // From here the sink owns the PortAudio session and ends it when it goes.
    auto sink = std::make_unique<SystemAudioSink>(sampleRate, static_cast<int>(rate), channels, output.channelCount,
                                                  std::move(name));
    if (sink->OpenStream(output, rate) != paNoError) return nullptr;
    return sink;
}
