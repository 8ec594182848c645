#include "platform/audio/device_stream.h"

#include <pa_jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/audio/contained_call.h"
#include "platform/sound_system/sound_system.h"

struct DeviceRoute {
    explicit DeviceRoute(int channelCount) : channels(channelCount) {}
    const int channels;
    // Held by the callback while it renders and by whoever changes where it renders to, so
    // that render is never called once an owner has let go of it.
    std::mutex mutex;
    RenderCallback render = nullptr;
    void *user = nullptr;
    // When the callback last ran, in steady-clock nanoseconds: a server that went away stops
    // calling it.
    std::atomic<int64_t> lastCallNs{0};
};

namespace {

using namespace std::chrono_literals;

// Longer than any answer a live server takes, even on a loaded machine.
constexpr auto STREAM_CALL_LIMIT = 2000ms;
// Longer than any period, and than a stall of a busy machine a live server rides out.
constexpr auto CALLBACK_SILENCE_LIMIT = 1000ms;

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Streams left to a vanished server, with what their callbacks could still reach.
std::mutex abandonedMutex;
std::vector<std::unique_ptr<DeviceRoute>> abandoned;

// PortAudio's one session of this process: begun on first use and never ended, since each end
// and new beginning loads and unloads the sound system's plugins again (memory that never comes
// back), and ending unregisters from a JACK server that may be gone. Its JACK interface stays
// bound to the server it found at the beginning: once that server is gone (a stream lost to
// it, or its client missing from the server that answers now), no stream is opened again.
std::mutex sessionMutex; // PortAudio's calls that open, one at a time
bool sessionBegun = false;
bool sessionJack = false;
std::atomic<bool> sessionLost{false};

const std::string &SessionClientName() {
    static const std::string name = JackClientName("rered-audio");
    return name;
}

int Callback(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags,
             void *data) {
    auto *route = static_cast<DeviceRoute *>(data);
    auto *out = static_cast<float *>(output);
    route->lastCallNs.store(SteadyNs(), std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(route->mutex, std::try_to_lock);
    if (lock.owns_lock() && route->render != nullptr) {
        route->render(route->user, out, frames);
    } else {
        std::fill(out, out + frames * static_cast<size_t>(route->channels), 0.0f);
    }
    return paContinue;
}

PaDeviceIndex ChooseOutputDevice() {
    // The JACK interface lists devices only while a server runs.
    const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    if (jack >= 0) {
        const PaHostApiInfo *info = Pa_GetHostApiInfo(jack);
        if (info != nullptr && info->defaultOutputDevice != paNoDevice) return info->defaultOutputDevice;
    }
    return Pa_GetDefaultOutputDevice();
}

// Under sessionMutex. False when there is no session, or its JACK server went away.
bool SessionUsable() {
    if (!sessionBegun) {
        sessionBegun = true;
        QuietJack();
        PaJack_SetClientName(SessionClientName().c_str()); // PortAudio keeps the pointer
        // PortAudio's JACK interface asserts when the server it found stops answering while it
        // starts: it only meets a server that answered just before.
        sessionJack = JackServerAnswers();
        auto result = std::make_shared<std::atomic<PaError>>(paNotInitialized);
        const bool returned = CallWithin(STREAM_CALL_LIMIT, [result] {
            const KeepJackMessageFunctions keep;
            result->store(Pa_Initialize());
        });
        if (!returned || result->load() != paNoError) sessionLost.store(true);
        sessionJack = sessionJack && !sessionLost.load() && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0;
    }
    if (sessionLost.load()) return false;
    if (sessionJack && !JackClientPresent(SessionClientName())) sessionLost.store(true);
    return !sessionLost.load();
}

} // namespace

std::unique_ptr<DeviceStream> DeviceStream::Open(const DeviceRequest &request) {
    if (request.sampleRate <= 0 || request.channels <= 0) return nullptr;
    const QuietAlsaHere quiet;
    std::lock_guard<std::mutex> guard(sessionMutex);
    if (!SessionUsable()) return nullptr;
    const PaDeviceIndex device = ChooseOutputDevice();
    const PaDeviceInfo *info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxOutputChannels < 1) return nullptr;
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = std::min({request.channels, info->maxOutputChannels, 2});
    output.sampleFormat = paFloat32;
    output.suggestedLatency = request.lowLatency ? info->defaultLowOutputLatency : info->defaultHighOutputLatency;
    double rate = request.sampleRate;
    if (Pa_IsFormatSupported(nullptr, &output, rate) != paFormatIsSupported) rate = info->defaultSampleRate;
    if (rate < 1.0) return nullptr;
    const PaHostApiInfo *api = Pa_GetHostApiInfo(info->hostApi);
    const bool jack = api != nullptr && api->type == paJACK;
    // The check nearest the call: PortAudio's JACK interface asserts on a server gone meanwhile.
    if (jack && !JackClientPresent(SessionClientName())) {
        sessionLost.store(true);
        return nullptr;
    }
    auto route = std::make_unique<DeviceRoute>(output.channelCount);
    auto opened = std::make_shared<std::atomic<PaStream *>>(nullptr);
    const unsigned long period = request.periodFrames != 0 ? request.periodFrames : paFramesPerBufferUnspecified;
    DeviceRoute *data = route.get();
    const bool returned = CallWithin(STREAM_CALL_LIMIT, [opened, output, rate, period, data] {
        PaStream *stream = nullptr;
        if (Pa_OpenStream(&stream, nullptr, &output, rate, period, paNoFlag, Callback, data) == paNoError) {
            opened->store(stream);
        }
    });
    if (!returned) {
        // It may yet open a stream that calls back into the route.
        sessionLost.store(true);
        std::lock_guard<std::mutex> keep(abandonedMutex);
        abandoned.push_back(std::move(route));
        return nullptr;
    }
    PaStream *stream = opened->load();
    if (stream == nullptr) return nullptr;
    const PaStreamInfo *streamInfo = Pa_GetStreamInfo(stream);
    const double periodMs = 1000.0 * static_cast<double>(request.periodFrames) / rate;
    const double latencyMs = streamInfo != nullptr ? 1000.0 * streamInfo->outputLatency : 0.0;
    return std::unique_ptr<DeviceStream>(new DeviceStream(
        stream, route.release(), static_cast<int>(rate), output.channelCount,
        static_cast<unsigned>(std::ceil(std::max(latencyMs, periodMs))), jack,
        std::string(api != nullptr ? api->name : "audio") + ": " + info->name));
}

