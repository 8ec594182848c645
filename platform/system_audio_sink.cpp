// The system's audio output through PortAudio, in blocking mode: the playback thread's writes
// are paced by the device itself.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <mutex>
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

class SystemAudioSink final : public AudioSink {
public:
    SystemAudioSink(PaStream *stream, int inRate, int outRate, int inChannels, int outChannels, std::string name)
        : stream_(stream), inChannels_(inChannels), outChannels_(outChannels),
          step_(static_cast<double>(inRate) / outRate), resample_(inRate != outRate), name_(std::move(name)),
          previous_(static_cast<size_t>(outChannels), 0.0f) {}

    ~SystemAudioSink() override {
        Pa_CloseStream(stream_);
        Pa_Terminate();
    }

    void Begin() override {
        if (!running_) running_ = Pa_StartStream(stream_) == paNoError;
        phase_ = 0.0;
        std::fill(previous_.begin(), previous_.end(), 0.0f);
    }

    bool Write(const float *samples, int64_t frames) override {
        if (!running_) return false;
        MapChannels(samples, frames);
        const std::vector<float> &out = resample_ ? Resample(frames) : mapped_;
        const auto outFrames = static_cast<unsigned long>(out.size() / static_cast<size_t>(outChannels_));
        if (outFrames == 0) return true;
        const PaError error = Pa_WriteStream(stream_, out.data(), outFrames);
        return error == paNoError || error == paOutputUnderflowed;
    }

    void Drain() override {
        if (running_) Pa_StopStream(stream_);
        running_ = false;
    }

    void Halt() override {
        if (running_) Pa_AbortStream(stream_);
        running_ = false;
    }

    std::string Name() const override { return name_; }

private:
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
        if (frames > 0) {
            std::copy_n(mapped_.end() - outChannels_, outChannels_, previous_.begin());
        }
        return resampled_;
    }

    PaStream *stream_;
    int inChannels_;
    int outChannels_;
    double step_;
    bool resample_;
    std::string name_;
    bool running_ = false;
    double phase_ = 0.0;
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
    PaStream *stream = nullptr;
    if (rate < 1.0 || Pa_OpenStream(&stream, nullptr, &output, rate, paFramesPerBufferUnspecified, paClipOff, nullptr,
                                    nullptr) != paNoError) {
        Pa_Terminate();
        return nullptr;
    }
    const PaHostApiInfo *api = Pa_GetHostApiInfo(info->hostApi);
    std::string name = std::string(api != nullptr ? api->name : "audio") + ": " + info->name;
    return std::make_unique<SystemAudioSink>(stream, sampleRate, static_cast<int>(rate), channels,
                                             output.channelCount, std::move(name));
}
