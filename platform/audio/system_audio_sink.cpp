// The system's audio output through PortAudio.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_sink.h"

namespace {

using namespace std::chrono_literals;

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

// JACK keeps a client's socket under its name, whichever server it talks to: a name of this
// process's own keeps two players on two servers apart. PortAudio keeps the pointer.
const char *JackClientName() {
    static const std::string name = "RERED-audio-" + std::to_string(::getpid());
    return name.c_str();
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
// reader, each index moved only by its owner. It is the stream's callback data, apart from the
// sink, so that it can outlive a sink whose stream had to be abandoned.
struct PullState {
    PullState(size_t samples, int channelCount) : ring(samples), channels(channelCount) {}
    std::vector<float> ring;
    const int channels;
    std::atomic<uint64_t> written{0}; // samples ever put into the ring; moved by the writer only
    std::atomic<uint64_t> read{0};    // samples ever taken; moved by the device only
};

int Pull(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags,
         void *data) {
    auto *state = static_cast<PullState *>(data);
    auto *out = static_cast<float *>(output);
    const size_t wanted = frames * static_cast<size_t>(state->channels);
    const uint64_t read = state->read.load(std::memory_order_relaxed);
    const auto ready = static_cast<size_t>(state->written.load(std::memory_order_acquire) - read);
    const size_t taken = std::min(wanted, ready);
    for (size_t i = 0; i < taken; ++i) out[i] = state->ring[(read + i) % state->ring.size()];
    std::fill(out + taken, out + wanted, 0.0f);
    state->read.store(read + taken, std::memory_order_release);
    return paContinue;
}

// Streams whose server vanished: their calls may never return, so they are left as they are,
// with the data their callback could still read.
std::mutex abandonedMutex;
std::vector<std::shared_ptr<PullState>> abandoned;

// Starting and stopping a stream wait for the server's answer, which never comes when the
// server has gone away: such a call runs on a thread of its own and is waited for a while.
bool CallWithin(std::chrono::milliseconds limit, std::function<void()> call) {
    struct Done {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    std::thread([call = std::move(call), done] {
        call();
        std::lock_guard<std::mutex> guard(done->mutex);
        done->done = true;
        done->signal.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(done->mutex);
    return done->signal.wait_for(lock, limit, [&] { return done->done; });
}

constexpr auto STREAM_CALL_LIMIT = 2000ms;

class SystemAudioSink final : public AudioSink {
public:
    SystemAudioSink(int inRate, int outRate, int inChannels, int outChannels, std::string name)
        : inChannels_(inChannels), outChannels_(outChannels), step_(static_cast<double>(inRate) / outRate),
          resample_(inRate != outRate), name_(std::move(name)),
          state_(std::make_shared<PullState>(static_cast<size_t>(std::max(outRate / 10, 64) * outChannels),
                                             outChannels)),
          previous_(static_cast<size_t>(outChannels), 0.0f) {}

    ~SystemAudioSink() override {
        if (!broken_ && stream_ != nullptr) {
            PaStream *stream = stream_;
            broken_ = !CallWithin(STREAM_CALL_LIMIT, [stream] { Pa_CloseStream(stream); });
        }
        if (broken_) {
            // The session stays open for good: ending it could race with the stuck call.
            std::lock_guard<std::mutex> guard(abandonedMutex);
            abandoned.push_back(state_);
            return;
        }
        Pa_Terminate();
    }

    PaError OpenStream(const PaStreamParameters &output, double rate) {
        return Pa_OpenStream(&stream_, nullptr, &output, rate, paFramesPerBufferUnspecified, paClipOff, &Pull,
                             state_.get());
    }

    void Begin() override {
        if (!running_ && !broken_) {
            state_->written.store(0, std::memory_order_relaxed);
            state_->read.store(0, std::memory_order_relaxed);
            // Shared, since a call that does not return in time still writes its result later.
            auto result = std::make_shared<std::atomic<PaError>>(paNotInitialized);
            PaStream *stream = stream_;
            if (!CallWithin(STREAM_CALL_LIMIT, [stream, result] { result->store(Pa_StartStream(stream)); })) {
                broken_ = true;
            }
            running_ = !broken_ && result->load() == paNoError;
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
            return state_->read.load(std::memory_order_acquire) == state_->written.load(std::memory_order_relaxed);
        });
        Stop(Pa_StopStream);
    }

    void Halt() override {
        if (running_) Stop(Pa_AbortStream);
    }

    std::string Name() const override { return name_; }

private:
    void Stop(PaError (*stop)(PaStream *)) {
        PaStream *stream = stream_;
        if (!CallWithin(STREAM_CALL_LIMIT, [stream, stop] { stop(stream); })) broken_ = true;
        running_ = false;
    }

    bool Push(const float *samples, size_t count) {
        PullState &state = *state_;
        size_t done = 0;
        while (done < count) {
            const uint64_t written = state.written.load(std::memory_order_relaxed);
            size_t room = 0;
            const bool moving = WaitUntil([&] {
                room = state.ring.size() - static_cast<size_t>(written - state.read.load(std::memory_order_acquire));
                return room > 0;
            });
            if (!moving) return false;
            const size_t now = std::min(room, count - done);
            for (size_t i = 0; i < now; ++i) state.ring[(written + i) % state.ring.size()] = samples[done + i];
            state.written.store(written + now, std::memory_order_release);
            done += now;
        }
        return true;
    }

    // Polls until ready() holds; false when the device has not pulled anything for a second.
    template <typename Ready> bool WaitUntil(Ready ready) {
        uint64_t lastRead = state_->read.load(std::memory_order_acquire);
        auto lastMove = std::chrono::steady_clock::now();
        while (!ready()) {
            std::this_thread::sleep_for(2ms);
            const uint64_t read = state_->read.load(std::memory_order_acquire);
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

    PaStream *stream_ = nullptr;
    const int inChannels_;
    const int outChannels_;
    const double step_;
    const bool resample_;
    const std::string name_;
    bool running_ = false;
    bool broken_ = false; // a stream call did not return: the stream is abandoned
    std::shared_ptr<PullState> state_;
    double phase_ = 0.0;
    std::vector<float> previous_;
    std::vector<float> mapped_;
    std::vector<float> resampled_;
};

} // namespace

std::unique_ptr<AudioSink> OpenSystemAudioSink(int sampleRate, int channels) {
    if (sampleRate <= 0 || channels <= 0) return nullptr;
    SilenceAudioLibraries();
    PaJack_SetClientName(JackClientName());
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