DeviceStream::DeviceStream(void *stream, DeviceRoute *route, int sampleRate, int channels, unsigned latencyMs,
                           bool jack, std::string name)
    : stream_(stream), route_(route), sampleRate_(sampleRate), channels_(channels), latencyMs_(latencyMs),
      jack_(jack), name_(std::move(name)) {}

DeviceStream::~DeviceStream() {
    Stop(false);
    // Closing unregisters from the server: a vanished one fails that, and PortAudio does not
    // take a failure there.
    if (!gone_ && jack_ && !JackClientPresent(SessionClientName())) gone_ = true;
    PaStream *stream = stream_;
    if (!gone_ && !CallWithin(STREAM_CALL_LIMIT, [stream] { Pa_CloseStream(stream); })) gone_ = true;
    if (gone_) {
        Abandon();
        return;
    }
    delete route_;
}

bool DeviceStream::Start(RenderCallback render, void *user) {
    if (render == nullptr || running_ || gone_) return false;
    {
        std::lock_guard<std::mutex> guard(route_->mutex);
        route_->render = render;
        route_->user = user;
    }
    route_->lastCallNs.store(SteadyNs(), std::memory_order_relaxed);
    // Shared, since a call that does not return in time still writes its result later.
    auto result = std::make_shared<std::atomic<PaError>>(paNotInitialized);
    PaStream *stream = stream_;
    if (!CallWithin(STREAM_CALL_LIMIT, [stream, result] { result->store(Pa_StartStream(stream)); })) gone_ = true;
    running_ = !gone_ && result->load() == paNoError;
    return running_;
}

void DeviceStream::Stop(bool playQueued) {
    if (!running_ || gone_) return;
    running_ = false;
    // A stream that stopped of its own accord lost its server: PortAudio would wait for the
    // server to confirm the stop.
    if (Pa_IsStreamActive(stream_) != 1) {
        gone_ = true;
        return;
    }
    PaStream *stream = stream_;
    PaError (*stop)(PaStream *) = playQueued ? Pa_StopStream : Pa_AbortStream;
    if (!CallWithin(STREAM_CALL_LIMIT, [stream, stop] { stop(stream); })) gone_ = true;
}

bool DeviceStream::Lost() {
    if (gone_) return true;
    if (!running_) return false;
    const auto quiet = std::chrono::nanoseconds(SteadyNs() - route_->lastCallNs.load(std::memory_order_relaxed));
    if (quiet < CALLBACK_SILENCE_LIMIT) return false;
    gone_ = !jack_ || !JackClientPresent(SessionClientName());
    return gone_;
}

void DeviceStream::Abandon() {
    sessionLost.store(true);
    {
        std::lock_guard<std::mutex> guard(route_->mutex);
        route_->render = nullptr;
        route_->user = nullptr;
    }
    std::lock_guard<std::mutex> guard(abandonedMutex);
    abandoned.emplace_back(route_);
}

std::unique_ptr<AudioOutput> OpenAudioOutput(int sampleRate, int bufferFrames, bool silent) {
    if (!silent && bufferFrames > 0) {
        std::unique_ptr<DeviceStream> device =
            DeviceStream::Open({sampleRate, 2, static_cast<unsigned long>(bufferFrames), true});
        // The synthesizer renders stereo.
        if (device != nullptr && device->Channels() == 2) return device;
    }
    return OpenSilentOutput(sampleRate, bufferFrames);
}
